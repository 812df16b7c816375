// Window driver for the Windows-side tests: starts a program under test,
// finds its windows, reads message boxes and dialogs the way a user sees them,
// and presses buttons and keys. Runs inside Wine next to the program.
//
// Waits poll with short sleeps; their timeouts are generous because the first
// window of a process can take many seconds under Wine. A wait that runs out,
// and a process that has to be killed, are reported as test failures.
#pragma once

#include <windows.h>

#include <iosfwd>
#include <string>
#include <vector>

namespace driver {

constexpr DWORD kPollMs = 50;
constexpr DWORD kWindowTimeoutMs = 30000;
constexpr DWORD kExitTimeoutMs = 60000;

// ---- Paths ---------------------------------------------------------------

// "/a/b" on the Linux side as Wine sees it: "Z:\a\b".
std::string WindowsPath(const std::string& unixPath);
// A file made by a build-time fixture: FixturePath("zips/small.zip").
std::string FixturePath(const std::string& relative);
// An empty folder for one test inside the build tree (removed and made anew).
std::string FreshFolder(const std::string& name);
// Built programs: the x86_64 stub, the builder (empty if not built), the
// driver's own test application.
std::string StubExe();
std::string MksfxExe();
std::string TestAppExe();

// ---- Processes -----------------------------------------------------------

// A started program. Move-only; a process still running when its Process is
// destroyed is killed, so a failing test leaves nothing behind.
struct Process {
  HANDLE handle = nullptr;
  DWORD id = 0;
  DWORD threadId = 0;

  Process() = default;
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();
};

struct StartOptions {
  std::string workDir;               // empty: the driver's own
  std::vector<std::string> env;      // "NAME=value" added or replacing
  HANDLE output = nullptr;           // stdout and stderr of a console program
};

// Runs `"program" arguments`. False (and a test failure) if it cannot start.
bool Start(Process& process, const std::string& program,
           const std::string& arguments, const StartOptions& options = {});

bool IsRunning(const Process& process);

// The self-extractor's exit codes.
constexpr DWORD kExitDone = 0;       // a full unzip, "-info", the archive manager started
constexpr DWORD kExitCancelled = 1;  // the user stopped before everything was unzipped
constexpr DWORD kExitFailed = 2;     // an error, at start-up or while unzipping

struct ExitResult {
  bool ended = false;  // false: timed out and was killed
  DWORD code = 0;
};

// Waits for the end; on timeout kills the process and reports a failure.
ExitResult WaitForExit(Process& process, DWORD timeoutMs = kExitTimeoutMs);

struct ConsoleResult {
  bool ended = false;
  DWORD code = 0;
  std::string output;  // stdout and stderr together
};

// Runs a console program to its end and collects its output.
ConsoleResult RunConsole(const std::string& program, const std::string& arguments,
                         StartOptions options = {}, DWORD timeoutMs = kExitTimeoutMs);

// ---- Windows -------------------------------------------------------------

std::string WindowText(HWND window);
std::string ClassName(HWND window);
RECT WindowRect(HWND window);  // screen coordinates
HWND Owner(HWND window);       // GW_OWNER

// The visible top-level windows of the process, topmost first.
std::vector<HWND> VisibleWindows(const Process& process);

// Waits for a visible top-level window of the process; an empty caption or
// class matches any. Null (and a test failure naming the windows that were
// there) on timeout.
HWND WaitForWindow(const Process& process, const std::string& caption,
                   const std::string& className = "", DWORD timeoutMs = kWindowTimeoutMs);

// Waits until the window no longer exists or is hidden.
bool WaitUntilGone(HWND window, DWORD timeoutMs = kWindowTimeoutMs);

// ---- Message boxes -------------------------------------------------------

enum class Icon { None, Error, Question, Warning, Information, Unknown };
const char* IconName(Icon icon);
void PrintTo(Icon icon, std::ostream* out);

struct Button {
  int id;
  std::string text;
  bool operator==(const Button& other) const { return id == other.id && text == other.text; }
};
void PrintTo(const Button& button, std::ostream* out);

struct MessageBoxInfo {
  std::string caption;
  std::string text;
  Icon icon = Icon::Unknown;
  std::vector<Button> buttons;  // visible buttons, left to right
  int defaultButton = 0;        // id, 0 when none
  HWND owner = nullptr;
};

// A dialog of class #32770 with the message text control: a message box.
bool IsMessageBox(HWND window);
// Waits for a message box of the process; other dialogs are passed over.
HWND WaitForMessageBox(const Process& process, DWORD timeoutMs = kWindowTimeoutMs);
// The same once the box is filled in: its text set and its buttons shown (a
// box found while it is being built has neither). Each wait has the timeout.
HWND WaitForFilledMessageBox(const Process& process, DWORD timeoutMs = kWindowTimeoutMs);
MessageBoxInfo ReadMessageBox(HWND box);
// The icon is told by comparing the pixels on screen with the system icons
// drawn here: under Wine an icon handle means nothing in another process.
Icon ReadIcon(HWND box);

// Dismisses every message box that appears (with its default button, else the
// first) until the process ends; returns the boxes seen, in order.
std::vector<MessageBoxInfo> DismissBoxesUntilExit(Process& process, ExitResult& result,
                                                  DWORD timeoutMs = kExitTimeoutMs);

// ---- Dialog controls and input -------------------------------------------

HWND Control(HWND dialog, int id);  // null if absent
bool HasControl(HWND dialog, int id);
std::string ControlText(HWND dialog, int id);
void SetControlText(HWND dialog, int id, const std::string& text);
bool IsControlVisible(HWND dialog, int id);
bool IsControlEnabled(HWND dialog, int id);
int CheckState(HWND dialog, int id);  // BST_UNCHECKED, BST_CHECKED, ...
RECT ControlRect(HWND dialog, int id);  // screen coordinates

// Clicks a button as the user would (BM_CLICK, posted): nothing happens when
// it is disabled. A missing button is a test failure. On a message box it
// returns when the box is gone (a failure if it stays).
void PressButton(HWND dialog, int id);
// Posts WM_COMMAND with the id and BN_CLICKED, as a click on an enabled button.
void PostCommand(HWND dialog, int id);

// The window that has the keyboard focus in the window's thread, or the
// window itself when none.
HWND FocusedWindow(HWND window);
// Key down and up posted to the target (a dialog's modal loop turns Enter and
// Escape on any of its windows into its commands).
void PostKey(HWND target, UINT virtualKey);
void TypeText(HWND target, const std::string& text);  // WM_CHAR per byte
// Left click at client coordinates of the target.
void PostClick(HWND target, int x, int y);
void ClickControl(HWND dialog, int id);  // at the control's centre

}  // namespace driver
