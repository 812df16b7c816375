// ui: the hand-over of the self-extractor to the installed archive manager.
// Includes ui/ (and what it includes) and zip/.
#include "ui/ui_int.h"
#include "zip/sfx_params.h"

enum { COMMAND_VALUE_ROOM = 261, COMMAND_LINE_ROOM = COMMAND_VALUE_ROOM + MODULE_PATH_ROOM + 4 };

static bool ShowNotFound() {
  ShowMessage(MB_OK, MSG_NO_ARCHIVE_MANAGER);
  return false;
}

bool LaunchArchiveManager() {
  if (GetKeyState(VK_SHIFT) & 0x8000) return ShowNotFound();
  char command[COMMAND_LINE_ROOM];
  LONG size = COMMAND_VALUE_ROOM;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, "tolvar\\shell\\open\\command", command, &size) != ERROR_SUCCESS)
    return ShowNotFound();
  command[COMMAND_VALUE_ROOM - 1] = 0;
  // Only the program part of the registered command is kept. A value with no
  // blank is the program alone: the path is appended after a blank of ours.
  char* cut = command;
  while (*cut && *cut != ' ') cut++;
  cut[0] = ' ';
  cut[1] = '"';
  CopyText(cut + 2, Settings.programPath, MODULE_PATH_ROOM);
  u32 n = TextLength(command);
  if ((SfxParams.flags & SFX_SPANNED) && !(SfxParams.flags & SFX_SPANNED_EXE) && n >= 3)
    CopyBytes(command + n - 3, "zip", 3);
  AppendText(command, "\"", COMMAND_LINE_ROOM);
  return WinExec(command, SW_SHOWNORMAL) > 31;
}
