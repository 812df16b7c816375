#include "common/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

std::string SystemReason() { return std::strerror(errno); }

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

fs::path TemporaryBeside(const fs::path& path) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = path;
    candidate += ".mksfx-" + std::to_string(random() % 1000000);
    if (!fs::exists(candidate)) return candidate;
  }
  throw BuildError("cannot find a free temporary name beside " + path.string());
}

}  // namespace

Bytes ReadFileBytes(const std::string& path, const std::string& what) {
  std::error_code error;
  if (fs::is_directory(path, error)) throw BuildError("cannot read " + what + " " + path + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BuildError("cannot read " + what + " " + path + ": " + SystemReason());
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw BuildError("cannot read " + what + " " + path + ": " + SystemReason());
  return bytes;
}

void WriteFileReplacing(const std::string& path, const Bytes& bytes) {
  fs::path target(path);
  fs::path temporary = TemporaryBeside(target);
  try {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw BuildError("cannot write " + path + ": " + SystemReason());
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw BuildError("cannot write " + path + ": " + SystemReason());
    std::error_code error;
    fs::permissions(temporary, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, error);
    fs::rename(temporary, target, error);
    if (error) throw BuildError("cannot write " + path + ": " + error.message());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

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
