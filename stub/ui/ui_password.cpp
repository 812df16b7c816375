// ui: the password prompt. The password is a secret: it is kept only in the
// run's settings, wiped when a new one is typed and when the process ends,
// and never shown or written anywhere. Includes ui/ (and what it includes).
#include "ui/ui_int.h"

enum { PASSWORD_READ = PASSWORD_MAX + 1 };

// A password is taken only when something was typed: OK on an empty field
// keeps the prompt up.
static void TakePassword(HWND dialog) {
  char typed[PASSWORD_READ + 1];
  UINT n = GetDlgItemTextA(dialog, CTL_PASSWORD, typed, PASSWORD_READ);
  if (n == 0) return;
  WipeBytes(Settings.password, sizeof Settings.password);
  CopyBytes(Settings.password, typed, n);
  WipeBytes(typed, sizeof typed);
  EndDialog(dialog, 1);
}

// PasswordDialogProc
//   WM_SETFONT     gives the field the code-page font
//   WM_INITDIALOG  the code-page font, centred on the screen
//   WM_COMMAND     OK takes the password; Cancel ends the prompt with 0
// Returns TRUE for WM_INITDIALOG (the default focus) and for the commands it
// handled, FALSE for the rest.
static INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_SETFONT: {
      HWND edit = GetDlgItem(dialog, CTL_PASSWORD);
      if (Ui.codePageFont && edit) SendMessageA(edit, WM_SETFONT, (WPARAM)Ui.codePageFont, TRUE);
      return FALSE;
    }
    case WM_INITDIALOG:
      if (Ui.codePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)Ui.codePageFont, TRUE);
      CentreOnScreen(dialog);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          TakePassword(dialog);
          return TRUE;
        case IDCANCEL:
          EndDialog(dialog, 0);
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

bool AskPassword(HWND owner) {
  if (!Entry.encrypted) return true;
  void* block = GlobalAlloc(GPTR, PASSWORD_TEMPLATE_SIZE);
  if (!block) FailWith(MSG_NO_MEMORY);
  if (!UnpackPasswordTemplate((u8*)block)) FatalHeaderCorrupt();
  INT_PTR result = DialogBoxIndirectParamA(Ui.instance, (LPCDLGTEMPLATEA)block, owner, PasswordDialogProc, 0);
  GlobalFree(block);
  // -1, a dialog that could not be made, is no OK: the unzip does not start.
  return result == 1;
}
