// ui: the boxes that tell and ask, and the way out of a run. The archive's
// errors and questions (archive_user.h) and app/'s start-up errors are shown
// here; an error or an answer that stops the extraction leaves through the
// recovery point, or ends the process when none is armed. Includes ui/ (and
// what it includes).
#include "ui/ui_int.h"

// A message's own text is far shorter than what wvsprintf writes.
enum { FORMAT_ROOM = 512 };

UiState Ui;

// Names are UTF-16: the texts are formatted and shown as UTF-16, and every
// string a message takes is one.
int ShowTextBox(UINT buttons, const wchar_t* text, const wchar_t* caption) {
  wchar_t ownCaption[CAPTION_ROOM];
  WidenText(ownCaption, SfxCaption, CAPTION_ROOM);
  return MessageBoxW(Ui.mainWindow, text, caption ? caption : ownCaption, buttons);
}

static int ShowFormatted(UINT buttons, int message, va_list args) {
  wchar_t format[FORMAT_ROOM], text[FORMATTED_ROOM];
  WidenText(format, GetMessageText(message), FORMAT_ROOM);
  wvsprintfW(text, format, args);
  return ShowTextBox(buttons, text, 0);
}

int ShowMessage(UINT buttons, int message, ...) {
  va_list args;
  va_start(args, message);
  int answer = ShowFormatted(buttons, message, args);
  va_end(args);
  return answer;
}

// Both dialogs open in the middle of the screen.
void CentreOnScreen(HWND window) {
  RECT r;
  GetWindowRect(window, &r);
  int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

void EndProcess(int code) {
  // The keys were wiped when the last extraction ended.
  WipeBytes(Settings.password, sizeof Settings.password);
  ExitProcess((UINT)code);
}

void LeaveWithCode(int code) {
  // Nobody armed: the dialog is up between extractions. Jumping back into
  // wWinMain would cross the dialog manager's frames, so the run ends here.
  if (!RecoveryPoint.armed) EndProcess(code);
  JumpToRecoveryPoint(code);
}

void FatalError(const char* text) {
  MessageBoxA(Ui.mainWindow, text, SfxCaption, MB_OK | MB_ICONSTOP);
  LeaveWithCode(ABORT_FAILED);
}

void FatalHeaderCorrupt() { FatalError(HeaderCorruptText); }

void FailWith(int message, ...) {
  va_list args;
  va_start(args, message);
  ShowFormatted(MB_OK | MB_ICONSTOP, message, args);
  LeaveWithCode(ABORT_FAILED);
}

// The code that says where the read came up short follows the text.
void FailReading(const wchar_t* file, int code) {
  wchar_t format[FORMAT_ROOM], text[FORMATTED_ROOM];
  WidenText(format, GetMessageText(MSG_READ_ERROR), FORMAT_ROOM - 6);
  AppendText(format, L" <%d>", FORMAT_ROOM);
  wsprintfW(text, format, file, code);
  ShowTextBox(MB_OK | MB_ICONSTOP, text, 0);
  LeaveWithCode(ABORT_FAILED);
}

bool AskOverwrite(const wchar_t* path) {
  if (Progress.meterShown) RefreshMeter();
  switch (ShowMessage(MB_YESNOCANCEL, MSG_ASK_OVERWRITE, path)) {
    case IDYES:
      return true;
    case IDNO:
      return false;
    default:
      LeaveWithCode(ABORT_CANCELLED);
  }
}

bool AskDiskLabelAgain(u16 number) {
  int answer = ShowMessage(MB_ABORTRETRYIGNORE | MB_ICONQUESTION, MSG_BAD_DISK_LABEL, (int)number);
  if (answer == IDABORT) LeaveWithCode(ABORT_CANCELLED);
  return answer != IDIGNORE;
}

void AskForDisk(u16 number, const wchar_t* volume) {
  int answer = number == 0 ? ShowMessage(MB_OKCANCEL, MSG_INSERT_LAST_DISK, volume)
                           : ShowMessage(MB_OKCANCEL, MSG_INSERT_DISK, (int)number, volume);
  if (answer != IDOK) LeaveWithCode(ABORT_CANCELLED);
}
