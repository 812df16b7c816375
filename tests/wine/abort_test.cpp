// While a long extraction runs, a click or a key press on the dialog, and
// every way of closing it, asks at once whether to abort. No goes on to a
// whole file; Yes ends the program as stopped by the user and leaves the file
// that was being written, cut at a block boundary. Other input raises nothing.
#include <gtest/gtest.h>

#include "driver.h"
#include "ui_support.h"

using namespace driver;
using namespace ui;

namespace {

// Writing the whole of long.txt takes many seconds under Wine, more on a
// busy machine.
constexpr DWORD kWholeExtractionMs = 600000;
// The question must come about at once: the program looks at its input every
// few hundredths of a second; the rest is a loaded machine's slack.
constexpr DWORD kAnswerMs = 1000;
// Half speed: the program's main thread runs 10 ms of every 20.
constexpr DWORD kHalfRunMs = 10, kHalfPauseMs = 10;
// Output reaches the file in whole blocks of 64 KiB.
constexpr size_t kBlock = 64 * 1024;

struct Input {
  const char* name;
  void (*post)(HWND dialog);
};

// Input that must raise the question: the user's clicks and keys on the
// dialog, and every way of closing it, which the dialog takes as Cancel.
const Input kAskingInputs[] = {
    {"click on the dialog", [](HWND dialog) { PostClick(dialog, 10, 10); }},
    {"click on the meter", [](HWND dialog) { PostClick(Control(dialog, kMeter), 5, 5); }},
    {"key press in the folder field", [](HWND dialog) { PostKey(Control(dialog, kFolder), 'X'); }},
    {"click on the Close button", [](HWND dialog) { ClickControl(dialog, kClose); }},
    {"Escape key", [](HWND dialog) { PostKey(Control(dialog, kFolder), VK_ESCAPE); }},
    {"click on the close box",
     [](HWND dialog) {
       const RECT frame = WindowRect(dialog);
       PostMessageA(dialog, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(frame.right - 8, frame.top + 8));
     }},
    // A system key: delivered, the dialog turns it into Close, then Cancel.
    {"Alt+F4",
     [](HWND dialog) { PostMessageA(dialog, WM_SYSKEYDOWN, VK_F4, (1 << 29) | (0x3E << 16) | 1); }},
    {"Close of the system menu", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    {"WM_CLOSE from another program", [](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); }},
};

// Input that must not.
const Input kQuietInputs[] = {
    {"right click on the dialog",
     [](HWND dialog) {
       PostMessageA(dialog, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(10, 10));
       PostMessageA(dialog, WM_RBUTTONUP, 0, MAKELPARAM(10, 10));
     }},
    {"right click on the meter",
     [](HWND dialog) {
       PostMessageA(Control(dialog, kMeter), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(5, 5));
       PostMessageA(Control(dialog, kMeter), WM_RBUTTONUP, 0, MAKELPARAM(5, 5));
     }},
    {"mouse moves",
     [](HWND dialog) {
       for (int x = 0; x < 40; x += 4) {
         PostMessageA(dialog, WM_MOUSEMOVE, 0, MAKELPARAM(x, 20));
         PostMessageA(Control(dialog, kMeter), WM_MOUSEMOVE, 0, MAKELPARAM(x, 5));
       }
     }},
    {"key release in the folder field",
     [](HWND dialog) { PostMessageA(Control(dialog, kFolder), WM_KEYUP, 'X', 0xC0000001); }},
    // A character without the transition bit is dropped, never typed.
    {"character in the folder field", [](HWND dialog) { TypeText(Control(dialog, kFolder), "x"); }},
};

void ExpectAbortQuestion(const MessageBoxInfo& info, HWND dialog) {
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.text, "Abort unzip operation?");
  EXPECT_EQ(info.icon, Icon::Question);
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDYES, "&Yes"}, {IDNO, "&No"}}));
  EXPECT_EQ(info.defaultButton, IDNO);
  EXPECT_EQ(info.owner, dialog);
}

bool AnyMessageBox(const Process& process) {
  for (HWND window : VisibleWindows(process)) {
    if (IsMessageBox(window)) return true;
  }
  return false;
}

// Opens the long self-extractor, points it at a fresh folder and presses
// Unzip; returns once a first MiB of long.txt is written.
bool StartExtraction(Session& session, const std::string& target, bool trace = false) {
  SessionOptions options;
  options.trace = trace;
  if (LongSfx().empty() || !Open(session, LongSfx(), options)) return false;
  SetControlText(session.dialog, kFolder, target);
  PressButton(session.dialog, kUnzip);
  const bool started = Eventually([&] { return FileSize(target + "\\long.txt") >= (1u << 20); }, 60000);
  EXPECT_TRUE(started) << "long.txt did not grow";
  EXPECT_TRUE(IsControlVisible(session.dialog, kMeter));
  return started;
}

// Posts the input and waits for the question; null (and a failure) when it
// does not come, or comes later than a user may wait.
HWND AskWith(const Session& session, const Input& input) {
  const DWORD posted = GetTickCount();
  input.post(session.dialog);
  HWND box = WaitForMessageBox(session.process);
  const DWORD waited = GetTickCount() - posted;
  EXPECT_LE(waited, kAnswerMs) << "the question came " << waited << " ms after the input";
  if (box != nullptr) ExpectAbortQuestion(ReadMessageBox(box), session.dialog);
  return box;
}

}  // namespace

TEST(AbortQuestion, EveryWayToStopAsksAtOnceAndNoGoesOn) {
  const std::string target = FreshFolder("ui_abort_no");
  Session session;
  ASSERT_TRUE(StartExtraction(session, target));
  HWND dialog = session.dialog;

  {
    // On a quiet machine the whole file is written before nine questions are
    // asked and answered: the program runs at half speed while they are.
    Throttle slow(session.process, kHalfRunMs, kHalfPauseMs);
    for (const Input& input : kAskingInputs) {
      SCOPED_TRACE(input.name);
      ASSERT_TRUE(IsControlVisible(dialog, kMeter)) << "the extraction ended too soon to tell";
      HWND box = AskWith(session, input);
      ASSERT_NE(box, nullptr);
      PostKey(FocusedWindow(box), VK_RETURN);  // Enter chooses No, the default
      ASSERT_TRUE(WaitUntilGone(box));
      EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog went away";
    }
  }

  HWND box = WaitForMessageBox(session.process, kWholeExtractionMs);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, "1 file(s) unzipped successfully");
  PressButton(box, IDOK);
  WaitUntilGone(box);
  EXPECT_EQ(FilesUnder(target), std::vector<std::string>{"long.txt"});
  EXPECT_EQ(LongPrefixSize(target + "\\long.txt"), static_cast<long long>(kLongSize)) << "long.txt is not whole";
  PressButton(dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, kExitDone);
}

TEST(AbortQuestion, OtherInputRaisesNothing) {
  const std::string target = FreshFolder("ui_abort_quiet");
  Session session;
  ASSERT_TRUE(StartExtraction(session, target));
  HWND dialog = session.dialog;
  {
    // The half second of quiet input must not outlast the extraction, which
    // a quick machine finishes in less: the program runs at half speed.
    Throttle slow(session.process, kHalfRunMs, kHalfPauseMs);
    for (const Input& input : kQuietInputs) input.post(dialog);
    Sleep(500);
    EXPECT_FALSE(AnyMessageBox(session.process)) << "quiet input raised a box";
    ASSERT_TRUE(IsControlVisible(dialog, kMeter)) << "the extraction ended too soon to tell";
    EXPECT_EQ(ControlText(dialog, kFolder), target) << "input reached the folder field";

    HWND box = AskWith(session, kAskingInputs[0]);
    ASSERT_NE(box, nullptr);
    PressButton(box, IDYES);
  }
  EXPECT_EQ(WaitForExit(session.process).code, kExitCancelled);
}

TEST(AbortQuestion, YesEndsTheProgramAndKeepsThePartialFile) {
  for (const Input& input : kAskingInputs) {
    SCOPED_TRACE(input.name);
    const std::string target = FreshFolder("ui_abort_yes");
    Session session;
    ASSERT_TRUE(StartExtraction(session, target, true));
    HWND box = AskWith(session, input);
    ASSERT_NE(box, nullptr);
    PressButton(box, IDYES);
    ExitResult result;
    const std::vector<MessageBoxInfo> after = DismissBoxesUntilExit(session.process, result);
    EXPECT_TRUE(after.empty()) << after.front().text;
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.code, kExitCancelled);

    const std::vector<std::string> trace = session.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "settext 109 Unzip Aborted");
    EXPECT_EQ(FilesUnder(target), std::vector<std::string>{"long.txt"});
    const long long partial = LongPrefixSize(target + "\\long.txt");
    EXPECT_GE(partial, 1ll << 20) << "the partial file is not a prefix of long.txt";
    EXPECT_LT(partial, static_cast<long long>(kLongSize));
    EXPECT_EQ(partial % kBlock, 0u);
  }
}
