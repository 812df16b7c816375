// A hook library that the decryption tests load into the program under test:
// after every WM_SETTEXT to the control with the id in CRYPT_TEXT_LOG_ID it
// appends the control's text and a line feed to the file CRYPT_TEXT_LOG.
// It runs in the program's own thread while the message is handled, so even
// the last text before the program destroys its window is written.
#include <windows.h>

#include <cstdlib>

extern "C" __declspec(dllexport) LRESULT CALLBACK RecordControlText(int code, WPARAM wParam,
                                                                    LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  char path[MAX_PATH];
  char id[16];
  if (code == HC_ACTION && call->message == WM_SETTEXT &&
      GetEnvironmentVariableA("CRYPT_TEXT_LOG", path, sizeof path) - 1 < sizeof path - 1 &&
      GetEnvironmentVariableA("CRYPT_TEXT_LOG_ID", id, sizeof id) - 1 < sizeof id - 1 &&
      GetDlgCtrlID(call->hwnd) == std::atoi(id)) {
    char text[1024];
    int length = GetWindowTextA(call->hwnd, text, sizeof text - 1);
    text[length++] = '\n';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
      CloseHandle(file);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
