// Wine's floor for writing a tree of files: what any unzipper must ask of the
// system, and nothing else. It reads a pack of the tree (bench/pack_tree.py,
// made from the same archive) into memory at once, then for each entry
// creates the folders it needs once per new folder (CreateDirectory), and
// writes each file with CreateFile, WriteFile, SetFileTime and CloseHandle.
// The time of a run of this program under Wine is what the self-extractor's
// time is measured against.
//
//   write_floor.exe PACK FOLDER
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char* what, const char* path) {
  std::fprintf(stderr, "write_floor: %s %s (error %lu)\n", what, path, GetLastError());
  ExitProcess(2);
}

unsigned Read16(const unsigned char* p) { return p[0] | p[1] << 8; }
unsigned long Read32(const unsigned char* p) { return Read16(p) | static_cast<unsigned long>(Read16(p + 2)) << 16; }

// Creates the folders of path (up to its last backslash) that lie below
// the common part with the folder made last.
void MakeFolders(const char* path, char* last, size_t rootLength) {
  const char* end = std::strrchr(path, '\\');
  const size_t length = static_cast<size_t>(end - path);
  if (std::strlen(last) == length && std::memcmp(last, path, length) == 0) return;
  size_t common = rootLength;
  while (common < length && path[common] == last[common]) common++;
  while (common > rootLength && path[common] != '\\') common--;  // back to a whole component
  char work[MAX_PATH * 2];
  std::memcpy(work, path, length);
  for (size_t i = common + 1; i <= length; i++) {
    if (i == length || path[i] == '\\') {
      work[i] = 0;
      if (!CreateDirectoryA(work, nullptr)) Fail("cannot create folder", work);
      work[i] = '\\';
    }
  }
  std::memcpy(last, path, length);
  last[length] = 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor.exe PACK FOLDER\n");
    return 2;
  }
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (in == INVALID_HANDLE_VALUE) Fail("cannot open", argv[1]);
  const DWORD size = GetFileSize(in, nullptr);
  auto* pack = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  DWORD got = 0;
  if (pack == nullptr || !ReadFile(in, pack, size, &got, nullptr) || got != size) Fail("cannot read", argv[1]);
  CloseHandle(in);

  char path[MAX_PATH * 2];
  char last[MAX_PATH * 2];
  const size_t rootLength = std::strlen(argv[2]);
  std::memcpy(path, argv[2], rootLength);
  path[rootLength] = '\\';
  if (!CreateDirectoryA(argv[2], nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) Fail("cannot create folder", argv[2]);
  std::memcpy(last, argv[2], rootLength + 1);
  last[rootLength] = 0;

  // Each record: name length (2 bytes), the name with backslashes, DOS date
  // and time (2 bytes each), data size (4 bytes), the data. A name that ends
  // in a backslash is a folder.
  unsigned long files = 0;
  for (const unsigned char* p = pack; p < pack + size;) {
    const unsigned nameLength = Read16(p);
    std::memcpy(path + rootLength + 1, p + 2, nameLength);
    path[rootLength + 1 + nameLength] = 0;
    p += 2 + nameLength;
    const WORD date = static_cast<WORD>(Read16(p)), time = static_cast<WORD>(Read16(p + 2));
    const DWORD length = Read32(p + 4);
    p += 8;
    if (path[rootLength + nameLength] == '\\') {
      path[rootLength + 1 + nameLength] = 'x';  // the folder itself, made as the folder of a file in it
      path[rootLength + 2 + nameLength] = 0;
      MakeFolders(path, last, rootLength);
      continue;
    }
    MakeFolders(path, last, rootLength);
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) Fail("cannot create", path);
    DWORD written = 0;
    if (length && (!WriteFile(out, p, length, &written, nullptr) || written != length)) Fail("cannot write", path);
    FILETIME local, utc;
    DosDateTimeToFileTime(date, time, &local);
    LocalFileTimeToFileTime(&local, &utc);
    SetFileTime(out, &utc, &utc, &utc);
    CloseHandle(out);
    p += length;
    files++;
  }
  std::printf("%lu files\n", files);
  return 0;
}
