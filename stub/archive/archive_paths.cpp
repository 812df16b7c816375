// archive: path helpers: the name part, whether a path exists, a closing
// backslash, whether a drive is there, a DLL of the system folder. Includes archive/ (and what it
// includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

char* FileNamePart(char* path) {
  u32 n = TextLength(path);
  for (u32 i = n; i > 1; i--)
    if (IsSeparator(path[i - 1])) return path + i;
  return path;
}

// Asks for the path itself, never a pattern: a stored name with '*' or '?'
// matches no other file.
bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

void AppendBackslash(char* path, u32 room) {
  u32 n = TextLength(path);
  if (n == 0 || !IsSeparator(path[n - 1])) AppendText(path, "\\", room);
}

bool IsValidDrive(const char* path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > 1;
}

void* LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  AppendBackslash(path, sizeof path);
  AppendText(path, name, sizeof path);
  return LoadLibraryA(path);
}
