// A window hook that the tests put into the program under test, so that the
// states of the main dialog that last only milliseconds (a status text set
// just before the dialog ends, the meter shown for a short extraction) can be
// checked afterwards. It appends one line per event to the file named by the
// variable SFX_UI_TRACE in the program's environment:
//
//   settext <control id> <text>   the text a control of the main dialog took
//   show <control id> <0|1>       a control of the main dialog hidden or shown
//   setpos <control id> <position>  the position the meter is set to (its whole wParam)
//
// Only what the program does to the controls of the main dialog (the dialog
// that holds the meter, 201) is traced; message boxes are not: their texts
// are read from the screen.
//
// A second hook, RefuseWindow, makes the creation of every window fail whose
// title is the text of the variable SFX_UI_REFUSE: a dialog that cannot be
// made, as on a system out of resources.
#include <windows.h>

namespace {

constexpr int kMeterId = 201;
constexpr UINT kMeterSetPos = WM_USER + 2;
constexpr DWORD kLineRoom = 600;

// A child window (GetParent also names the owner of a message box) of the
// dialog that holds the meter.
bool IsMainDialogControl(HWND window) {
  if (!(GetWindowLongA(window, GWL_STYLE) & WS_CHILD)) return false;
  HWND parent = GetParent(window);
  return parent != nullptr && GetDlgItem(parent, kMeterId) != nullptr;
}

void AppendLine(const char* line) {
  char path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("SFX_UI_TRACE", path, sizeof path);
  if (length == 0 || length >= sizeof path) return;
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, lstrlenA(line), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK RefuseWindow(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam)->lpcs;
    char refused[kLineRoom];
    const DWORD length = GetEnvironmentVariableA("SFX_UI_REFUSE", refused, sizeof refused);
    if (length > 0 && length < sizeof refused && create->lpszName != nullptr &&
        !IS_INTRESOURCE(create->lpszName) && lstrcmpA(create->lpszName, refused) == 0)
      return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The texts, read back once the control has taken them (a hook of
// WH_CALLWNDPROCRET): the program gives some in UTF-16 and some in ANSI, which
// the message does not tell. Written in the ANSI code page.
extern "C" __declspec(dllexport) LRESULT CALLBACK TraceWindowText(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION && !InSendMessage()) {
    const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (sent->message == WM_SETTEXT && sent->lParam != 0 && IsMainDialogControl(sent->hwnd)) {
      char text[kLineRoom];
      GetWindowTextA(sent->hwnd, text, sizeof text);
      char line[kLineRoom];
      // %.500s keeps the line in its room.
      wsprintfA(line, "settext %d %.500s\n", GetDlgCtrlID(sent->hwnd), text);
      AppendLine(line);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK TraceWindowMessage(int code, WPARAM wParam,
                                                                     LPARAM lParam) {
  // Messages from the test itself (another thread) are not the program's doing.
  if (code == HC_ACTION && !InSendMessage()) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    char line[kLineRoom];
    line[0] = '\0';
    if (sent->message == WM_SHOWWINDOW && IsMainDialogControl(sent->hwnd)) {
      wsprintfA(line, "show %d %d\n", GetDlgCtrlID(sent->hwnd), sent->wParam ? 1 : 0);
    } else if (sent->message == kMeterSetPos && IsMainDialogControl(sent->hwnd)) {
      wsprintfA(line, "setpos %d %lu\n", GetDlgCtrlID(sent->hwnd), static_cast<unsigned long>(sent->wParam));
    }
    if (line[0] != '\0') AppendLine(line);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
