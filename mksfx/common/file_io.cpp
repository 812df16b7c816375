/*
 * Writes the builder's output through a temporary file beside the target and renames it over the
 * target only on commit, reads inputs by mapping them read-only or else reading them whole, and
 * finds the default stub. Each temporary name is also copied into a fixed table of slots, so that
 * a handler for SIGINT, SIGTERM and SIGBUS can delete it without allocating. A temporary is
 * registered before it is opened, and it is unregistered only once it has been renamed or removed.
 * Mapped inputs hand ByteView a releaser, so that pages already written to the output go back to
 * the system.
 */
#include "common/file_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include <iostream>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Reads errno at the moment of the call, so it must come before anything else that may change
// errno.
std::string SystemReason() { return std::strerror(errno); }

// A result that fills the whole Windows buffer may be cut short, so it falls back to argv0. So
// does a failed /proc/self/exe read; argv0 is made absolute from the current folder, and "mksfx"
// is used when argv0 is null.
fs::path RunningProgram(const char* argv0) {
#ifdef _WIN32
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, sizeof buffer / sizeof buffer[0]);
  if (length > 0 && length < sizeof buffer / sizeof buffer[0]) return fs::path(std::wstring(buffer, length));
#else
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) return self;
#endif
  return fs::absolute(argv0 ? argv0 : "mksfx");
}

// Appends the mark and a number below 1000000, as in "out.exe.mksfx-48213", and tries up to 100
// names. A name counts as free when nothing exists at that path when it is checked.
fs::path TemporaryBeside(const fs::path& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = path;
    candidate += TEMPORARY_MARK + std::to_string(random() % 1000000);
    if (!fs::exists(candidate)) return candidate;
  }
  throw BuildError("cannot find a free temporary name beside " + path.string());
}

// The temporary files that exist at this moment, for the signal handler to
// remove: their names in fixed slots it can read without allocating.
enum { TEMPORARY_SLOTS = 1024, TEMPORARY_PATH_ROOM = 4096 };
// used is atomic and is set only after path has been copied in whole, so the handler reads a path
// only once it is complete.
struct TemporarySlot {
  std::atomic<bool> used{false};
  char path[TEMPORARY_PATH_ROOM];
};
TemporarySlot temporaries[TEMPORARY_SLOTS];

// Deletes every registered temporary, then restores the default action and raises the signal
// again, so that the process ends as that signal would have ended it.
void RemoveTemporariesOnSignal(int signal) {
  for (TemporarySlot& slot : temporaries)
#ifdef _WIN32
    if (slot.used) DeleteFileA(slot.path);
#else
    if (slot.used) unlink(slot.path);
#endif
#ifdef SIGBUS
  // A mapped input cut short by another program while it is read: its
  // missing pages raise SIGBUS. Said in words, with only what is safe here.
  if (signal == SIGBUS) {
    // The size minus one leaves out the array's terminating NUL; write is used because stream
    // output must not be used in a handler.
    ssize_t written = write(2, INPUT_CUT_SHORT, sizeof INPUT_CUT_SHORT - 1);
    (void)written;
  }
#endif
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void CatchSignals() {
  // A static local is set up only once, so the handlers are installed on the first call however
  // often CatchSignals is called.
  static bool handlersSet = [] {
    std::signal(SIGINT, RemoveTemporariesOnSignal);
    std::signal(SIGTERM, RemoveTemporariesOnSignal);
#ifdef SIGBUS
    std::signal(SIGBUS, RemoveTemporariesOnSignal);
#endif
    return true;
  }();
  (void)handlersSet;
}

// Returns the slot's index, or TEMPORARY_SLOTS when the path with its NUL does not fit in 4096
// bytes or every slot is in use. Unregister takes that value as a no-op, and such a file is simply
// not removed on a signal.
std::size_t Register(const fs::path& temporary) {
  CatchSignals();
  std::string text = temporary.string();
  if (text.size() >= TEMPORARY_PATH_ROOM) return TEMPORARY_SLOTS;
  for (std::size_t i = 0; i < TEMPORARY_SLOTS; ++i) {
    if (temporaries[i].used) continue;
    // The copy includes the terminating NUL; used is set after it for the handler's sake.
    std::memcpy(temporaries[i].path, text.c_str(), text.size() + 1);
    temporaries[i].used = true;
    return i;
  }
  return TEMPORARY_SLOTS;
}

void Unregister(std::size_t slot) {
  if (slot < TEMPORARY_SLOTS) temporaries[slot].used = false;
}

// Used for pipes and character devices, which cannot be renamed over. Closing before the check
// makes a failure to write out the stream's buffered bytes show up as well.
void WriteStream(const fs::path& path, const std::string& given, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw BuildError("cannot write " + given + ": " + SystemReason());
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) FailWriting(given);
}

}  // namespace

// symlink_status does not follow the link. A path that does not exist is returned as given, to be
// created. canonical follows a link, and it fails when the link ends nowhere or loops.
OutputPlace PlaceOf(const std::string& given) {
  OutputPlace place{fs::path(given)};
  std::error_code error;
  fs::file_status link = fs::symlink_status(place.path, error);
  if (!fs::exists(link)) return place;
  if (fs::is_symlink(link)) {
    fs::path target = fs::canonical(place.path, error);
    if (error) throw BuildError("cannot write " + given + ": a symbolic link to nothing (or to a loop)");
    place.path = target;
  }
  fs::file_status status = fs::status(place.path, error);
  if (fs::is_regular_file(status)) return place;
  if (fs::is_fifo(status) || fs::is_character_file(status)) {
    place.stream = true;
    return place;
  }
  const char* what = fs::is_directory(status) ? "a folder" : fs::is_block_file(status) ? "a block device" : "not a file";
  throw BuildError("cannot write " + given + ": it is " + std::string(what) +
                   "; mksfx writes a file, a named pipe or a character device");
}

// errno is saved first because building the message may change it. Callers set errno to 0
// beforehand, so a failure that leaves no reason gets the generic wording.
void FailWriting(const std::string& given) {
  int reason = errno;
  if (reason == ENOSPC)
    throw BuildError("cannot write " + given + ": the disk is full (no space left on the device)");
  throw BuildError("cannot write " + given + ": " + (reason ? std::strerror(reason) : "the write failed"));
}

// The bounds are checked in this order so that nothing overflows. With 10 bytes, at 8 and size 3,
// the test 3 > 10 - 8 refuses the write.
void MemoryOutput::WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
  if (at > bytes.size() || size > bytes.size() - at) throw BuildError("a write past the output's end");
  std::copy(data, data + size, bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

void MemoryOutput::ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size) {
  if (at > bytes.size() || size > bytes.size() - at) throw BuildError("a read past the output's end");
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + size),
            data);
}

// The stdio buffer size given to each temporary output: 1 MiB.
enum : std::size_t { OUTPUT_BUFFER = 1 << 20 };

#ifdef _WIN32
#define SeekOutput _fseeki64
#else
#define SeekOutput fseeko
#endif

#ifdef _WIN32
// A new file open for writing that may be deleted while it is open: the
// handler of Ctrl+C removes the temporary output while it is being written,
// which a file opened by _wfopen would refuse. The system then deletes it
// when the process ends and closes it.
static std::FILE* OpenRemovable(const fs::path& path) {
  // FILE_SHARE_DELETE is what allows the deletion while the file is open. CREATE_ALWAYS empties a
  // file already there. After _open_osfhandle the descriptor owns the handle, so closing the
  // descriptor also closes the handle.
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_RDWR);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(descriptor, "w+b");
  if (!file) _close(descriptor);
  return file;
}
#endif

// The name is registered before the file is created, so a signal while it is being opened still
// finds it. If opening fails, the destructor does not run because the constructor throws, so the
// slot is freed here before FailWriting throws.
TemporaryOutput::TemporaryOutput(const fs::path& target, const std::string& given)
    : target_(target), temporary_(TemporaryBeside(target)), given_(given) {
  slot_ = Register(temporary_);
#ifdef _WIN32
  file_ = OpenRemovable(temporary_);
  // Where the system refuses that, _wfopen says why in the C library's words.
  if (!file_) file_ = _wfopen(temporary_.c_str(), L"w+b");
#else
  file_ = std::fopen(temporary_.c_str(), "w+b");
#endif
  if (!file_) {
    Unregister(slot_);
    FailWriting(given_);
  }
  std::setvbuf(file_, nullptr, _IOFBF, OUTPUT_BUFFER);
}

// After Commit, temporary_ is empty and nothing is removed. Otherwise the file is closed first,
// then deleted, and then its slot is freed.
TemporaryOutput::~TemporaryOutput() {
  if (file_) std::fclose(file_);
  if (temporary_.empty()) return;
  std::error_code ignored;
  fs::remove(temporary_, ignored);
  Unregister(slot_);
}

void TemporaryOutput::Fail() { FailWriting(given_); }

// errno is cleared so that Fail reports only this call's reason. position_ is counted here instead
// of being asked of the stream.
void TemporaryOutput::Write(const std::uint8_t* data, std::size_t size) {
  errno = 0;
  if (size && std::fwrite(data, 1, size, file_) != size) Fail();
  position_ += size;
}

// The final seek goes back to position_, so the next Write appends at the end again. The seeks
// between reading and writing on one stream are also what C requires when switching between the
// two.
void TemporaryOutput::WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
  errno = 0;
  if (SeekOutput(file_, static_cast<std::int64_t>(at), SEEK_SET) != 0 || std::fwrite(data, 1, size, file_) != size ||
      SeekOutput(file_, static_cast<std::int64_t>(position_), SEEK_SET) != 0)
    Fail();
}

void TemporaryOutput::ReadAt(std::uint64_t at, std::uint8_t* data, std::size_t size) {
  errno = 0;
  if (SeekOutput(file_, static_cast<std::int64_t>(at), SEEK_SET) != 0 || std::fread(data, 1, size, file_) != size ||
      SeekOutput(file_, static_cast<std::int64_t>(position_), SEEK_SET) != 0)
    throw BuildError("cannot read back " + given_ + " while writing it: " + std::strerror(errno));
}

// Buffered bytes are flushed before truncating; otherwise they would be written later, past the
// new end. After that, the file position is moved to the new end.
void TemporaryOutput::Rewind(std::uint64_t at) {
  errno = 0;
  if (std::fflush(file_) != 0) Fail();
#ifdef _WIN32
  if (_chsize_s(_fileno(file_), static_cast<long long>(at)) != 0) Fail();
#else
  if (ftruncate(fileno(file_), static_cast<off_t>(at)) != 0) Fail();
#endif
  position_ = at;
  if (SeekOutput(file_, static_cast<std::int64_t>(at), SEEK_SET) != 0) Fail();
}

const fs::path& TemporaryOutput::Flushed() {
  errno = 0;
  if (std::fflush(file_) != 0) Fail();
  return temporary_;
}

// file_ is set to null before Fail can throw, so the destructor never closes the file twice.
// Failing to add the execute bits is ignored. If the rename fails, temporary_ is still set, so the
// destructor removes the file.
void TemporaryOutput::Commit() {
  errno = 0;
  bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!closed) Fail();
  std::error_code error;
  fs::permissions(temporary_, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  fs::rename(temporary_, target_, error);
  if (error) throw BuildError("cannot write " + given_ + ": " + error.message());
  Unregister(slot_);
  temporary_.clear();
}

TemporaryFiles::~TemporaryFiles() {
  std::error_code ignored;
  for (const Entry& e : entries_) {
    fs::remove(e.path, ignored);
    Unregister(e.slot);
  }
}

// The entry is pushed before the file is created, so the destructor or a signal handler can remove
// whatever has been written.
fs::path TemporaryFiles::Write(const fs::path& target, const std::string& given, const Bytes& bytes) {
  fs::path temporary = TemporaryBeside(target);
  entries_.push_back({temporary, Register(temporary)});
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) throw BuildError("cannot write " + given + ": " + SystemReason());
  // In blocks, so that an interruption finds the temporary file and no more.
  const std::size_t BLOCK = 1 << 20;
  // The loop stops at the first failed block, because out then tests false.
  for (std::size_t at = 0; at < bytes.size() && out; at += BLOCK)
    out.write(reinterpret_cast<const char*>(bytes.data() + at),
              static_cast<std::streamsize>(std::min(BLOCK, bytes.size() - at)));
  out.close();
  if (!out) FailWriting(given);
  std::error_code error;
  fs::permissions(temporary, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  return temporary;
}

// The entry is removed by moving the last entry into its place. Once renamed, the temporary path
// no longer exists, so the destructor cannot delete the target. A path that is not in the list
// changes only the file system.
void TemporaryFiles::Commit(const fs::path& temporary, const fs::path& target, const std::string& given) {
  std::error_code error;
  fs::rename(temporary, target, error);
  if (error) throw BuildError("cannot write " + given + ": " + error.message());
  for (Entry& e : entries_)
    if (e.path == temporary) {
      Unregister(e.slot);
      e = entries_.back();
      entries_.pop_back();
      break;
    }
}

// On Windows, standard input is switched to binary so that line ends are not translated. The
// iterators read until the end of the stream, and only bad() marks a read error.
Bytes ReadFileBytes(const std::string& path, const std::string& what) {
  if (path == STANDARD_STREAM) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    Bytes bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    if (std::cin.bad()) throw BuildError("cannot read " + what + " from standard input: " + SystemReason());
    return bytes;
  }
  std::error_code error;
  if (fs::is_directory(path, error)) throw BuildError("cannot read " + what + " " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("cannot read " + what + " " + path + ": " + SystemReason());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BuildError("cannot read " + what + " " + path + ": " + SystemReason());
  return bytes;
}

// Writes in 8 MiB blocks: a view of 20 MiB goes out as 8, 8 and 4 MiB. Release does nothing for a
// view of a buffer.
void ArchiveOutput::Write(ByteView from) {
  enum : std::size_t { BLOCK = 8 << 20 };
  for (std::size_t at = 0; at < from.size(); at += BLOCK) {
    std::size_t length = std::min<std::size_t>(BLOCK, from.size() - at);
    Write(from.data() + at, length);
    from.Release(from.data() + at, length);
  }
}

namespace {

// The whole pages within [at, at + length).
bool InnerPages(const std::uint8_t* at, std::size_t length, std::uintptr_t& first, std::size_t& size) {
#ifdef _WIN32
  // The page size is taken from the system each time.
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  std::uintptr_t page = system.dwPageSize;
#else
  std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
#endif
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at), end = start + length;
  // The start is rounded up and the end rounded down to page boundaries, so bytes on pages shared
  // with the rest of the view are never dropped. With 4096-byte pages, start 5000 and length 10000
  // give first 8192 and last 12288, so 4096 bytes are released. A run within one page releases
  // nothing.
  first = (start + page - 1) / page * page;
  std::uintptr_t last = end / page * page;
  if (last <= first) return false;
  size = static_cast<std::size_t>(last - first);
  return true;
}

void ReleaseMapped(const std::uint8_t* at, std::size_t length) {
  std::uintptr_t first = 0;
  std::size_t size = 0;
  if (!InnerPages(at, length, first, size)) return;
#ifdef _WIN32
  // Unlocking pages that are not locked takes them out of the working set.
  VirtualUnlock(reinterpret_cast<void*>(first), size);
#else
  // The mapping is private and never written: its pages are read again
  // from the file when they are next touched.
  madvise(reinterpret_cast<void*>(first), size, MADV_DONTNEED);
#endif
}

}  // namespace

// Only a mapped view carries ReleaseMapped, so Release acts only on mapped files.
ByteView InputFile::View() const { return mapped_ ? ByteView(mapped_, size_, ReleaseMapped) : ByteView(bytes_); }

// Standard input, or a file that cannot be mapped, is read whole; a missing file then fails in
// ReadFileBytes with its message.
InputFile::InputFile(const std::string& path, const std::string& what) {
  if (path == STANDARD_STREAM || !Map(path)) bytes_ = ReadFileBytes(path, what);
}

#ifdef _WIN32
// Only disk files of nonzero size that fit in size_t are mapped; an empty file goes through
// ReadFileBytes. Both handles are closed once the view exists.
bool InputFile::Map(const std::string& path) {
  // Shared for writing too: the builder reads back its own output while it
  // still holds it open.
  HANDLE file = CreateFileW(fs::path(path).wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool disk = GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0 &&
              static_cast<std::uint64_t>(size.QuadPart) <= SIZE_MAX;
  HANDLE mapping = disk ? CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
  CloseHandle(file);
  if (!mapping) return false;
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  CloseHandle(mapping);  // the view keeps the mapping
  if (!view) return false;
  mapped_ = static_cast<const std::uint8_t*>(view);
  size_ = static_cast<std::size_t>(size.QuadPart);
  return true;
}

InputFile::~InputFile() {
  if (mapped_) UnmapViewOfFile(mapped_);
}
#else
// Only regular files of nonzero size that fit in size_t are mapped; anything else is read whole
// instead.
bool InputFile::Map(const std::string& path) {
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  struct stat status{};
  bool regular = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0 &&
                 static_cast<std::uint64_t>(status.st_size) <= SIZE_MAX;
  void* view = regular ? mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, file, 0)
                       : MAP_FAILED;
  close(file);  // the mapping keeps the file
  if (view == MAP_FAILED) return false;
  CatchSignals();  // a file cut short under the mapping raises SIGBUS
  mapped_ = static_cast<const std::uint8_t*>(view);
  size_ = static_cast<std::size_t>(status.st_size);
  return true;
}

InputFile::~InputFile() {
  if (mapped_) munmap(const_cast<std::uint8_t*>(mapped_), size_);
}
#endif

// A regular file or a new path is written through a TemporaryFiles. If Write or Commit throws, its
// destructor removes the temporary, and the target is left as it was.
void WriteFileReplacing(const std::string& path, const Bytes& bytes) {
  if (path == STANDARD_STREAM) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::cout.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::cout.flush();
    if (!std::cout) FailWriting("to standard output");
    return;
  }
  OutputPlace place = PlaceOf(path);
  if (place.stream) {
    WriteStream(place.path, path, bytes);
    return;
  }
  TemporaryFiles temporaries;
  fs::path temporary = temporaries.Write(place.path, path, bytes);
  temporaries.Commit(temporary, place.path, path);
}

// The shared path is normalized so that the ".." is gone from what is returned or reported.
std::string DefaultStubPath(const char* argv0) {
  fs::path folder = RunningProgram(argv0).parent_path();
  fs::path beside = folder / "sfxstub.exe";
  fs::path shared = folder / ".." / "share" / "tolvar" / "sfxstub.exe";
  std::error_code error;
  if (fs::is_regular_file(beside, error)) return beside.string();
  if (fs::is_regular_file(shared, error)) return shared.lexically_normal().string();
  throw BuildError("no stub found (looked for " + beside.string() + " and " + shared.lexically_normal().string() +
                   "); give one with --stub FILE");
}
