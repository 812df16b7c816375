// ui: the abort poll. Keeps the window alive while an extraction runs on
// the dialog's own thread, and turns a click or key press on the dialog, or
// a request to close it, into the abort question. Includes ui/ (and what it
// includes).
#include "ui/ui_int.h"

// Under Wine even an empty PeekMessage costs several round trips to the
// wineserver, so the queue is drained by the clock rather than per block;
// input still gets its answer well within a tenth of a second.
enum { POLL_INTERVAL_MS = 30 };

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

// The question stands over the state the extraction stopped at.
static bool AskAbort() {
  Progress.closeRequested = false;
  ShowProgressNow();
  return ShowMessage(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, MSG_ASK_ABORT) == IDYES;
}

bool PollUserAbort() {
  if (GetTickCount() - Progress.lastPollTick < POLL_INTERVAL_MS) return false;
  HWND dialog = Ui.mainWindow;
  MSG msg;
  Progress.lastPollTick = GetTickCount();
  while (PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(Ui.waitCursor);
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
    if (msg.hwnd == dialog || GetParent(msg.hwnd) == dialog) return AskAbort();
  }
  // Alt+F4, the system menu or another program closing the dialog arrive as
  // its Cancel command, which during an extraction only takes note of them.
  return Progress.closeRequested && AskAbort();
}
