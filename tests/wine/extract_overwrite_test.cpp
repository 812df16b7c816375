// Interactive runs: the folder is typed into the dialog and Unzip pressed.
// An existing file brings up the overwrite question; its answers decide what
// is written and counted, and the run ends with the count in a box and in the
// status line, or with "Unzip Aborted".
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "driver.h"
#include "extract_support.h"

using namespace driver;
using namespace extract;

namespace {

constexpr char kOld[] = "old a\n";
constexpr char kNew[] = "new a\n";

// overwrite.zip holds first.txt, a.txt and last.txt, in that order.
struct Session {
  Process process;
  StatusSpy spy;
  HWND dialog = nullptr;
  std::string exe, target;
};

void Open(Session& s, const std::string& name) {
  const std::string folder = ScratchFolder("overwrite\\" + name);
  s.exe = BuildSelfExtractor(Fixture("overwrite.zip"), folder + "\\" + name + ".exe");
  ASSERT_FALSE(s.exe.empty());
  s.target = folder + "\\out";
  std::filesystem::create_directories(s.target);
  ASSERT_TRUE(StartWatched(s.process, s.spy, s.exe, ""));
  s.dialog = WaitForWindow(s.process, DialogCaption(s.exe), "#32770");
  ASSERT_NE(s.dialog, nullptr);
}

bool Eventually(const std::function<bool()>& condition) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(kPollMs))
    if (condition()) return true;
  return condition();
}

void PressUnzip(Session& s, bool overwriteWithoutPrompting) {
  SetControlText(s.dialog, kFolderField, s.target);
  if (overwriteWithoutPrompting) {
    PressButton(s.dialog, kOverwriteBox);
    ASSERT_TRUE(Eventually([&] { return CheckState(s.dialog, kOverwriteBox) == BST_CHECKED; }));
  }
  PressButton(s.dialog, IDOK);
}

void ExpectQuestion(const Session& s, HWND box) {
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, "File " + s.target + "\\a.txt already exists.  Overwrite file?");
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.icon, Icon::None);
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}));
  EXPECT_EQ(info.owner, s.dialog);
}

// The count in a box with OK and no icon, and the same text in the status
// line; the dialog stays until Close.
void ExpectSuccessThenClose(Session& s, int files) {
  HWND box = driver::WaitForFilledMessageBox(s.process);
  ASSERT_NE(box, nullptr);
  const std::string text = std::to_string(files) + " file(s) unzipped successfully";
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.text, text);
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.icon, Icon::None);
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDOK, "OK"}}));
  EXPECT_EQ(info.owner, s.dialog);
  EXPECT_EQ(ControlText(s.dialog, kStatusLine), text);
  PressButton(box, IDOK);
  ASSERT_TRUE(WaitUntilGone(box));
  EXPECT_TRUE(IsRunning(s.process)) << "the dialog must stay after a successful unzip";
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(s.dialog, IDOK); }));
  PressButton(s.dialog, IDCANCEL);
  const ExitResult exit = WaitForExit(s.process);
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, kExitDone);
}

struct Answer {
  const char* name;
  int button;        // the answer to the question; 0: no question is expected
  bool prepare;      // a.txt is there before the run
  bool checkBox;     // "Overwrite files without prompting" checked
  const char* aTxt;  // a.txt afterwards
  int count;         // files counted; -1: the run is aborted
};

void PrintTo(const Answer& a, std::ostream* out) { *out << a.name; }

}  // namespace

class OverwriteQuestion : public ::testing::TestWithParam<Answer> {};

TEST_P(OverwriteQuestion, AnswerDecides) {
  const Answer& a = GetParam();
  Session s;
  ASSERT_NO_FATAL_FAILURE(Open(s, a.name));
  if (a.prepare) WriteAll(s.target + "\\a.txt", kOld);
  PressUnzip(s, a.checkBox);

  if (a.button != 0) {
    HWND box = driver::WaitForFilledMessageBox(s.process);
    ASSERT_NE(box, nullptr);
    ExpectQuestion(s, box);
    PressButton(box, a.button);
    ASSERT_TRUE(WaitUntilGone(box));
  }
  if (a.count >= 0) {
    ExpectSuccessThenClose(s, a.count);
    EXPECT_EQ(ReadAll(s.target + "\\last.txt"), "last\n");
  } else {
    ExitResult exit;
    for (const MessageBoxInfo& box : DismissBoxesUntilExit(s.process, exit))
      ADD_FAILURE() << "unexpected box: " << box.text;
    EXPECT_EQ(exit.code, kExitCancelled);
    const auto status = s.spy.TextsOf(kStatusLine);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status.back(), "Unzip Aborted");
    EXPECT_FALSE(Exists(s.target + "\\last.txt")) << "nothing after the cancelled entry is written";
  }
  EXPECT_EQ(ReadAll(s.target + "\\first.txt"), "first\n");
  EXPECT_EQ(ReadAll(s.target + "\\a.txt"), a.aTxt);
}

INSTANTIATE_TEST_SUITE_P(, OverwriteQuestion,
                         ::testing::Values(Answer{"yes_replaces", IDYES, true, false, kNew, 3},
                                           Answer{"no_skips_uncounted", IDNO, true, false, kOld, 2},
                                           Answer{"cancel_aborts", IDCANCEL, true, false, kOld, -1},
                                           Answer{"checked_box_asks_nothing", 0, true, true, kNew, 3},
                                           Answer{"no_existing_file", 0, false, false, kNew, 3}),
                         [](const ::testing::TestParamInfo<Answer>& info) {
                           return std::string(info.param.name);
                         });

// A folder of the file's name is asked about like a file; Yes then fails to
// make the file.
TEST(OverwriteQuestionFolder, YesToAFolderFailsToCreate) {
  Session s;
  ASSERT_NO_FATAL_FAILURE(Open(s, "folder_yes"));
  std::filesystem::create_directories(s.target + "\\a.txt");
  PressUnzip(s, false);
  HWND question = driver::WaitForFilledMessageBox(s.process);
  ASSERT_NE(question, nullptr);
  ExpectQuestion(s, question);
  PressButton(question, IDYES);
  ASSERT_TRUE(WaitUntilGone(question));
  ExpectOnlyErrorBox(s.process, s.spy, s.exe, "Can't create output file: " + s.target + "\\a.txt");
  EXPECT_EQ(ReadAll(s.target + "\\first.txt"), "first\n");
  EXPECT_FALSE(Exists(s.target + "\\last.txt"));
}
