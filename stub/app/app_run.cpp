// app: the program the builder named, started after a full unzip from the
// unzip folder and waited for; its exit code becomes the process's. In the
// installer mode the unzip folder is a new one under %TEMP%, made here and
// removed, with everything in it, once the program has ended. Includes app/
// (and what it includes) and resources/.
#include <windows.h>

#include "app/app.h"
#include "resources/messages.h"

static_assert(SFX_RUN_PROGRAM_ROOM == ZIP_NAME_MAX + 1, "the program's room is a stored name's");

enum {
  // Names tried under %TEMP% before giving up: each one that exists is passed over.
  TEMP_NAME_TRIES = 100,
  TEMP_NAME_ROOM = 16,  // "TolvarSfx" and up to three digits, with room to spare
  // The quoted path, a blank and the arguments.
  RUN_LINE_ROOM = PATH_ROOM + 3 + SFX_RUN_ARGUMENTS_ROOM,
  REASON_ROOM = 256,
  REMOVE_PATH_ROOM = PROGRAM_PATH_ROOM,
  // Folders nested deeper are left: each level holds a search on the stack.
  REMOVE_DEPTH_MAX = 200,
};

RunAfterState RunAfter;

// The folder must be new: one that exists, whoever made it, may hold files
// put there to be run. CreateDirectory fails on an existing name, so the
// test and the making are one step.
void MakeTempFolder() {
  wchar_t* folder = Settings.unzipFolder;
  u32 n = GetTempPathW(SFX_FOLDER_ROOM, folder);
  if (n == 0 || n + TEMP_NAME_ROOM > SFX_FOLDER_ROOM) FailWith(MSG_CANNOT_CREATE_FOLDER, folder);
  for (int i = 1; i <= TEMP_NAME_TRIES; i++) {
    wsprintfW(folder + n, L"TolvarSfx%d", i);
    if (CreateDirectoryW(folder, 0)) {
      RunAfter.tempFolderMade = true;
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  FailWith(MSG_CANNOT_CREATE_FOLDER, folder);
}

// The system's words for error, without the line break it ends with; empty
// when it has none.
static void DescribeError(DWORD error, wchar_t* reason) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  u32 n = FormatMessageW(flags, 0, error, 0, reason, REASON_ROOM, 0);
  while (n && (reason[n - 1] == '\r' || reason[n - 1] == '\n' || reason[n - 1] == ' ')) n--;
  reason[n] = 0;
}

// The full path and nothing else names the program: it is never searched
// for, and no command shell reads the line.
int RunProgram() {
  // A folder given relative to this program's folder, the current one, is
  // made full first: the program's path and its current folder follow from it.
  wchar_t* folder = Settings.unzipFolder;
  wchar_t full[SFX_FOLDER_ROOM];
  u32 n = GetFullPathNameW(folder, SFX_FOLDER_ROOM, full, 0);
  if (n && n < SFX_FOLDER_ROOM) CopyText(folder, full, SFX_FOLDER_ROOM);
  PlaceStoredFile(RunAfter.program);
  const wchar_t* path = Entry.path;
  const wchar_t* arguments = RunAfter.arguments;
  wchar_t line[RUN_LINE_ROOM];
  wsprintfW(line, arguments[0] ? L"\"%s\" %s" : L"\"%s\"", path, arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  // A path of MAX_PATH characters or more names the program only in its long form.
  const wchar_t* named = TextLength(path) < MAX_PATH ? path : SystemPath(path);
  if (!CreateProcessW(named, line, 0, 0, FALSE, 0, 0, folder, &startup, &started)) {
    wchar_t reason[REASON_ROOM];
    DescribeError(GetLastError(), reason);
    ShowMessage(MB_OK | MB_ICONSTOP, MSG_CANNOT_START, path, reason);
    return ABORT_FAILED;
  }
  CloseHandle(started.hThread);
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = ABORT_FAILED;
  GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return (int)code;
}

static bool IsDotName(const wchar_t* name) { return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])); }

// Removes what the folder at path holds, then the folder; path is a buffer of
// REMOVE_PATH_ROOM characters in the long form, given back as it came. A link
// (a junction, a symbolic link) is removed itself and never entered: its
// target lies outside. What cannot be removed, such as a file still open, stays.
static void RemoveTree(wchar_t* path, u32 depth) {
  u32 n = TextLength(path);
  if (n + 3 > REMOVE_PATH_ROOM) return;
  AppendText(path, L"\\*", REMOVE_PATH_ROOM);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (IsDotName(found.cFileName) || n + 2 + TextLength(found.cFileName) > REMOVE_PATH_ROOM) continue;
      path[n + 1] = 0;
      AppendText(path, found.cFileName, REMOVE_PATH_ROOM);
      DWORD attributes = found.dwFileAttributes;
      bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      // Read-only would refuse the removal; a link's attributes could be its target's.
      if (!link) SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        DeleteFileW(path);
      else if (link)
        RemoveDirectoryW(path);
      else if (depth < REMOVE_DEPTH_MAX)
        RemoveTree(path, depth + 1);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  path[n] = 0;
  RemoveDirectoryW(path);
}

void RemoveTempFolder() {
  wchar_t* path = RunAfter.removing;
  u32 n = GetFullPathNameW(Settings.unzipFolder, REMOVE_PATH_ROOM, path, 0);
  if (n && n < REMOVE_PATH_ROOM && PutLongPrefix(path, REMOVE_PATH_ROOM)) RemoveTree(path, 0);
}
