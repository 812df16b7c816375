// Reading dialog controls and sending the input a user would give.
#include "driver.h"

#include <gtest/gtest.h>

namespace driver {

// Messages to another process are sent with a timeout, so that a hung
// program fails the test instead of stalling it.
constexpr UINT kSendTimeoutMs = 10000;

static LRESULT SendWithTimeout(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                           &result)) {
    if (!IsWindow(window)) {
      ADD_FAILURE() << "message " << message << ": the window closed before it could be read";
    } else {
      ADD_FAILURE() << "message " << message << " to window \"" << WindowText(window)
                    << "\" got no answer";
    }
    return 0;
  }
  return static_cast<LRESULT>(result);
}

HWND Control(HWND dialog, int id) { return GetDlgItem(dialog, id); }

bool HasControl(HWND dialog, int id) { return Control(dialog, id) != nullptr; }

static HWND ExistingControl(HWND dialog, int id) {
  HWND control = Control(dialog, id);
  if (control == nullptr) ADD_FAILURE() << "no control " << id << " in \"" << WindowText(dialog) << "\"";
  return control;
}

// WM_GETTEXT reaches the control itself: the text an edit control holds is
// not the one the system keeps for the window.
std::string ControlText(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  if (control == nullptr) return "";
  // Across processes Wine counts the length in characters, not bytes: room
  // for two bytes a character keeps double-byte texts whole.
  const LRESULT length = SendWithTimeout(control, WM_GETTEXTLENGTH, 0, 0);
  std::string text(2 * length + 1, '\0');
  const LRESULT copied = SendWithTimeout(control, WM_GETTEXT, text.size(),
                                         reinterpret_cast<LPARAM>(&text[0]));
  text.resize(copied);
  return text;
}

void SetControlText(HWND dialog, int id, const std::string& text) {
  HWND control = ExistingControl(dialog, id);
  if (control != nullptr) SendWithTimeout(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool IsControlVisible(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  return control != nullptr && IsWindowVisible(control);
}

bool IsControlEnabled(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  return control != nullptr && IsWindowEnabled(control);
}

int CheckState(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  return control == nullptr ? -1 : static_cast<int>(SendWithTimeout(control, BM_GETCHECK, 0, 0));
}

RECT ControlRect(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  return control == nullptr ? RECT{} : WindowRect(control);
}

void PressButton(HWND dialog, int id) {
  HWND button = ExistingControl(dialog, id);
  if (button == nullptr || !IsWindowEnabled(button)) return;
  PostMessageA(button, BM_CLICK, 0, 0);
  // Every button of a message box closes it. Waiting for that here means
  // that the next look for a box cannot find this one on its way out.
  if (IsMessageBox(dialog)) WaitUntilGone(dialog);
}

void PostCommand(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(Control(dialog, id)));
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) && info.hwndFocus != nullptr)
    return info.hwndFocus;
  return window;
}

void PostKey(HWND target, UINT virtualKey) {
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC)) << 16;
  PostMessageA(target, WM_KEYDOWN, virtualKey, scan | 1);
  PostMessageA(target, WM_KEYUP, virtualKey, scan | 1 | (1u << 30) | (1u << 31));
}

void TypeText(HWND target, const std::string& text) {
  for (unsigned char c : text) PostMessageA(target, WM_CHAR, c, 1);
}

void PostClick(HWND target, int x, int y) {
  const LPARAM at = MAKELPARAM(x, y);
  PostMessageA(target, WM_MOUSEMOVE, 0, at);
  PostMessageA(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageA(target, WM_LBUTTONUP, 0, at);
}

void ClickControl(HWND dialog, int id) {
  HWND control = ExistingControl(dialog, id);
  if (control == nullptr) return;
  RECT client = {};
  GetClientRect(control, &client);
  PostClick(control, client.right / 2, client.bottom / 2);
}

}  // namespace driver
