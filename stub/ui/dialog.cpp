// The main dialog: what the self-extractor will do, the target folder, the
// overwrite choice, and the commands.
#include <windows.h>

#include "crypt/password.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"
#include "ui/ui.h"

// The field's limit counts characters, which in a multi-byte code page can
// take up to four bytes each: the text is read whole into FIELD_READ_ROOM and
// refused, never cut, when it does not fit UnzipFolder.
enum { DESCRIPTION_NAME_MAX = 24, TEXT_ROOM = 600, HELP_ROOM = 1024, FIELD_READ_ROOM = 4 * SFX_FOLDER_ROOM };

// Shown by TakeFolder when HasDbcsSeparatorByte accepts the folder name. This text and the next
// are kept here as literals, not in the message table.
static const char UnsupportedFolderText[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";
static const char LongFolderText[] = "The folder name is too long, please choose a shorter one.";

// Returns a pointer into ModulePath just past its last backslash or slash, or the whole path when
// it has neither; for example, "C:\dl\setup.exe" gives "setup.exe". Nothing is copied.
static const char* ProgramName() {
  const char* name = ModulePath;
  for (const char* p = ModulePath; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  return name;
}

// Centres by the window's own size on the primary screen: a 400-pixel-wide window on an 800-pixel
// screen gets x = 200. The size is kept and the window is not activated.
void CentreOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

// With SFX_TITLE_CAPTION the custom caption is the title, or the MSG_SETUP text when the caption
// is empty; otherwise the title is "caption - program name".
static void SetTitle(HWND dialog) {
  char title[TEXT_ROOM];
  if (SfxParams.flags & SFX_TITLE_CAPTION)
    CopyText(title, CustomCaption[0] ? CustomCaption : GetMessageText(MSG_SETUP), TEXT_ROOM);
  else
    wsprintfA(title, "%s - %s", SfxCaption, ProgramName());
  SetWindowTextA(dialog, title);
}

// Program names longer than 24 characters are replaced by the MSG_THIS_FILE text; MSG_DESCRIPTION
// is a format that takes the name.
static void SetDescription(HWND dialog) {
  const char* name = ProgramName();
  if (TextLength(name) > DESCRIPTION_NAME_MAX) name = GetMessageText(MSG_THIS_FILE);
  char text[TEXT_ROOM];
  wsprintfA(text, GetMessageText(MSG_DESCRIPTION), name);
  SetDlgItemTextA(dialog, CTL_DESCRIPTION, text);
}

// An empty folder from the configuration block gets the default folder. "." (matched without
// regard to case) becomes the current folder, which start-up set to the program's own folder when
// it could.
static void FillFolder(HWND dialog) {
  if (!UnzipFolder[0]) {
    GetDefaultFolder(UnzipFolder);
  } else if (lstrcmpiA(UnzipFolder, ".") == 0) {
    GetCurrentDirectoryA(SFX_FOLDER_ROOM, UnzipFolder);
  }
  SetDlgItemTextA(dialog, CTL_FOLDER, UnzipFolder);
}

static BOOL InitMainDialog(HWND dialog) {
  if (UseCodePageFont && CodePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)CodePageFont, TRUE);
  CentreOnScreen(dialog);
  // The Browse button is removed when any of the three Shell32 functions failed to bind, or when
  // the shell is older than version 4.
  if (!BoundBrowseForFolder || !BoundGetMalloc || !BoundGetPathFromIDList || !NewShell)
    DestroyWindow(GetDlgItem(dialog, CTL_BROWSE));
  CheckDlgButton(dialog, CTL_OVERWRITE, OverwriteWithoutPrompting ? BST_CHECKED : BST_UNCHECKED);
  ShowWindow(GetDlgItem(dialog, CTL_METER), SW_HIDE);
  ProgressState.Extracting = false;
  SetDescription(dialog);
  SetTitle(dialog);
  // The limit is one below SFX_FOLDER_ROOM, which leaves room for the NUL.
  SendDlgItemMessageA(dialog, CTL_FOLDER, EM_LIMITTEXT, SFX_FOLDER_ROOM - 1, 0);
  FillFolder(dialog);
  MainWindow = dialog;
  SetDlgItemTextA(dialog, CTL_STATUS, "");
  ProgressState.Outcome = ABORT_CANCELLED;  // closed before any Unzip
  // Posted, not sent, so the unattended Unzip runs from the message loop after initialisation has
  // returned.
  if (Unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  return TRUE;
}

// A control that the template lacks is skipped.
static void SetFontOf(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control) SendMessageA(control, WM_SETFONT, (WPARAM)CodePageFont, TRUE);
}

// MeterShown records the swap so that FinishMeter hides the meter again.
static void ShowMeterAtOnce(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, CTL_STATUS), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, CTL_METER), SW_SHOW);
  ProgressState.MeterShown = true;
}

static void PrepareMeter(HWND dialog) {
  ProgressState.MeterShown = false;
  HWND meter = GetDlgItem(dialog, CTL_METER);
  if (!meter) return;
  SendMessageA(meter, METER_SETPOS, 0, 0);
  SendMessageA(meter, METER_SETRANGE, 100, 0);
  ProgressState.MeterTimer = 0;
  // For small archives that are not spanned, the meter waits 500 ms for DecideMeter. When that
  // timer cannot be set, or the archive is larger or spanned, the meter appears at once.
  if (SfxParams.eocdOffset < 0x80000 && !(SfxParams.flags & SFX_SPANNED))
    ProgressState.MeterTimer = SetTimer(dialog, METER_TIMER_ID, 500, 0);
  if (!ProgressState.MeterTimer) ShowMeterAtOnce(dialog);
  OpenMeterFont();
}

static void FinishMeter(HWND dialog) {
  if (ProgressState.MeterTimer) KillTimer(dialog, METER_TIMER_ID);
  ProgressState.MeterTimer = 0;
  HWND meter = GetDlgItem(dialog, CTL_METER);
  // The bar is drawn full and repainted before it is hidden, so a meter that was shown ends at
  // 100.
  SendMessageA(meter, METER_SETPOS, 100, 0);
  InvalidateRect(dialog, 0, FALSE);
  UpdateWindow(dialog);
  if (meter && ProgressState.MeterShown) ShowWindow(meter, SW_HIDE);
  InvalidateRect(dialog, 0, FALSE);
  UpdateWindow(dialog);
  SetDlgItemTextA(dialog, CTL_STATUS, "");
  CloseMeterFont();
}

static void ReportResult(HWND dialog, int code) {
  ProgressState.Outcome = (u8)code;
  // A nonzero code shows the aborted text and ends the dialog with that code, which becomes the
  // exit code.
  if (code) {
    SetDlgItemTextA(dialog, CTL_STATUS, GetMessageText(MSG_ABORTED));
    EndDialog(dialog, code);
    return;
  }
  char text[TEXT_ROOM];
  wsprintfA(text, GetMessageText(MSG_UNZIPPED_COUNT), ProgressState.FilesUnzipped);
  SetDlgItemTextA(dialog, CTL_STATUS, text);
  // The posted IDCANCEL ends the dialog with Outcome 0, provided no extraction is running by then.
  if (Unattended)
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  else
    MessageBoxA(dialog, text, SfxCaption, MB_OK);
}

// False when the folder is refused; the user has been told why.
static bool TakeFolder(HWND dialog) {
  char field[FIELD_READ_ROOM];
  // GetDlgItemTextA returns the number of bytes copied. A count of SFX_FOLDER_ROOM or more leaves
  // no room for the NUL in UnzipFolder, so the name is refused rather than cut.
  if (GetDlgItemTextA(dialog, CTL_FOLDER, field, FIELD_READ_ROOM) >= SFX_FOLDER_ROOM) {
    MessageBoxA(dialog, LongFolderText, SfxCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  CopyText(UnzipFolder, field, SFX_FOLDER_ROOM);
  if (!UnzipFolder[0]) {
    MessageBoxA(dialog, GetMessageText(MSG_NO_FOLDER), SfxCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  if (HasDbcsSeparatorByte(UnzipFolder)) {
    MessageBoxA(dialog, UnsupportedFolderText, SfxCaption, MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

static void Unzip(HWND dialog) {
  HWND unzip = GetDlgItem(dialog, IDOK);
  // Cancel becomes the default button and Unzip is disabled, so pressing Enter cannot start a
  // second extraction inside this one.
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendMessageA(unzip, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EnableWindow(unzip, FALSE);
  OverwriteWithoutPrompting = IsDlgButtonChecked(dialog, CTL_OVERWRITE) == BST_CHECKED;
  ProgressState.Outcome = ABORT_FAILED;  // until the folder is taken
  if (TakeFolder(dialog)) {
    SetDlgItemTextA(dialog, CTL_STATUS, "");
    ProgressState.Outcome = ABORT_CANCELLED;  // until the password is given
    // Declining the password leaves Outcome at ABORT_CANCELLED for a later Close.
    if (!AskPassword(dialog)) {
      EnableWindow(unzip, TRUE);
      return;
    }
    PrepareMeter(dialog);
    // The counters are reset before every run, because the dialog can unzip more than once.
    ProgressState.BytesDone = 0;
    ProgressState.BytesReported = 0;
    ProgressState.FilesUnzipped = 0;
    ProgressState.CloseRequested = false;
    int code = RunExtraction();
    FinishMeter(dialog);
    ReportResult(dialog, code);
  }
  EnableWindow(unzip, TRUE);
}

static void ShowFormatted(HWND dialog, int message) {
  char text[HELP_ROOM];
  // The message text is a format that takes the program name.
  wsprintfA(text, GetMessageText(message), ProgramName());
  MessageBoxA(dialog, text, SfxCaption, MB_OK);
}

static void DecideMeter(HWND dialog) {
  // The timer keeps running, so the decision is retried on the next tick after the box closes.
  if (GetLastActivePopup(dialog) != dialog) return;  // a box is open: wait
  if (ProgressState.MeterTimer) KillTimer(dialog, METER_TIMER_ID);
  ProgressState.MeterTimer = 0;
  HWND meter = GetDlgItem(dialog, CTL_METER);
  // The meter is shown only while less than a third is done. For example, with a totalSize of 900
  // and 200 bytes done, it appears; with more done, it stays hidden for the rest of the run.
  if (meter && ProgressState.Extracting && ProgressState.BytesDone < SfxParams.totalSize / 3) {
    ShowMeterAtOnce(dialog);
    InvalidateRect(meter, 0, FALSE);
  }
}

// Every case except WM_INITDIALOG returns FALSE, which leaves default handling to the dialog
// manager.
INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return InitMainDialog(dialog);
    // InitMainDialog's own WM_SETFONT arrives here and passes the code-page font on to the
    // description and status controls.
    case WM_SETFONT:
      if (UseCodePageFont && CodePageFont) {
        SetFontOf(dialog, CTL_DESCRIPTION);
        SetFontOf(dialog, CTL_STATUS);
      }
      return FALSE;
    case WM_TIMER:
      if (wParam == METER_TIMER_ID) DecideMeter(dialog);
      return FALSE;
    case WM_COMMAND:
      switch (wParam) {
        case IDOK:
          Unzip(dialog);
          break;
        case IDCANCEL:
          // During an extraction the poll asks whether to abort instead.
          if (ProgressState.Extracting)
            ProgressState.CloseRequested = true;
          else
            EndDialog(dialog, ProgressState.Outcome);
          break;
        case CTL_HELP:
          ShowFormatted(dialog, MSG_HELP);
          break;
        case CTL_ABOUT:
          MessageBoxA(dialog, GetMessageText(MSG_ABOUT), SfxCaption, MB_OK);
          break;
        case CTL_RUN_MANAGER:
          if (LaunchArchiveManager()) EndDialog(dialog, ABORT_NONE);
          break;
        case CTL_BROWSE:
          BrowseUnzipFolder(dialog);
          break;
      }
      return FALSE;
  }
  return FALSE;
}
