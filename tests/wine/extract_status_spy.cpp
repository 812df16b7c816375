// A hook library the extraction tests load into the self-extractor: it writes
// down every text given to a window of the program (WM_SETTEXT), so that a
// test can read the status line even after the program has ended.
//
// The test makes a named shared memory block, "sfx_extract_spy_<process id>",
// and hooks the program's thread with ExtractSpyCallWndRet; inside the
// program each text is appended there as "<control id>\x1f<text>\x1e".
#include <windows.h>

#include "extract_status_spy.h"

namespace {

void Append(HANDLE mapping, const char* record, DWORD length) {
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, kSpyBlockSize));
  if (view == nullptr) return;
  auto* used = reinterpret_cast<DWORD*>(view);
  if (*used + length <= kSpyBlockSize - sizeof(DWORD)) {
    CopyMemory(view + sizeof(DWORD) + *used, record, length);
    *used += length;
  }
  UnmapViewOfFile(view);
}

void Record(HWND window) {
  char name[64];
  wsprintfA(name, kSpyBlockNameFormat, GetCurrentProcessId());
  HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (mapping == nullptr) return;
  char record[kSpyTextRoom + 16];
  int length = wsprintfA(record, "%d\x1f", GetDlgCtrlID(window));
  length += GetWindowTextA(window, record + length, kSpyTextRoom);
  record[length++] = '\x1e';
  Append(mapping, record, static_cast<DWORD>(length));
  CloseHandle(mapping);
}

}  // namespace

// After the window has taken the text, so that what is read is what it shows.
extern "C" __declspec(dllexport) LRESULT CALLBACK ExtractSpyCallWndRet(int code, WPARAM wParam,
                                                                       LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && message->message == WM_SETTEXT) Record(message->hwnd);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
