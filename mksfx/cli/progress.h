// What mksfx shows while it works: a progress bar on standard error when that
// is a terminal, and with -v a line for each entry on standard output.
#pragma once
#include <cstdint>
#include <string>

#include "common/progress_sink.h"

struct ProgressSettings {
  bool bar = false;      // standard error is a terminal and -q was not given
  bool verbose = false;  // -v
};

bool StandardErrorIsTerminal();

// Starts counting towards the given totals. The bar appears only once the
// work has taken more than a moment.
void BeginProgress(const ProgressSettings& settings, std::uint64_t totalFiles, std::uint64_t totalBytes);
// The work done so far; redraws the bar when it is due.
void ShowProgress(std::uint64_t filesDone, std::uint64_t bytesDone);
// With -v: one line on standard output, the bar drawn again below it.
void ShowEntryLine(const std::string& line);
// Takes the bar off the screen.
void EndProgress();

// "  adding: a.txt (deflated 63%)": verb, name, and what packing saved.
std::string EntryLine(const char* verb, const std::string& name, bool deflated, std::uint64_t size,
                      std::uint64_t packed, bool encrypted);

// The bar and the -v lines as the sink the stages below report to.
class TerminalProgress final : public ProgressSink {
 public:
  explicit TerminalProgress(const ProgressSettings& settings) : settings_(settings) {}
  void Begin(std::uint64_t totalFiles, std::uint64_t totalBytes) override {
    BeginProgress(settings_, totalFiles, totalBytes);
  }
  void Advance(std::uint64_t filesDone, std::uint64_t bytesDone) override { ShowProgress(filesDone, bytesDone); }
  void EntryDone(const char* verb, const std::string& name, bool deflated, std::uint64_t size, std::uint64_t packed,
                 bool encrypted) override {
    ShowEntryLine(EntryLine(verb, name, deflated, size, packed, encrypted));
  }
  void End() override { EndProgress(); }

 private:
  ProgressSettings settings_;
};
