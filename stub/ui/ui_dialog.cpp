// ui: the main dialog: what the self-extractor will do, the target folder,
// the overwrite choice, and the commands; Unzip runs the extraction it was
// given, with the meter and the status line, and reports its result.
// Includes ui/ (and what it includes) and zip/.
#include "ui/ui_int.h"
#include "zip/sfx_params.h"

// The field is read in UTF-16, one unit more than the target folder holds,
// so that a longer text is refused, never cut.
enum { DESCRIPTION_NAME_MAX = 24, THIS_FILE_ROOM = 64, TEXT_ROOM = 600, FIELD_READ_ROOM = SFX_FOLDER_ROOM + 1 };

static const wchar_t* ProgramName() { return FileNamePart(Settings.programPath); }

// The Far East code pages get the dialogs' texts in a font of their own.
void PrepareCodePageFont() {
  UINT cp = GetACP();
  if (cp != 874 && cp != 932 && cp != 936 && cp != 949 && cp != 950) return;
  LOGFONTA font;
  FillBytes(&font, 0, sizeof font);
  font.lfHeight = 14;
  font.lfCharSet = SHIFTJIS_CHARSET;
  font.lfClipPrecision = 0x12;
  font.lfQuality = PROOF_QUALITY;
  font.lfPitchAndFamily = VARIABLE_PITCH;
  CopyText(font.lfFaceName, "Helv", LF_FACESIZE);
  Ui.codePageFont = CreateFontIndirectA(&font);
}

static void SetTitle(HWND dialog) {
  wchar_t title[FORMATTED_ROOM];
  if ((SfxParams.flags & SFX_TITLE_CAPTION) && Ui.customCaption[0]) {
    CopyText(title, Ui.customCaption, FORMATTED_ROOM);
  } else if (SfxParams.flags & SFX_TITLE_CAPTION) {
    WidenText(title, GetMessageText(MSG_SETUP), FORMATTED_ROOM);
  } else {
    wchar_t caption[CAPTION_ROOM];
    WidenText(caption, SfxCaption, CAPTION_ROOM);
    wsprintfW(title, L"%s - %s", caption, ProgramName());
  }
  SetWindowTextW(dialog, title);
}

static void SetDescription(HWND dialog) {
  wchar_t thisFile[THIS_FILE_ROOM], format[TEXT_ROOM], text[TEXT_ROOM];
  const wchar_t* name = ProgramName();
  if (TextLength(name) > DESCRIPTION_NAME_MAX) {
    WidenText(thisFile, GetMessageText(MSG_THIS_FILE), THIS_FILE_ROOM);
    name = thisFile;
  }
  WidenText(format, GetMessageText(Ui.tempFolder ? MSG_DESCRIPTION_TEMP : MSG_DESCRIPTION), TEXT_ROOM);
  wsprintfW(text, format, name);
  SetDlgItemTextW(dialog, CTL_DESCRIPTION, text);
}

// Before the first Unzip the status line says what will be started after it.
static void SetFirstStatus(HWND dialog) {
  wchar_t format[TEXT_ROOM], text[TEXT_ROOM];
  text[0] = 0;
  WidenText(format, GetMessageText(MSG_WILL_RUN), TEXT_ROOM);
  if (Ui.runProgram) wsprintfW(text, format, Ui.runProgram);
  SetDlgItemTextW(dialog, CTL_STATUS, text);
}

static void ShowHelp() { ShowMessage(MB_OK, MSG_HELP, ProgramName()); }

// In the installer mode the folder is made under %TEMP%: there is none to choose.
static void HideFolderChoice(HWND dialog) {
  static const int FOLDER_CONTROLS[] = {CTL_FOLDER_LABEL, CTL_FOLDER, CTL_BROWSE};
  for (int id : FOLDER_CONTROLS) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
}

static void FillFolder(HWND dialog) {
  wchar_t* folder = Settings.unzipFolder;
  if (!folder[0]) {
    GetDefaultFolder(folder);
  } else if (folder[0] == '.' && !folder[1]) {
    GetCurrentDirectoryW(SFX_FOLDER_ROOM, folder);
  }
  SetDlgItemTextW(dialog, CTL_FOLDER, folder);
}

static BOOL InitMainDialog(HWND dialog, LPARAM extract) {
  if (Ui.codePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)Ui.codePageFont, TRUE);
  CentreOnScreen(dialog);
  if (!Ui.newShell) DestroyWindow(GetDlgItem(dialog, CTL_BROWSE));  // no folder browser before it
  CheckDlgButton(dialog, CTL_OVERWRITE, Settings.overwriteWithoutPrompting ? BST_CHECKED : BST_UNCHECKED);
  Ui.meterWindow = GetDlgItem(dialog, CTL_METER);
  ShowWindow(Ui.meterWindow, SW_HIDE);
  Progress.extract = (ExtractFunction)extract;
  Progress.extracting = false;
  SetDescription(dialog);
  SetTitle(dialog);
  SendDlgItemMessageA(dialog, CTL_FOLDER, EM_LIMITTEXT, SFX_FOLDER_ROOM - 1, 0);
  FillFolder(dialog);
  if (Ui.tempFolder) HideFolderChoice(dialog);
  Ui.mainWindow = dialog;
  SetFirstStatus(dialog);
  Progress.outcome = ABORT_CANCELLED;  // closed before any Unzip
  if (Ui.unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
  return TRUE;
}

static void SetFontOf(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  if (control) SendMessageA(control, WM_SETFONT, (WPARAM)Ui.codePageFont, TRUE);
}

static void ShowMeterAtOnce(HWND dialog) {
  ShowWindow(GetDlgItem(dialog, CTL_STATUS), SW_HIDE);
  ShowWindow(Ui.meterWindow, SW_SHOW);
  Progress.meterShown = true;
}

static void PrepareMeter(HWND dialog) {
  Progress.meterShown = false;
  HWND meter = Ui.meterWindow;
  if (!meter) return;
  SendMessageA(meter, METER_SETPOS, 0, 0);
  SendMessageA(meter, METER_SETRANGE, 100, 0);
  Progress.meterTimer = 0;
  if (SfxParams.eocdOffset < 0x80000 && !(SfxParams.flags & SFX_SPANNED))
    Progress.meterTimer = SetTimer(dialog, METER_TIMER_ID, 500, 0);
  if (!Progress.meterTimer) ShowMeterAtOnce(dialog);
  OpenMeterFont();
}

static void FinishMeter(HWND dialog) {
  if (Progress.meterTimer) KillTimer(dialog, METER_TIMER_ID);
  Progress.meterTimer = 0;
  HWND meter = Ui.meterWindow;
  SendMessageA(meter, METER_SETPOS, 100, 0);
  InvalidateRect(dialog, 0, FALSE);
  UpdateWindow(dialog);
  if (meter && Progress.meterShown) ShowWindow(meter, SW_HIDE);
  InvalidateRect(dialog, 0, FALSE);
  UpdateWindow(dialog);
  SetDlgItemTextA(dialog, CTL_STATUS, "");
  CloseMeterFont();
}

static void ReportResult(HWND dialog, int code) {
  Progress.outcome = (u8)code;
  if (code) {
    SetDlgItemTextA(dialog, CTL_STATUS, GetMessageText(MSG_ABORTED));
    EndDialog(dialog, code);
    return;
  }
  char text[TEXT_ROOM];
  wsprintfA(text, GetMessageText(MSG_UNZIPPED_COUNT), Progress.filesUnzipped);
  SetDlgItemTextA(dialog, CTL_STATUS, text);
  // The program to start is the success the user waits for: no box before it.
  if (Ui.unattended || Ui.runProgram)
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  else
    MessageBoxA(dialog, text, SfxCaption, MB_OK);
}

// False when the folder is refused; the user has been told why.
static bool TakeFolder(HWND dialog) {
  wchar_t field[FIELD_READ_ROOM];
  wchar_t* folder = Settings.unzipFolder;
  int refusal;
  if (Ui.tempFolder) return true;  // made when the extraction starts
  if (GetDlgItemTextW(dialog, CTL_FOLDER, field, FIELD_READ_ROOM) >= SFX_FOLDER_ROOM) {
    refusal = MSG_FOLDER_TOO_LONG;
  } else {
    CopyText(folder, field, SFX_FOLDER_ROOM);
    if (folder[0]) return true;
    refusal = MSG_NO_FOLDER;
  }
  ShowMessage(MB_OK | MB_ICONERROR, refusal);
  return false;
}

// Runs one extraction with the wait cursor and the meter, and shows how it
// ended; the dialog ends when it did not end well.
static void Unzip(HWND dialog) {
  HWND unzip = GetDlgItem(dialog, IDOK);
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendMessageA(unzip, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EnableWindow(unzip, FALSE);
  Settings.overwriteWithoutPrompting = IsDlgButtonChecked(dialog, CTL_OVERWRITE) == BST_CHECKED;
  Progress.outcome = ABORT_FAILED;  // until the folder is taken
  if (TakeFolder(dialog)) {
    SetDlgItemTextA(dialog, CTL_STATUS, "");
    Progress.outcome = ABORT_CANCELLED;  // until the password is given
    if (!AskPassword(dialog)) {
      EnableWindow(unzip, TRUE);
      return;
    }
    PrepareMeter(dialog);
    Progress.bytesDone = 0;
    Progress.lastShownTick = GetTickCount() - 1000;  // the first entry is shown at once
    Progress.filesUnzipped = 0;
    Progress.closeRequested = false;
    Progress.extracting = true;
    SetCursor(Ui.waitCursor);
    int code = Progress.extract();
    SetCursor(Ui.arrowCursor);
    Progress.extracting = false;
    FinishMeter(dialog);
    ReportResult(dialog, code);
  }
  EnableWindow(unzip, TRUE);
}

static void DecideMeter(HWND dialog) {
  if (GetLastActivePopup(dialog) != dialog) return;  // a box is open: wait
  if (Progress.meterTimer) KillTimer(dialog, METER_TIMER_ID);
  Progress.meterTimer = 0;
  HWND meter = Ui.meterWindow;
  if (meter && Progress.extracting && Progress.bytesDone * 3 < SfxTotalSize()) {
    ShowMeterAtOnce(dialog);
    InvalidateRect(meter, 0, FALSE);
  }
}

// MainDlgProc
//   WM_INITDIALOG  lays the dialog out; lParam is the extraction Unzip runs
//   WM_SETFONT     passes the code-page font on to the texts
//   WM_TIMER       the meter's delay is over: shows it if the unzip has far to go
//   WM_COMMAND     Unzip, Close (during an unzip: a request to abort), Help,
//                  About, the archive manager, Browse
// Returns TRUE for WM_INITDIALOG (the default focus) and for the commands it
// handled, FALSE for the rest.
static INT_PTR CALLBACK MainDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return InitMainDialog(dialog, lParam);
    case WM_SETFONT:
      if (Ui.codePageFont) {
        SetFontOf(dialog, CTL_DESCRIPTION);
        SetFontOf(dialog, CTL_STATUS);
      }
      return FALSE;
    case WM_TIMER:
      if (wParam == METER_TIMER_ID) DecideMeter(dialog);
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          Unzip(dialog);
          return TRUE;
        case IDCANCEL:
          // During an extraction the poll asks whether to abort instead.
          if (Progress.extracting)
            Progress.closeRequested = true;
          else
            EndDialog(dialog, Progress.outcome);
          return TRUE;
        case CTL_HELP:
          ShowHelp();
          return TRUE;
        case CTL_ABOUT:
          ShowMessage(MB_OK, MSG_ABOUT);
          return TRUE;
        case CTL_RUN_MANAGER:
          if (LaunchArchiveManager()) EndDialog(dialog, ABORT_NONE);
          return TRUE;
        case CTL_BROWSE:
          BrowseUnzipFolder(dialog);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

int RunMainDialog(ExtractFunction extract) {
  INT_PTR code = -1;
  // The template sits at an odd offset in the table; dialogs need it aligned.
  void* block = GlobalAlloc(GPTR, MAIN_TEMPLATE_SIZE);
  if (block) {
    CopyBytes(block, GetMessageText(MSG_MAIN_DIALOG), MAIN_TEMPLATE_SIZE);
    // A Unicode dialog: its folder field takes any folder the system can hold.
    code = DialogBoxIndirectParamW(Ui.instance, (LPCDLGTEMPLATEW)block, 0, MainDlgProc, (LPARAM)extract);
    GlobalFree(block);
  }
  Ui.mainWindow = 0;
  // A dialog that cannot be made is an error.
  return code < 0 ? ABORT_FAILED : (int)code;
}
