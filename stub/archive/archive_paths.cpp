// archive: path helpers: the name part, whether a path exists, a closing
// backslash, whether a drive is there, a DLL of the system folder. Includes archive/ (and what it
// includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

wchar_t* FileNamePart(wchar_t* path) {
  u32 n = TextLength(path);
  for (u32 i = n; i > 1; i--)
    if (IsSeparator(path[i - 1])) return path + i;
  return path;
}

void WidenText(wchar_t* dest, const char* text, u32 room) {
  int n = MultiByteToWideChar(CP_ACP, 0, text, -1, dest, (int)room);
  if (n == 0) dest[0] = 0;
}

// Windows takes a path of MAX_PATH characters or more (a folder's of 248)
// only in its long form: "\\?\" before the full path, or "\\?\UNC" in
// place of a share's first backslash. That form goes to the file system as
// it is, with nothing resolved or dropped; the components of the name have
// been made Windows names (MakeWrittenName), and the system makes the path
// full and resolves the folder's "." and "..".
static bool IsLongForm(const wchar_t* path) {
  return IsSeparator(path[0]) && IsSeparator(path[1]) && (path[2] == '?' || path[2] == '.');
}

bool PutLongPrefix(wchar_t* path, u32 room) {
  u32 n = TextLength(path);
  if (IsLongForm(path)) return true;  // given in a long or device form
  bool share = IsSeparator(path[0]) && IsSeparator(path[1]);
  u32 shift = share ? 6 : 4;
  if (n + shift >= room) return false;
  for (u32 i = n + 1; i-- > 0;) path[i + shift] = path[i];
  CopyBytes(path, L"\\\\?\\UNC", (share ? 7 : 4) * sizeof(wchar_t));
  return true;
}

const wchar_t* WithoutLongPrefix(const wchar_t* path) {
  return IsLongForm(path) && path[2] == '?' && IsSeparator(path[3]) ? path + 4 : path;
}

const wchar_t* SystemPath(const wchar_t* path) {
  if (TextLength(path) <= SHORT_PATH_MAX) return path;
  wchar_t* full = OutputStage.longPath;
  DWORD n = GetFullPathNameW(path, LONG_PATH_ROOM, full, 0);
  if (n == 0 || n >= LONG_PATH_ROOM || !PutLongPrefix(full, LONG_PATH_ROOM))
    FailWith(MSG_PATH_TOO_LONG, Entry.shownPath);
  return full;
}

// Asks for the path itself, never a pattern: a stored name with '*' or '?'
// matches no other file.
bool PathExists(const wchar_t* path) { return GetFileAttributesW(SystemPath(path)) != INVALID_FILE_ATTRIBUTES; }

void AppendBackslash(wchar_t* path, u32 room) {
  u32 n = TextLength(path);
  if (n == 0 || !IsSeparator(path[n - 1])) AppendText(path, L"\\", room);
}

bool IsValidDrive(const wchar_t* path) {
  wchar_t root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeW(root) > 1;
}

void* LoadSystemLibrary(const char* name) {
  char path[MAX_PATH + 16];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 0;
  if (path[n - 1] != '\\') AppendText(path, "\\", sizeof path);
  AppendText(path, name, sizeof path);
  return LoadLibraryA(path);
}
