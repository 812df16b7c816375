// Keeps the window alive while an extraction runs on the dialog's own thread,
// and turns a click or key press on the dialog into the abort question.
#include <windows.h>

#include "resources/messages.h"
#include "startup/startup.h"
#include "ui/ui.h"

static bool IsUserInput(const MSG& msg) {
  switch (msg.message) {
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      return true;
    case WM_CHAR:
      return (msg.lParam & 0x80000000) != 0;
  }
  return false;
}

bool PollUserAbort() {
  HWND dialog = (HWND)MainWindow;
  MSG msg;
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor((HCURSOR)WaitCursor);
        continue;
      case WM_CHAR:
        if (!IsUserInput(msg)) continue;
        break;
      default:
        if (!IsUserInput(msg)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
          continue;
        }
    }
    if (msg.hwnd == dialog || GetParent(msg.hwnd) == dialog)
      return MessageBoxA(dialog, GetMessageText(MSG_ASK_ABORT), SfxCaption,
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }
  return false;
}
