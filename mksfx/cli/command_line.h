// The command line of mksfx.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "folder/deflate_encoders.h"
#include "layout/sfx_layout.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_aes.h"

enum class Mode { Build, Dump, List, Test, Help, Version };

struct Options {
  Mode mode = Mode::Build;
  std::string input;         // a ZIP archive or a folder
  std::string output;        // -o
  std::string stub;          // --stub; empty means the default place
  std::string inspectFile;   // --dump, --list or --test
  Compression compression;   // -0 .. -12 or --best, for a folder
  bool levelGiven = false;   // one of -0 .. -12
  unsigned codePage = DEFAULT_CODE_PAGE;         // --codepage
  unsigned oemCodePage = DEFAULT_OEM_CODE_PAGE;  // --oem-codepage
  bool encrypt = false;      // --encrypt
  std::string encryptMethodName;  // --encrypt-method as given
  EncryptMethod encryptMethod = EncryptMethod::Aes256;  // from it
  std::string passwordFile;  // --password-file; empty: typed at the terminal
  bool test = true;          // the entries of a ZIP archive are tested; --no-test
  unsigned threads = 0;      // --threads; 0: one per processor
  bool followLinks = true;   // a folder's symbolic links; --no-follow leaves them out
  bool quiet = false;        // -q
  bool verbose = false;      // -v
  std::uint64_t spanBytes = 0;  // --span: room on each disk of a spanned set; 0 makes one file
  bool spanZip = false;      // --span-zip: the set's files are named .ZIP
  std::string iconFile;      // --icon; empty keeps the stub's icon
  std::vector<std::string> versionInfo;  // --version-info KEY=VALUE, each as given
  std::string runCommand;    // --run "PROGRAM [ARGUMENTS]"; split into settings.texts
  SfxSettings settings;
};

// A command line that makes no sense; exit code 2 with the reason and the
// hint below.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

Options ParseCommandLine(int argc, const char* const* argv);

// The value of SOURCE_DATE_EPOCH: the latest file time to write, in seconds
// since 1970. None when value is null or empty; a value that is not a whole
// number of seconds is refused (BuildError).
std::optional<std::int64_t> SourceDateEpoch(const char* value);
const char* UsageText();
// "mksfx VERSION" and a line end.
const char* VersionText();
inline const char USAGE_HINT[] = "Try 'mksfx --help' for more information.\n";
