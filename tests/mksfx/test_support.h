// Helpers of the builder's tests: files, little-endian fields, running
// programs, and a temporary folder per test.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

Bytes ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

std::uint16_t U16(const Bytes& b, std::size_t at);
std::uint32_t U32(const Bytes& b, std::size_t at);
void SetU16(Bytes& b, std::size_t at, std::uint16_t v);
void SetU32(Bytes& b, std::size_t at, std::uint32_t v);
std::uint32_t RoundUp(std::uint32_t value, std::uint32_t multiple);
std::size_t CountOf(const Bytes& haystack, const Bytes& needle);

struct RunResult {
  int exitCode;
  std::string out, err;
};

std::string Quote(const std::string& arg);
// Runs a shell command line in folder dir.
RunResult Shell(const std::string& command, const std::string& dir);
RunResult RunMksfx(const std::vector<std::string>& args, const std::string& dir);
// The same in a changed environment: "NAME=value" sets a variable, "NAME"
// removes it.
RunResult RunMksfxWith(const std::vector<std::string>& env, const std::vector<std::string>& args,
                       const std::string& dir);
std::string MksfxPath();

// A fresh folder for one test, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Files() const;  // names in the folder, sorted

 private:
  std::string path_;
};
