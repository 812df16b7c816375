// ui: the user interface: the main dialog, the folder picker, the progress
// meter, the password dialog, the abort poll, and the boxes that end or ask.
// It implements the archive's user (archive_user.h) and is the face app/ sees.
// Includes base/, zip/, archive/, resources/ and <windows.h>.
#pragma once
#include <windows.h>

#include "archive/archive.h"
#include "archive/archive_user.h"
#include "base/recovery.h"
#include "zip/sfx_layout.h"

// What the user interface shows with: set up by app/ at start-up, kept for the run.
struct UiState {
  HWND mainWindow;        // the dialog, owner of every box; 0 until it is up
  HWND meterWindow;       // its meter, found once: under Wine every lookup of a
                          // control by its number asks the window server
  HINSTANCE instance;
  HFONT codePageFont;     // for the Far East code pages; 0 elsewhere
  HCURSOR waitCursor;
  HCURSOR arrowCursor;
  bool newShell;          // Windows 95 or NT 4 or later: the folder browser can be offered
  bool unattended;        // AUTO: Unzip at once, and close once done
  const wchar_t* runProgram;  // started after a full unzip (its stored name): the dialog says so,
                              // and closes once done; 0 for none
  bool tempFolder;        // the unzip folder is made under %TEMP%: no folder to choose
  wchar_t customCaption[SFX_CAPTION_ROOM];  // the configuration's caption, or empty
};
extern UiState Ui;

// The box of a message: its text formatted with the arguments (every string
// UTF-16), the caption,
// the buttons and icon given; owned by the dialog once it is up. Returns the
// button the user chose.
int ShowMessage(UINT buttons, int message, ...);
// A box of the configuration's text, with caption, or the program's own
// when it is 0; owned by the dialog once it is up. Returns the button chosen.
int ShowTextBox(UINT buttons, const wchar_t* text, const wchar_t* caption);
// The error box with the caption, the stop icon and OK, then LeaveWithCode(ABORT_FAILED).
[[noreturn]] void FatalError(const char* text);
// Back to the armed recovery point with code; when none is armed (the dialog
// is up and no extraction runs) the process ends with it.
[[noreturn]] void LeaveWithCode(int code);
// The one way the process ends: the secrets are wiped, then it exits with code.
[[noreturn]] void EndProcess(int code);

// Start-up: the font of the Far East code pages, the meter's window class.
void PrepareCodePageFont();
void RegisterMeterClass();

// Runs the main dialog until it is closed and returns the exit code of what
// the user did in it; Unzip calls extract, which returns an abort code. Boxes
// shown after it are owned by no window.
typedef int (*ExtractFunction)();
int RunMainDialog(ExtractFunction extract);
