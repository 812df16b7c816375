// Finding the top-level windows of a program under test.
#include "driver.h"

#include <gtest/gtest.h>

namespace driver {

std::string WindowText(HWND window) {
  // Room for two bytes a character: the length may count characters.
  const int room = 2 * GetWindowTextLengthA(window) + 1;
  std::string text(room, '\0');
  // GetWindowTextA returns the number of characters copied, so the resize trims the spare room and
  // the terminator.
  text.resize(GetWindowTextA(window, &text[0], room));
  return text;
}

std::string ClassName(HWND window) {
  char name[256];
  const int length = GetClassNameA(window, name, sizeof name);
  // A failed call returns 0, which gives an empty name.
  return std::string(name, length > 0 ? length : 0);
}

RECT WindowRect(HWND window) {
  RECT rect = {};
  GetWindowRect(window, &rect);
  return rect;
}

HWND Owner(HWND window) { return GetWindow(window, GW_OWNER); }

namespace {

// Carries the wanted process id into the enumeration callback through its LPARAM and gathers the
// matches there.
struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

// Keeps a window only if its process matches and it is visible; returning TRUE lets EnumWindows go
// on through every top-level window.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

std::string Describe(const std::vector<HWND>& windows) {
  if (windows.empty()) return "no visible window";
  std::string text;
  for (HWND window : windows) {
    if (!text.empty()) text += ", ";
    text += "\"" + WindowText(window) + "\" (" + ClassName(window) + ")";
  }
  return text;
}

}  // namespace

std::vector<HWND> VisibleWindows(const Process& process) {
  Search search = {process.id, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// An empty caption or class name matches any window. The windows are searched before the time and
// the process are checked, so a window present in the last poll is still returned; on timeout the
// failure names the windows of that last poll.
HWND WaitForWindow(const Process& process, const std::string& caption,
                   const std::string& className, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  std::vector<HWND> windows;
  for (;;) {
    windows = VisibleWindows(process);
    for (HWND window : windows) {
      if ((caption.empty() || WindowText(window) == caption) &&
          (className.empty() || ClassName(window) == className)) {
        return window;
      }
    }
    // Unsigned subtraction keeps the elapsed time right across a wrap of the tick count.
    if (GetTickCount() - start > timeoutMs) break;
    if (!IsRunning(process)) {
      ADD_FAILURE() << "the process ended while waiting for window \"" << caption << "\" ("
                    << className << ")";
      return nullptr;
    }
    Sleep(kPollMs);
  }
  ADD_FAILURE() << "no window \"" << caption << "\" (" << className << ") after " << timeoutMs
                << " ms; there was " << Describe(windows);
  return nullptr;
}

// A window counts as gone once it is destroyed or merely hidden; an already gone window returns
// true at once.
bool WaitUntilGone(HWND window, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  while (IsWindow(window) && IsWindowVisible(window)) {
    if (GetTickCount() - start > timeoutMs) {
      ADD_FAILURE() << "window \"" << WindowText(window) << "\" still there after " << timeoutMs
                    << " ms";
      return false;
    }
    Sleep(kPollMs);
  }
  return true;
}

}  // namespace driver
