// Files of the builder: reading inputs whole, writing the output in one step,
// and finding the default stub.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/bytes.h"

// What a temporary file's name adds to the name of the file it will become:
// "out.exe.mksfx-123456".
inline const char TEMPORARY_MARK[] = ".mksfx-";

// Said when the pages of a mapped input are gone because another program
// cut the file short: from a signal or exception handler, so a plain array.
inline const char INPUT_CUT_SHORT[] = "mksfx: an input file was cut short by another program while it was being read\n";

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

// Where a self-extractor is written in order, with the few bytes that need
// the final numbers written over afterwards and read back for its checksum.
class ArchiveOutput {
 public:
  virtual void Write(const std::uint8_t* data, std::size_t size) = 0;
  // Bytes written so far: the file offset of the next byte.
  virtual std::uint64_t Position() const = 0;
  // Over bytes written before.
  virtual void WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) = 0;
  virtual void ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size) = 0;
  // Drops the bytes from at on: the next byte goes there.
  virtual void Rewind(std::uint64_t at) = 0;
  void Write(const Bytes& b) { Write(b.data(), b.size()); }
  // In blocks, each released once written: a mapped file's pages do not
  // pile up in memory.
  void Write(ByteView from);

 protected:
  ~ArchiveOutput() = default;
};

// The output in memory: for standard output, a pipe and a spanned set.
class MemoryOutput final : public ArchiveOutput {
 public:
  void Write(const std::uint8_t* data, std::size_t size) override { bytes.insert(bytes.end(), data, data + size); }
  std::uint64_t Position() const override { return bytes.size(); }
  void WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) override;
  void ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size) override;
  void Rewind(std::uint64_t at) override { bytes.resize(static_cast<std::size_t>(at)); }
  Bytes bytes;
};

// The output written as it comes to a temporary file beside the file it
// will replace, renamed over it by Commit; a failure, SIGINT or SIGTERM
// before then removes it. given names the output in messages; a write the
// disk has no room for says so.
class TemporaryOutput final : public ArchiveOutput {
 public:
  TemporaryOutput(const std::filesystem::path& target, const std::string& given);
  ~TemporaryOutput();
  void Write(const std::uint8_t* data, std::size_t size) override;
  std::uint64_t Position() const override { return position_; }
  void WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) override;
  void ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size) override;
  void Rewind(std::uint64_t at) override;
  // Everything written so far handed to the system, so that the temporary
  // file, whose path this is, can be read back before Commit.
  const std::filesystem::path& Flushed();
  void Commit();

 private:
  [[noreturn]] void Fail();
  std::filesystem::path target_, temporary_;
  std::string given_;
  std::FILE* file_ = nullptr;
  std::uint64_t position_ = 0;
  std::size_t slot_;
};

// "-" in place of a file: standard input for the archive and the password
// file, standard output for -o.
inline const char STANDARD_STREAM[] = "-";

// what names the file's role in messages ("archive", "stub"). path "-"
// (STANDARD_STREAM) reads standard input to its end.
Bytes ReadFileBytes(const std::string& path, const std::string& what);

// A file read where it lies: mapped into memory read-only, so that an
// archive or a self-extractor of any size is not copied; standard input,
// and a file the system will not map (a pipe, say), read whole as
// ReadFileBytes does, with its messages. The file must not change while it
// is read.
class InputFile {
 public:
  InputFile(const std::string& path, const std::string& what);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  ByteView View() const;

 private:
  bool Map(const std::string& path);
  const std::uint8_t* mapped_ = nullptr;
  std::size_t size_ = 0;
  Bytes bytes_;
};

// Writes to a temporary file beside path and renames it over path at the end,
// so that a failure or an interruption never leaves a partial output behind.
// A symbolic link is written through: the file it leads to is replaced, the
// link kept. A named pipe or character device is written to as it is;
// anything else that is not a regular file is refused. path "-" writes to
// standard output, in one pass.
void WriteFileReplacing(const std::string& path, const Bytes& bytes);

// Where WriteFileReplacing puts what it writes: the file a symbolic link
// leads to, the link kept. Refuses what is neither a regular file nor a
// stream (a named pipe or a character device, written straight through).
struct OutputPlace {
  std::filesystem::path path;
  bool stream = false;
};
OutputPlace PlaceOf(const std::string& given);

// "cannot write GIVEN: WHY" with the system's reason, in words when the disk
// is full.
[[noreturn]] void FailWriting(const std::string& given);

// sfxstub.exe beside the running program, else ../share/tolvar/sfxstub.exe
// relative to it; refuses when neither is there.
std::string DefaultStubPath(const char* argv0);
