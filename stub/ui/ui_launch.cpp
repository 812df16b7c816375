// ui: the hand-over of the self-extractor to the installed archive manager.
// Includes ui/ (and what it includes) and zip/.
#include "ui/ui_int.h"
#include "zip/sfx_params.h"

enum { COMMAND_VALUE_ROOM = 261 };

// The registered command's program, a blank and our path in quotes: static,
// since the program's path may be the system's longest.
struct LaunchState {
  wchar_t command[COMMAND_VALUE_ROOM + PROGRAM_PATH_ROOM + 4];
};
static LaunchState Launch;

static bool ShowNotFound() {
  ShowMessage(MB_OK, MSG_NO_ARCHIVE_MANAGER);
  return false;
}

bool LaunchArchiveManager() {
  if (GetKeyState(VK_SHIFT) & 0x8000) return ShowNotFound();
  wchar_t* command = Launch.command;
  LONG size = COMMAND_VALUE_ROOM * sizeof(wchar_t);
  if (RegQueryValueW(HKEY_CLASSES_ROOT, L"tolvar\\shell\\open\\command", command, &size) != ERROR_SUCCESS)
    return ShowNotFound();
  command[COMMAND_VALUE_ROOM - 1] = 0;
  // Only the program part of the registered command is kept. A value with no
  // blank is the program alone: the path is appended after a blank of ours.
  wchar_t* cut = command;
  while (*cut && *cut != ' ') cut++;
  cut[0] = ' ';
  cut[1] = '"';
  CopyText(cut + 2, Settings.programPath, PROGRAM_PATH_ROOM);
  u32 n = TextLength(command);
  if ((SfxParams.flags & SFX_SPANNED) && !(SfxParams.flags & SFX_SPANNED_EXE) && n >= 3)
    CopyBytes(command + n - 3, L"zip", 3 * sizeof(wchar_t));
  AppendText(command, L"\"", sizeof Launch.command / sizeof(wchar_t));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started;
  if (!CreateProcessW(0, command, 0, 0, FALSE, 0, 0, 0, &startup, &started)) return false;
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}
