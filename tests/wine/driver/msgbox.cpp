// Reading and answering message boxes.
#include "driver.h"

#include <algorithm>
#include <ostream>

#include <gtest/gtest.h>

namespace driver {

const char* IconName(Icon icon) {
  switch (icon) {
    case Icon::None: return "none";
    case Icon::Error: return "error";
    case Icon::Question: return "question";
    case Icon::Warning: return "warning";
    case Icon::Information: return "information";
    case Icon::Unknown: break;
  }
  return "unknown";
}

// googletest looks up these PrintTo overloads by argument-dependent lookup, so failed expectations
// print an Icon as its name and a Button as {id, "text"}.
void PrintTo(Icon icon, std::ostream* out) { *out << IconName(icon); }

void PrintTo(const Button& button, std::ostream* out) {
  *out << "{" << button.id << ", \"" << button.text << "\"}";
}

// The message text control has id 0xFFFF on Windows and under Wine.
constexpr int kMessageTextId = 0xFFFF;

// Both tests must hold: a dialog of class #32770 without a child of id 0xFFFF, such as the
// program's own dialog, is not treated as a message box.
bool IsMessageBox(HWND window) {
  return ClassName(window) == "#32770" && GetDlgItem(window, kMessageTextId) != nullptr;
}

// Boxes are taken in the topmost-first order of VisibleWindows, so the first box in that order
// wins. The process ending stops the wait at once rather than letting it run to the timeout.
HWND WaitForMessageBox(const Process& process, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  std::vector<HWND> windows;
  do {
    windows = VisibleWindows(process);
    for (HWND window : windows) {
      if (IsMessageBox(window)) return window;
    }
    if (!IsRunning(process)) {
      ADD_FAILURE() << "the process ended while waiting for a message box";
      return nullptr;
    }
    Sleep(kPollMs);
  } while (GetTickCount() - start <= timeoutMs);
  // The list comes from the last poll, giving text such as: windows: "Setup" (#32770).
  std::string seen;
  for (HWND window : windows) seen += " \"" + WindowText(window) + "\" (" + ClassName(window) + ")";
  ADD_FAILURE() << "no message box after " << timeoutMs << " ms; windows:"
                << (seen.empty() ? " none" : seen);
  return nullptr;
}

// The second phase has its own full timeout, so the total wait can reach twice timeoutMs.
HWND WaitForFilledMessageBox(const Process& process, DWORD timeoutMs) {
  HWND box = WaitForMessageBox(process, timeoutMs);
  if (box == nullptr) return nullptr;
  const DWORD start = GetTickCount();
  for (;;) {
    HWND text = GetDlgItem(box, kMessageTextId);
    // FindWindowExA returns only the first direct child of class Button. The box counts as filled
    // once that button is visible and the text control holds at least one character.
    HWND button = FindWindowExA(box, nullptr, "Button", nullptr);
    if (text != nullptr && GetWindowTextLengthA(text) > 0 && button != nullptr && IsWindowVisible(button))
      return box;
    if (GetTickCount() - start > timeoutMs) break;
    Sleep(kPollMs);
  }
  ADD_FAILURE() << "the message box \"" << WindowText(box) << "\" was never filled in";
  // Unlike WaitForMessageBox, the box is returned even after the failure, so the caller can still
  // read what it shows.
  return box;
}

namespace {

// A named CALLBACK: on i686 a lambda would not have the system's calling
// convention.
BOOL CALLBACK CollectChild(HWND child, LPARAM param) {
  // param carries the address of the caller's vector. Returning TRUE lets the enumeration go on to
  // the last child.
  reinterpret_cast<std::vector<HWND>*>(param)->push_back(child);
  return TRUE;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
  return children;
}

bool IsPushButton(HWND window) {
  // Masking with BS_TYPEMASK leaves out check boxes and radio buttons, which share the Button
  // class with push buttons.
  const LONG type = GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK;
  return ClassName(window) == "Button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// Buttons are ordered by the left edge of their screen rectangle; stable_sort keeps enumeration
// order for equal edges. For example, Cancel (id 2) at x=300 and OK (id 1) at x=200 come back as
// {1, OK}, {2, Cancel}.
std::vector<Button> VisibleButtons(HWND box, int* defaultButton) {
  std::vector<std::pair<LONG, Button>> placed;
  *defaultButton = 0;
  for (HWND child : Children(box)) {
    if (!IsPushButton(child) || !IsWindowVisible(child)) continue;
    const int id = GetDlgCtrlID(child);
    placed.push_back({WindowRect(child).left, Button{id, ControlText(box, id)}});
    // If several buttons carry BS_DEFPUSHBUTTON, the last one enumerated gives the default.
    if ((GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) *defaultButton = id;
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Button> buttons;
  for (const auto& entry : placed) buttons.push_back(entry.second);
  // Only when no button has the default style is the dialog asked. A high word of DC_HASDEFID
  // marks the low word as a valid id.
  if (*defaultButton == 0) {
    const LRESULT defId = SendMessageA(box, DM_GETDEFID, 0, 0);
    if (HIWORD(defId) == DC_HASDEFID) *defaultButton = LOWORD(defId);
  }
  return buttons;
}

HWND IconControl(HWND box) {
  for (HWND child : Children(box)) {
    if (ClassName(child) == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
      return child;
  }
  return nullptr;
}

// 32-bit pixels of a w x h area, top row first.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<DWORD> data;
};

template <typename Paint>
Pixels Capture(int width, int height, Paint paint) {
  Pixels pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  // A negative height makes the DIB top-down, so the rows come out top row first, as Pixels
  // promises.
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // When the DIB cannot be made, an empty Pixels is returned. DifferentPixels never reports 0 for
  // it, so no icon matches.
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    paint(memory, screen);
    // GDI may batch drawing calls; flushing ensures the bits are complete before they are copied.
    GdiFlush();
    const auto* first = static_cast<const DWORD*>(bits);
    pixels.width = width;
    pixels.height = height;
    pixels.data.assign(first, first + width * height);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

Pixels ScreenPixels(const RECT& rect) {
  // This copies whatever is on screen at those coordinates, so a window lying over the icon makes
  // the comparison fail.
  return Capture(rect.right - rect.left, rect.bottom - rect.top, [&rect](HDC memory, HDC screen) {
    BitBlt(memory, 0, 0, rect.right - rect.left, rect.bottom - rect.top, screen, rect.left,
           rect.top, SRCCOPY);
  });
}

// A system icon as a static control of a dialog paints it: on the dialog's
// face colour at the top left corner.
Pixels SystemIconPixels(LPCSTR iconId, int width, int height) {
  return Capture(width, height, [=](HDC memory, HDC) {
    RECT all = {0, 0, width, height};
    FillRect(memory, &all, GetSysColorBrush(COLOR_3DFACE));
    DrawIconEx(memory, 0, 0, LoadIconA(nullptr, iconId), 0, 0, 0, nullptr, DI_NORMAL);
  });
}

size_t DifferentPixels(const Pixels& a, const Pixels& b) {
  // SIZE_MAX for mismatched or empty captures means they can never count as equal. Only the low 24
  // colour bits are compared, ignoring the top byte of each pixel.
  if (a.data.size() != b.data.size() || a.data.empty()) return SIZE_MAX;
  size_t count = 0;
  for (size_t i = 0; i < a.data.size(); ++i) count += (a.data[i] & 0xFFFFFF) != (b.data[i] & 0xFFFFFF);
  return count;
}

Icon MatchSystemIcon(const Pixels& shown) {
  static const struct {
    LPCSTR id;
    Icon icon;
  } kSystemIcons[] = {{IDI_HAND, Icon::Error},
                      {IDI_QUESTION, Icon::Question},
                      {IDI_EXCLAMATION, Icon::Warning},
                      {IDI_ASTERISK, Icon::Information}};
  for (const auto& candidate : kSystemIcons) {
    // Each reference is drawn at the shown control's size. A match must be exact, with 0 differing
    // pixels, and the first candidate in table order that matches wins.
    if (DifferentPixels(shown, SystemIconPixels(candidate.id, shown.width, shown.height)) == 0)
      return candidate.icon;
  }
  return Icon::Unknown;
}

}  // namespace

// No icon: the icon control is missing, hidden, or holds no icon. Otherwise
// the screen is compared until it shows one of the system icons exactly; a
// freshly shown box may not be painted yet, so this retries for a while.
Icon ReadIcon(HWND box) {
  HWND control = IconControl(box);
  if (control == nullptr || !IsWindowVisible(control)) return Icon::None;
  DWORD_PTR handle = 0;
  // A box that does not answer within 5 s yields Unknown, not None.
  if (!SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000, &handle))
    return Icon::Unknown;
  if (handle == 0) return Icon::None;
  const DWORD start = GetTickCount();
  do {
    // WindowRect is in screen coordinates, which is what ScreenPixels copies from.
    const Icon icon = MatchSystemIcon(ScreenPixels(WindowRect(control)));
    if (icon != Icon::Unknown) return icon;
    Sleep(kPollMs);
  } while (GetTickCount() - start < 3000);
  return Icon::Unknown;
}

MessageBoxInfo ReadMessageBox(HWND box) {
  MessageBoxInfo info;
  info.caption = WindowText(box);
  info.text = ControlText(box, kMessageTextId);
  // Reading the icon can take about 3 s while the box is still unpainted.
  info.icon = ReadIcon(box);
  info.buttons = VisibleButtons(box, &info.defaultButton);
  info.owner = Owner(box);
  return info;
}

std::vector<MessageBoxInfo> DismissBoxesUntilExit(Process& process, ExitResult& result,
                                                  DWORD timeoutMs) {
  std::vector<MessageBoxInfo> seen;
  // Handles already pressed are skipped, so a box that is still closing is neither read nor
  // answered twice.
  std::vector<HWND> answered;
  const DWORD start = GetTickCount();
  while (IsRunning(process) && GetTickCount() - start < timeoutMs) {
    for (HWND window : VisibleWindows(process)) {
      if (!IsMessageBox(window) ||
          std::find(answered.begin(), answered.end(), window) != answered.end())
        continue;
      MessageBoxInfo info = ReadMessageBox(window);
      // The button chosen is the default id, else the leftmost visible button, else IDOK when no
      // button is visible.
      const int button = info.defaultButton != 0 ? info.defaultButton
                         : info.buttons.empty()  ? IDOK
                                                 : info.buttons.front().id;
      seen.push_back(std::move(info));
      answered.push_back(window);
      PressButton(window, button);
    }
    Sleep(kPollMs);
  }
  const DWORD spent = GetTickCount() - start;
  // The remaining time goes to WaitForExit: with timeoutMs 60000 and 45000 spent it waits 15000.
  // Once the time is used up it gets 0, so a process still running is killed and reported.
  result = WaitForExit(process, spent < timeoutMs ? timeoutMs - spent : 0);
  return seen;
}

}  // namespace driver
