// How a long piece of work (packing a folder, rewriting an archive) tells of
// its course without knowing who shows it: the command line draws a bar and
// the -v lines from it, a caller that shows nothing passes SilentProgress.
#pragma once
#include <cstdint>
#include <string>

class ProgressSink {
 public:
  // Counting starts towards these totals.
  virtual void Begin(std::uint64_t totalFiles, std::uint64_t totalBytes) = 0;
  // The work done so far.
  virtual void Advance(std::uint64_t filesDone, std::uint64_t bytesDone) = 0;
  // One entry written: verb ("adding", "copying"), its name as shown, and
  // what packing saved.
  virtual void EntryDone(const char* verb, const std::string& name, bool deflated, std::uint64_t size,
                         std::uint64_t packed, bool encrypted) = 0;
  // The work is over, finished or failed.
  virtual void End() = 0;

 protected:
  ~ProgressSink() = default;
};

class SilentProgress final : public ProgressSink {
 public:
  void Begin(std::uint64_t, std::uint64_t) override {}
  void Advance(std::uint64_t, std::uint64_t) override {}
  void EntryDone(const char*, const std::string&, bool, std::uint64_t, std::uint64_t, bool) override {}
  void End() override {}
};
