// app: the program from start to exit: wWinMain prepares what the user
// interface and the archive need, checks the program's file and takes the
// configuration and switches, runs the main dialog, starts the program the
// builder named once the dialog is gone, and ends the process by its one way
// out. Includes app/ (and what it includes), resources/ and zip/.
#include <windows.h>

#include "app/app.h"
#include "resources/messages.h"
#include "zip/sfx_params.h"

enum { SHOW_DIALOG = -1 };

// The program's path, its name as the system has it (in its long form), and
// in the form the system takes it: a path too long for the short form gets
// the long form's prefix. A path that does not fit is left empty, and
// opening the program's file then fails as a damaged one.
static void FindModulePath() {
  wchar_t* path = Settings.programPath;
  DWORD n = GetModuleFileNameW(0, path, PROGRAM_PATH_ROOM);
  if (n == 0 || n >= PROGRAM_PATH_ROOM || (n > SHORT_PATH_MAX && !PutLongPrefix(path, PROGRAM_PATH_ROOM))) {
    path[0] = 0;
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  FindClose(search);
  wchar_t* last = FileNamePart(path);
  u32 used = (u32)(last - path);
  if (used + TextLength(found.cFileName) < PROGRAM_PATH_ROOM)
    CopyText(last, found.cFileName, PROGRAM_PATH_ROOM - used);
}

// Relative folder names resolve against the folder that holds the program.
static void EnterProgramFolder() {
  wchar_t* path = Settings.programPath;
  wchar_t* cut = FileNamePart(path);
  if (cut == path) return;
  cut--;
  // In a drive's root the backslash stays: "C:" alone names the drive's
  // current folder, which need not be its root.
  if (cut == WithoutLongPrefix(path) + 2 && cut[-1] == ':') cut++;
  wchar_t kept = *cut;
  *cut = 0;
  SetCurrentDirectoryW(path);
  *cut = kept;
}

// "-info" anywhere in the tail, in these letters' case.
static bool HasInfoSwitch(const wchar_t* tail) {
  static const char info[] = "-info";
  for (; *tail; tail++) {
    u32 i = 0;
    while (info[i] && tail[i] == (wchar_t)info[i]) i++;
    if (!info[i]) return true;
  }
  return false;
}

// True when the user's answer ends the program.
static bool ShowStartupPrompt() {
  u32 flags = SfxParams.flags;
  const wchar_t* caption = ((flags & SFX_CAPTION) && Ui.customCaption[0]) ? Ui.customCaption : 0;
  UINT buttons = MB_OK;
  int ending = 0;
  if (flags & SFX_PROMPT_ASK) {
    buttons = (flags & SFX_PROMPT_OKCANCEL) ? MB_OKCANCEL : MB_YESNO;
    ending = (flags & SFX_PROMPT_OKCANCEL) ? IDCANCEL : IDNO;
  }
  int answer = ShowTextBox(buttons | MB_TASKMODAL, Startup.startupPrompt, caption);
  return ending && answer == ending;
}

// The checks and choices before the dialog. Returns the exit code when the
// run ends here, or SHOW_DIALOG; an error leaves through the recovery point.
static int StartUp(wchar_t* tail) {
  PrepareArchive();
  if (!CheckEntryPoint()) FailWith(MSG_DAMAGED);
  if (HasInfoSwitch(tail)) {
    ShowTextBox(MB_OK, Startup.infoText, 0);
    return ABORT_NONE;
  }
  DWORD version = GetVersion();
  BYTE major = LOBYTE(LOWORD(version));
  if ((version & 0x80000000) && major < 4) {
    ShowMessage(MB_OK, MSG_NEEDS_WIN95);
    return ABORT_FAILED;
  }
  Ui.newShell = major >= 4;
  if (SfxParams.completeMark == 0) FailWith(MSG_INCOMPLETE);
  u32 flags = SfxParams.flags;
  Settings.overwriteWithoutPrompting = (flags & SFX_OVERWRITE) != 0;
  Entry.encrypted = (flags & SFX_PASSWORD) != 0;
  RegisterMeterClass();
  if (Startup.startupPrompt[0] && ShowStartupPrompt()) return ABORT_CANCELLED;
  if (flags & SFX_UNATTENDED) Ui.unattended = true;
  if (RunAfter.program[0]) Ui.runProgram = RunAfter.program;
  Ui.tempFolder = RunAfter.inTemp;
  ParseSwitches(tail);
  return SHOW_DIALOG;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR tail, int) {
  PrepareCodePageFont();
  Ui.waitCursor = LoadCursorA(0, (LPCSTR)IDC_WAIT);
  Ui.arrowCursor = LoadCursorA(0, (LPCSTR)IDC_ARROW);
  Ui.instance = instance;
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  FindModulePath();
  EnterProgramFolder();

  // Start-up ends here on its errors (2) and on a refused first disk (1).
  int code = ARM_RECOVERY_POINT();
  if (code == 0) code = StartUp(tail);
  DisarmRecoveryPoint();
  if (code == SHOW_DIALOG) code = RunMainDialog(RunExtraction);
  // The password is a secret: it is not kept while the program runs.
  WipeBytes(Settings.password, sizeof Settings.password);
  CloseArchive();
  // The dialog has ended: nothing of this program stands in the way, and no
  // window of it waits unanswered while the program runs.
  if (RunAfter.unzipped && RunAfter.program[0]) code = RunProgram();
  if (RunAfter.tempFolderMade) RemoveTempFolder();
  EndProcess(code);
}
