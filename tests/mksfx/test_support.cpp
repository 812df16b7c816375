/*
 * Gives the tests whole files as bytes or text, little-endian fields read and written with bounds
 * checks, shell commands run with stdout and stderr captured, and a temporary folder per test.
 * RunMksfx goes through RunMksfxWith, which builds a quoted command line, to Shell, which runs it
 * with std::system inside the given folder. Shell's counter for naming its capture files is the
 * only state shared between calls.
 */
#include "test_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The extra parentheses keep this from parsing as a function declaration; binary mode copies
  // every byte as it is.
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadText(const std::string& path) {
  Bytes b = ReadBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteText(const std::string& path, const std::string& text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

bool FileExists(const std::string& path) { return fs::exists(path); }

std::uint16_t U16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::out_of_range("U16 at " + std::to_string(at));
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t U32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) throw std::out_of_range("U32 at " + std::to_string(at));
  // The top byte is shifted as an unsigned value, because a byte of 0x80 or more shifted 24 places
  // as an int would overflow.
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void SetU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void SetU32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}

// multiple must not be zero; RoundUp(13, 4) is (13 + 3) / 4 * 4 = 16, and 16 stays 16.
std::uint32_t RoundUp(std::uint32_t value, std::uint32_t multiple) { return (value + multiple - 1) / multiple * multiple; }

std::size_t CountOf(const Bytes& haystack, const Bytes& needle) {
  std::size_t count = 0;
  // Each search restarts one byte after the last match, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()); it != haystack.end();
       it = std::search(it + 1, haystack.end(), needle.begin(), needle.end()))
    ++count;
  return count;
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  // Each single quote closes the quoting, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s', one shell word.
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult Shell(const std::string& command, const std::string& dir) {
  static int serial = 0;
  std::string base = dir + "/.run" + std::to_string(++serial);
  // The subshell makes both redirections take the output of a whole chain such as "a && b".
  std::string line = "cd " + Quote(dir) + " && ( " + command + " ) >" + Quote(base + ".out") + " 2>" + Quote(base + ".err");
  int status = std::system(line.c_str());
  RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(base + ".out"), ReadText(base + ".err")};
  fs::remove(base + ".out");
  fs::remove(base + ".err");
  return r;
}

std::string MksfxPath() { return MKSFX_PATH; }

RunResult RunMksfx(const std::vector<std::string>& args, const std::string& dir) { return RunMksfxWith({}, args, dir); }

RunResult RunMksfxWith(const std::vector<std::string>& env, const std::vector<std::string>& args,
                       const std::string& dir) {
  std::string command = env.empty() ? "" : "env";
  // An entry without '=' becomes "-u NAME", which makes env remove the variable: {"LANG=C",
  // "HOME"} gives env 'LANG=C' -u 'HOME', then the quoted program path.
  for (const std::string& e : env) command += (e.find('=') == std::string::npos ? " -u " : " ") + Quote(e);
  command += (command.empty() ? "" : " ") + Quote(MksfxPath());
  for (const std::string& a : args) command += " " + Quote(a);
  return Shell(command, dir);
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "mksfx-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in the string's own buffer, so pattern then names the folder it
  // created.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Files() const {
  std::vector<std::string> names;
  // Lists only the folder's own entries, not those of its subfolders.
  for (const auto& e : fs::directory_iterator(path_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}
