// Helpers for the tests of the main dialog, the meter and the abort question:
// self-extractors built with mksfx under Wine, the main dialog found and read,
// a trace of the dialog's short-lived states, and pixels read off the screen.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver.h"

namespace ui {

constexpr char kCaption[] = "Tolvar Self-Extractor";

// Control ids of the main dialog.
enum : int {
  kUnzip = IDOK,
  kClose = IDCANCEL,
  kDescription = 101,
  kOverwrite = 102,
  kHelp = 104,
  kFolder = 106,
  kStatus = 109,
  kAbout = 112,
  kRunManager = 113,
  kBrowse = 115,
  kMeter = 201,
};

// The meter's private messages.
enum : UINT {
  kMeterSetRange = WM_USER,
  kMeterGetRange = WM_USER + 1,
  kMeterSetPos = WM_USER + 2,
  kMeterGetPos = WM_USER + 3,
};

// ---- Files ---------------------------------------------------------------

std::string ReadBytes(const std::string& path);  // empty when missing
bool WriteBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
unsigned long long FileSize(const std::string& path);  // 0 when missing
bool FolderExists(const std::string& path);
// Every file under the folder, relative, "\"-separated, sorted.
std::vector<std::string> FilesUnder(const std::string& folder);

// A ZIP archive of one stored file.
std::string StoredZip(const std::string& name, const std::string& data);

// ---- Self-extractors -----------------------------------------------------

// Builds `exe` from `zip` with mksfx under Wine; the options go before the
// archive. A refusal is a test failure that names mksfx's output.
bool BuildSfx(const std::string& zip, const std::string& exe, const std::string& options = "");
// A field of `mksfx --dump`: DumpedNumber(exe, "eocdOffset").
std::uint32_t DumpedNumber(const std::string& exe, const std::string& field);

// A long extraction: a self-extractor of one file, long.txt, of kLongSize
// bytes of numbered lines, made at test time (the data is kept in the scratch
// folder for later runs, the program is built anew by each test program). It
// takes seconds to unzip even with a fast decoder, so that a test's steps all
// happen while it runs. Empty when it could not be made.
constexpr unsigned long long kLongSize = 512ull << 20;
const std::string& LongSfx();
// How much of long.txt the file holds: its size when it is a prefix of it,
// or -1 when it differs (or is missing, or is longer).
long long LongPrefixSize(const std::string& path);

// The main dialog of the program: the visible dialog that holds the meter.
HWND WaitForMainDialog(const driver::Process& process, DWORD timeoutMs = driver::kWindowTimeoutMs);
// The visible dialog with that caption (the password prompt, say).
HWND WaitForDialog(const driver::Process& process, const std::string& caption);

// A started self-extractor with its main dialog up and, when asked for, the
// trace of its dialog (see ui_trace_hook.cpp).
struct Session {
  driver::Process process;
  HWND dialog = nullptr;
  std::string traceFile;  // empty: not traced

  std::vector<std::string> Trace() const;  // the lines written so far
};

struct SessionOptions {
  std::string arguments;
  std::vector<std::string> env;  // added to the program's environment
  std::string workDir;
  bool trace = false;
  std::string refusedTitle;  // windows of this title cannot be made
};

// Starts `exe` and waits for its main dialog; false (with a test failure)
// when it does not come.
bool Open(Session& session, const std::string& exe, const SessionOptions& options = {});

// Waits for a message box, reads it, answers it with `button` and waits until
// it has gone. An empty box (caption "") is returned when none came.
driver::MessageBoxInfo AnswerBox(const driver::Process& process, int button);

// Sends a message to a window of the program with a timeout.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

LONG ButtonType(HWND dialog, int id);  // BS_PUSHBUTTON, BS_DEFPUSHBUTTON, ...

// Polls until the condition holds; false when it still fails after the time.
template <typename Condition>
bool Eventually(Condition condition, DWORD timeoutMs = 10000) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(driver::kPollMs)) {
    if (condition()) return true;
  }
  return condition();
}

// ---- A slow machine ------------------------------------------------------

// Lets the program's main thread run for runMs out of every runMs + pauseMs,
// as on a slow or busy machine, until it goes out of scope: for the tests
// whose point is an extraction that takes long.
class Throttle {
 public:
  Throttle(const driver::Process& process, DWORD runMs, DWORD pauseMs);
  ~Throttle();
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

 private:
  HANDLE thread_;
  HANDLE stop_;
  HANDLE worker_;
  DWORD runMs_, pauseMs_;
  static DWORD WINAPI Run(void* self);
};

// ---- Screen --------------------------------------------------------------

// What the screen shows in a rectangle, 0x00BBGGRR per pixel like COLORREF.
struct ScreenArea {
  int width = 0;
  int height = 0;
  std::vector<COLORREF> pixels;
  COLORREF At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

ScreenArea CaptureScreen(const RECT& rect);
RECT ClientRectOnScreen(HWND window);

}  // namespace ui
