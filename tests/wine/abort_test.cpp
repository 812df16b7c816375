// A click or a key press on the dialog while a large archive is written asks
// whether to abort. No goes on to a whole tree; Yes ends the program and
// leaves the file that was being written, cut at a block boundary.
#include <gtest/gtest.h>

#include "driver.h"
#include "ui_support.h"

using namespace driver;
using namespace ui;

namespace {

// Writing the whole of big.zip takes many seconds under Wine, more on a
// busy machine.
constexpr DWORD kWholeExtractionMs = 300000;
// The decoder passes its output to the file in whole windows of 64 KiB.
constexpr size_t kBlock = 64 * 1024;
// big.zip is written in a second or two: the questions are asked on a slow
// machine, where the program runs a twentieth of the time.
constexpr DWORD kSlowRunMs = 1, kSlowPauseMs = 19;

const std::string& BigData() {
  static const std::string data = ReadBytes(FixturePath("ui/big.dat"));
  return data;
}

// Built once for all the tests of this program; empty when mksfx failed.
const std::string& BigSfx() {
  static const std::string exe = [] {
    const std::string path = FreshFolder("ui_abort_sfx") + "\\big.exe";
    return BuildSfx(FixturePath("ui/big.zip"), path) ? path : std::string();
  }();
  return exe;
}

struct Input {
  const char* name;
  void (*post)(HWND dialog);
};

// Input that must raise the question.
const Input kAskingInputs[] = {
    {"click on the dialog", [](HWND dialog) { PostClick(dialog, 10, 10); }},
    {"click on the meter", [](HWND dialog) { PostClick(Control(dialog, kMeter), 5, 5); }},
    {"key press in the folder field", [](HWND dialog) { PostKey(Control(dialog, kFolder), 'X'); }},
    {"click on the close box",
     [](HWND dialog) {
       const RECT frame = WindowRect(dialog);
       PostMessageA(dialog, WM_NCLBUTTONDOWN, HTCLOSE, MAKELPARAM(frame.right - 8, frame.top + 8));
     }},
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

// Opens big.exe, points it at a fresh folder and presses Unzip; returns when
// the meter is up.
bool StartExtraction(Session& session, const std::string& target, bool trace = false) {
  SessionOptions options;
  options.trace = trace;
  if (BigSfx().empty() || !Open(session, BigSfx(), options)) return false;
  SetControlText(session.dialog, kFolder, target);
  PressButton(session.dialog, kUnzip);
  const bool meter = Eventually([&] { return IsControlVisible(session.dialog, kMeter); });
  EXPECT_TRUE(meter) << "the meter did not come";
  return meter;
}

}  // namespace

TEST(AbortQuestion, NoGoesOnToTheWholeTree) {
  const std::string target = FreshFolder("ui_abort_no");
  Session session;
  ASSERT_TRUE(StartExtraction(session, target));
  HWND dialog = session.dialog;
  {
    Throttle slow(session.process, kSlowRunMs, kSlowPauseMs);
    for (const Input& input : kAskingInputs) {
      SCOPED_TRACE(input.name);
      input.post(dialog);
      HWND box = WaitForMessageBox(session.process);
      ASSERT_NE(box, nullptr);
      ExpectAbortQuestion(ReadMessageBox(box), dialog);
      PostKey(FocusedWindow(box), VK_RETURN);  // Enter chooses No, the default
      ASSERT_TRUE(WaitUntilGone(box));
    }

    for (const Input& input : kQuietInputs) input.post(dialog);
    Sleep(1500);
    EXPECT_FALSE(AnyMessageBox(session.process)) << "quiet input raised a box";
    ASSERT_TRUE(IsControlVisible(dialog, kMeter)) << "the extraction ended too soon to tell";
    EXPECT_EQ(ControlText(dialog, kFolder), target) << "input reached the folder field";
  }

  HWND box = WaitForMessageBox(session.process, kWholeExtractionMs);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(ReadMessageBox(box).text, "3 file(s) unzipped successfully");
  PressButton(box, IDOK);
  WaitUntilGone(box);
  EXPECT_EQ(FilesUnder(target), (std::vector<std::string>{"data\\big.dat", "first.txt", "last.txt"}));
  EXPECT_EQ(ReadBytes(target + "\\first.txt"), "The large file follows.\r\n");
  EXPECT_EQ(ReadBytes(target + "\\last.txt"), "The large file is complete.\r\n");
  EXPECT_TRUE(ReadBytes(target + "\\data\\big.dat") == BigData()) << "big.dat differs";
  PressButton(dialog, kClose);
  EXPECT_EQ(WaitForExit(session.process).code, 0u);
}

TEST(AbortQuestion, YesEndsTheProgramAndKeepsThePartialFile) {
  ASSERT_EQ(BigData().size(), 64u << 20);
  for (const Input& input : kAskingInputs) {
    SCOPED_TRACE(input.name);
    const std::string target = FreshFolder("ui_abort_yes");
    const std::string big = target + "\\data\\big.dat";
    Session session;
    ASSERT_TRUE(StartExtraction(session, target, true));
    ASSERT_TRUE(Eventually([&] { return FileSize(big) >= (1u << 20); }, 60000));

    input.post(session.dialog);
    HWND box = WaitForMessageBox(session.process);
    ASSERT_NE(box, nullptr);
    ExpectAbortQuestion(ReadMessageBox(box), session.dialog);
    PressButton(box, IDYES);
    ExitResult result;
    const std::vector<MessageBoxInfo> after = DismissBoxesUntilExit(session.process, result);
    EXPECT_TRUE(after.empty()) << after.front().text;
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.code, 0u);

    const std::vector<std::string> trace = session.Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "settext 109 Unzip Aborted");
    EXPECT_EQ(FilesUnder(target), (std::vector<std::string>{"data\\big.dat", "first.txt"}));
    EXPECT_EQ(ReadBytes(target + "\\first.txt"), "The large file follows.\r\n");
    const std::string partial = ReadBytes(big);
    EXPECT_GE(partial.size(), 1u << 20);
    EXPECT_LT(partial.size(), BigData().size());
    EXPECT_EQ(partial.size() % kBlock, 0u);
    EXPECT_TRUE(partial == BigData().substr(0, partial.size())) << "the partial file is not a prefix";
  }
}
