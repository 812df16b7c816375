// The password prompt. The password is a secret: its memory is wiped before
// it is freed, and it is never shown or written anywhere.
#include <windows.h>

#include "crypt/crypt.h"
#include "crypt/password.h"
#include "resources/messages.h"
#include "startup/startup.h"
#include "ui/ui.h"

// Shows the password box from a template unpacked at run time and keeps what was typed in a global
// block that Password points to. OK stores the text and closes the box with 1, Cancel closes it
// with 0, and each new password replaces the last. ForgetPassword wipes and frees the block.
enum { CTL_PASSWORD = 402, PASSWORD_READ = PASSWORD_MAX + 1 };

// Only the text is wiped, since the NUL after it is already zero. GlobalHandle gets the block's
// handle back from the pointer TakePassword stored, and setting Password to 0 makes a second call
// return at once.
void ForgetPassword() {
  if (!Password) return;
  WipeBytes(Password, TextLength(Password));
  HGLOBAL handle = GlobalHandle(Password);
  GlobalUnlock(handle);
  GlobalFree(handle);
  Password = 0;
}

static void TakePassword(HWND dialog) {
  char typed[PASSWORD_READ + 1];
  // The buffer holds 256 chars and the call is given 255, so at most 254 characters (PASSWORD_MAX)
  // come back, with their NUL.
  UINT n = GetDlgItemTextA(dialog, CTL_PASSWORD, typed, PASSWORD_READ);
  // An empty field leaves the box open.
  if (n == 0) return;
  ForgetPassword();
  // One byte more than the text, zero-filled, so copying n bytes leaves it NUL-terminated.
  HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, n + 1);
  char* block = handle ? (char*)GlobalLock(handle) : 0;
  if (block) {
    CopyBytes(block, typed, n);
    Password = block;
  }
  // The typed copy is wiped either way; if no block could be had, the box stays open and Password
  // stays 0.
  WipeBytes(typed, sizeof typed);
  if (block) EndDialog(dialog, 1);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_SETFONT: {
      HWND edit = GetDlgItem(dialog, CTL_PASSWORD);
      if (UseCodePageFont && CodePageFont && edit) SendMessageA(edit, WM_SETFONT, (WPARAM)CodePageFont, TRUE);
      return FALSE;
    }
    case WM_INITDIALOG: {
      if (UseCodePageFont && CodePageFont) SendMessageA(dialog, WM_SETFONT, (WPARAM)CodePageFont, TRUE);
      CentreOnScreen(dialog);
      return TRUE;
    }
    case WM_COMMAND:
      if (wParam == IDOK) TakePassword(dialog);
      if (wParam == IDCANCEL) EndDialog(dialog, 0);
      return FALSE;
  }
  return FALSE;
}

unsigned char AskPassword(HWND owner) {
  // With nothing encrypted there is nothing to ask, and the run goes on.
  if (!EntryEncrypted) return 1;
  u8* area = (u8*)AllocLocal(PASSWORD_TEMPLATE_AREA);
  if (!area) FatalError("no memory for resources");
  UnpackPasswordTemplate(area);
  INT_PTR result = 0;
  HGLOBAL handle = GlobalAlloc(GHND, PASSWORD_TEMPLATE_AREA);
  void* block = handle ? GlobalLock(handle) : 0;
  if (block) {
    CopyBytes(block, area, PASSWORD_TEMPLATE_AREA);
    result = DialogBoxIndirectParamA((HINSTANCE)ModuleInstance, (LPCDLGTEMPLATEA)block, owner,
                                     PasswordDialogProc, 0);
    GlobalUnlock(handle);
  }
  if (handle) GlobalFree(handle);
  FreeLocal(area);
  // -1, a dialog that could not be made, is no OK: the unzip does not start.
  return result == 1;
}
