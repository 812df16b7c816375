// The command line of mksfx.
#pragma once
#include <stdexcept>
#include <string>

#include "sfx_layout.h"

enum class Mode { Build, Dump, Help };

struct Options {
  Mode mode = Mode::Build;
  std::string input;     // the ZIP archive
  std::string output;    // -o
  std::string stub;      // --stub; empty means the default place
  std::string dumpFile;  // --dump
  SfxSettings settings;
};

// A command line that makes no sense; exit code 2 with the usage text.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options ParseCommandLine(int argc, const char* const* argv);
const char* UsageText();
