// Brings the main dialog into the states that scripts/screenshots.sh puts
// into pictures: idle, extracting with the meter, finished with the result
// box, and asking for the password. Not a test of its own: the script runs
// it with SFX_PICTURES_DIR set and takes each picture with ImageMagick.
//
// For each state it writes <state>.rect ("x y width height", the screen area
// of the windows to show) into that folder and waits for <state>.png.
// SFX_PICTURE_STATES, when set, names the states to bring up (blank between).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "driver.h"
#include "ui_support.h"

using namespace driver;
using namespace ui;

namespace {

constexpr DWORD kPictureTimeoutMs = 60000;
constexpr DWORD kSettleMs = 700;  // painting has reached the screen
constexpr DWORD kFlushMs = 150;   // a running program's paints have reached the screen

std::string PicturesDir() {
  const char* dir = std::getenv("SFX_PICTURES_DIR");
  return dir == nullptr ? "" : dir;
}

bool Wanted(const std::string& state) {
  const char* states = std::getenv("SFX_PICTURE_STATES");
  if (states == nullptr) return true;
  const std::string list = std::string(" ") + states + " ";
  return list.find(" " + state + " ") != std::string::npos;
}

RECT Union(const std::vector<HWND>& windows) {
  RECT all = WindowRect(windows.front());
  for (HWND window : windows) {
    const RECT r = WindowRect(window);
    UnionRect(&all, &all, &r);
  }
  return all;
}

// Hands the area to the script and waits until it has taken the picture.
void TakePicture(const std::string& state, const std::vector<HWND>& windows) {
  Sleep(kSettleMs);
  const RECT area = Union(windows);
  const std::string base = PicturesDir() + "\\" + state;
  DeleteFileA((base + ".png").c_str());
  {
    std::ofstream rect(base + ".rect.tmp");
    rect << area.left << " " << area.top << " " << area.right - area.left << " " << area.bottom - area.top << "\n";
  }
  MoveFileExA((base + ".rect.tmp").c_str(), (base + ".rect").c_str(), MOVEFILE_REPLACE_EXISTING);
  EXPECT_TRUE(Eventually([&] { return FileExists(base + ".png"); }, kPictureTimeoutMs))
      << "no picture " << base << ".png";
}

// A demo program: the name shows in the title and the description.
std::string DemoSfx(const std::string& zip, const std::string& options = "") {
  const std::string exe = FreshFolder("ui_pictures") + "\\widgets-setup.exe";
  BuildSfx(FixturePath(zip), exe, options);
  return exe;
}

constexpr char kTarget[] = "C:\\Widgets";

bool OpenDemo(Session& session, const std::string& exe) {
  SessionOptions options;
  options.env = {std::string("TMP=") + kTarget};
  return Open(session, exe, options);
}

}  // namespace

TEST(Pictures, DialogStates) {
  if (PicturesDir().empty()) GTEST_SKIP() << "SFX_PICTURES_DIR is not set";
  if (Wanted("idle") || Wanted("finished")) {
    SCOPED_TRACE("idle and finished");
    Session session;
    ASSERT_TRUE(OpenDemo(session, DemoSfx("ui/small.zip", "--overwrite")));
    if (Wanted("idle")) TakePicture("idle", {session.dialog});
    if (Wanted("finished")) {
      PressButton(session.dialog, kUnzip);
      HWND box = WaitForMessageBox(session.process);
      ASSERT_NE(box, nullptr);
      TakePicture("finished", {session.dialog, box});
      PressButton(box, IDOK);
      WaitUntilGone(box);
    }
    PressButton(session.dialog, kClose);
    WaitForExit(session.process);
  }
  if (Wanted("extracting")) {
    SCOPED_TRACE("extracting");
    Session session;
    ASSERT_TRUE(OpenDemo(session, DemoSfx("ui/big.zip", "--overwrite")));
    PressButton(session.dialog, kUnzip);
    HWND meter = Control(session.dialog, kMeter);
    ASSERT_TRUE(Eventually([&] { return Send(meter, kMeterGetPos) >= 30; }, 120000));
    // The unzip would be over before the picture is taken: the program's one
    // thread stands still for it, once its last paint has had a moment to
    // reach the screen.
    Sleep(kFlushMs);
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, session.process.threadId);
    ASSERT_NE(thread, nullptr);
    SuspendThread(thread);
    TakePicture("extracting", {session.dialog});
    ResumeThread(thread);
    CloseHandle(thread);
    // Enough: a click and Yes to the abort question end the program.
    PostMessageA(session.dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    AnswerBox(session.process, IDYES);
    WaitForExit(session.process);
  }
  if (Wanted("password")) {
    SCOPED_TRACE("password");
    Session session;
    ASSERT_TRUE(OpenDemo(session, DemoSfx("ui/small.zip", "--password-protected")));
    PressButton(session.dialog, kUnzip);
    HWND prompt = WaitForDialog(session.process, "Tolvar Self-Extractor - Password");
    ASSERT_NE(prompt, nullptr);
    TypeText(Control(prompt, 402), "secret");
    TakePicture("password", {session.dialog, prompt});
    PressButton(prompt, IDCANCEL);
    WaitUntilGone(prompt);
    PressButton(session.dialog, kClose);
    WaitForExit(session.process);
  }
  std::error_code ignored;
  std::filesystem::remove_all(kTarget, ignored);
}
