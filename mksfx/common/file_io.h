// Files of the builder: reading inputs whole, writing the output in one step,
// and finding the default stub.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"

// What a temporary file's name adds to the name of the file it will become:
// "out.exe.mksfx-123456".
inline const char TEMPORARY_MARK[] = ".mksfx-";

// Temporary files beside the files they will replace, removed unless
// committed: when the owner goes (a failure), and on SIGINT and SIGTERM.
class TemporaryFiles {
 public:
  TemporaryFiles() = default;
  TemporaryFiles(const TemporaryFiles&) = delete;
  TemporaryFiles& operator=(const TemporaryFiles&) = delete;
  ~TemporaryFiles();
  // Writes bytes to a new temporary file beside target, made executable;
  // given names target in messages.
  std::filesystem::path Write(const std::filesystem::path& target, const std::string& given, const Bytes& bytes);
  // Renames the temporary file over target.
  void Commit(const std::filesystem::path& temporary, const std::filesystem::path& target, const std::string& given);

 private:
  struct Entry {
    std::filesystem::path path;
    std::size_t slot;  // where the signal handler finds it
  };
  std::vector<Entry> entries_;
};

// "-" in place of a file: standard input for the archive and the password
// file, standard output for -o.
inline const char STANDARD_STREAM[] = "-";

// what names the file's role in messages ("archive", "stub"). path "-"
// (STANDARD_STREAM) reads standard input to its end.
Bytes ReadFileBytes(const std::string& path, const std::string& what);

// Writes to a temporary file beside path and renames it over path at the end,
// so that a failure or an interruption never leaves a partial output behind.
// A symbolic link is written through: the file it leads to is replaced, the
// link kept. A named pipe or character device is written to as it is;
// anything else that is not a regular file is refused. path "-" writes to
// standard output, in one pass.
void WriteFileReplacing(const std::string& path, const Bytes& bytes);

// sfxstub.exe beside the running program, else ../share/tolvar/sfxstub.exe
// relative to it; refuses when neither is there.
std::string DefaultStubPath(const char* argv0);
