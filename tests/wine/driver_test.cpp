// The window driver against a program whose windows are known: it must read
// message boxes and dialogs exactly and press what it is told to.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "driver.h"
#include "msgbox_app.h"

using namespace driver;

namespace {

constexpr char kCaption[] = "Tolvar Self-Extractor";
constexpr char kDialogCaption[] = "Driver Test Dialog";
constexpr int kCode = 40;  // the app exits with this plus the id that ended its dialog

// Start reports its own failure; the Process returned then has no handle, and later waits fail on
// it.
Process StartFlow(const std::string& text) {
  Process app;
  // With text "x" the arguments are: flow 40 "Tolvar Self-Extractor" "x".
  Start(app, TestAppExe(), "flow " + std::to_string(kCode) + " \"" + kCaption + "\" \"" + text + "\"");
  return app;
}

// Past the first error box to the dialog.
HWND OpenDialog(Process& app) {
  HWND box = WaitForMessageBox(app);
  if (box == nullptr) return nullptr;
  PressButton(box, IDOK);
  // "#32770" is the system class of dialog boxes.
  return WaitForWindow(app, kDialogCaption, "#32770");
}

// Polls a condition that the program reaches after handling posted input.
template <typename Condition>
bool Eventually(Condition condition) {
  // Polls for up to ten seconds; the call after the loop gives the condition one last try past the
  // deadline.
  for (DWORD start = GetTickCount(); GetTickCount() - start < 10000; Sleep(kPollMs)) {
    if (condition()) return true;
  }
  return condition();
}

}  // namespace

TEST(MessageBoxReading, OwnerlessErrorBox) {
  // The doubled space checks that the text is read exactly, with no spaces collapsed.
  Process app = StartFlow("Disk full.  Try again");
  HWND box = WaitForMessageBox(app);
  ASSERT_NE(box, nullptr);
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.text, "Disk full.  Try again");
  EXPECT_EQ(info.icon, Icon::Error);
  // Button labels are read with their ampersand mnemonics, as the program gave them.
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDOK, "OK"}}));
  EXPECT_EQ(info.defaultButton, IDOK);
  EXPECT_EQ(info.owner, nullptr);
}

TEST(MessageBoxReading, QuestionOwnedByDialog) {
  Process app = StartFlow("x");
  HWND dialog = OpenDialog(app);
  ASSERT_NE(dialog, nullptr);
  PressButton(dialog, IDC_ASK);
  HWND box = WaitForMessageBox(app);
  ASSERT_NE(box, nullptr);
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.text, "Go on?");
  EXPECT_EQ(info.icon, Icon::Question);
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}));
  // The question box is expected to default to No, not the first button.
  EXPECT_EQ(info.defaultButton, IDNO);
  EXPECT_EQ(info.owner, dialog);
}

TEST(MessageBoxReading, EachIconKind) {
  static const struct {
    const char* text;
    Icon icon;
  } kCases[] = {{"none", Icon::None},
                {"error", Icon::Error},
                {"question", Icon::Question},
                {"warning", Icon::Warning},
                {"information", Icon::Information}};
  Process app;
  // In "icons" mode the program shows the five boxes in the order of kCases and then exits with 0.
  ASSERT_TRUE(Start(app, TestAppExe(), "icons"));
  for (const auto& expected : kCases) {
    HWND box = WaitForMessageBox(app);
    ASSERT_NE(box, nullptr) << expected.text;
    const MessageBoxInfo info = ReadMessageBox(box);
    EXPECT_EQ(info.text, expected.text);
    EXPECT_EQ(info.icon, expected.icon) << expected.text;
    PressButton(box, IDOK);  // returns when the box is gone
  }
  const ExitResult result = WaitForExit(app);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, 0u);
}

// Each answer to the question ends the dialog with its id.
TEST(MessageBoxReading, AnswersEndTheProgramWithTheirIds) {
  // The exit code is 40 plus the id: IDYES (6) gives 46, IDNO (7) gives 47, IDCANCEL (2) gives 42.
  for (int answer : {IDYES, IDNO, IDCANCEL}) {
    Process app = StartFlow("x");
    HWND dialog = OpenDialog(app);
    ASSERT_NE(dialog, nullptr);
    PressButton(dialog, IDC_ASK);
    HWND box = WaitForMessageBox(app);
    ASSERT_NE(box, nullptr);
    PressButton(box, answer);
    const ExitResult result = WaitForExit(app);
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.code, static_cast<DWORD>(kCode + answer)) << "answer " << answer;
  }
}

TEST(DialogDriving, ReadsAndSetsControls) {
  Process app = StartFlow("x");
  HWND dialog = OpenDialog(app);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WindowText(dialog), kDialogCaption);
  EXPECT_EQ(Owner(dialog), nullptr);
  const RECT rect = WindowRect(dialog);
  // Only lower bounds are checked on the dialog's size.
  EXPECT_GT(rect.right - rect.left, 200);
  EXPECT_GT(rect.bottom - rect.top, 90);

  EXPECT_EQ(ControlText(dialog, IDC_EDIT), "initial");
  // The backslash and the doubled space must survive the round trip through the edit control.
  SetControlText(dialog, IDC_EDIT, "C:\\Target  Dir");
  EXPECT_EQ(ControlText(dialog, IDC_EDIT), "C:\\Target  Dir");
  EXPECT_EQ(ControlText(dialog, IDC_ASK), "&Ask");

  EXPECT_TRUE(HasControl(dialog, IDC_HIDDEN));
  // No control with id 999 exists in the dialog.
  EXPECT_FALSE(HasControl(dialog, 999));
  EXPECT_FALSE(IsControlVisible(dialog, IDC_HIDDEN));
  EXPECT_TRUE(IsControlVisible(dialog, IDC_EDIT));
  EXPECT_FALSE(IsControlEnabled(dialog, IDC_DISABLED));
  EXPECT_TRUE(IsControlEnabled(dialog, IDC_ASK));
  // The box starts checked, so the click in the next test must leave it unchecked.
  EXPECT_EQ(CheckState(dialog, IDC_CHECK), BST_CHECKED);

  const RECT button = ControlRect(dialog, IDC_ASK);
  EXPECT_GE(button.left, rect.left);
  EXPECT_LE(button.right, rect.right);
}

TEST(DialogDriving, ClicksAndKeysReachTheProgram) {
  Process app = StartFlow("x");
  HWND box = WaitForMessageBox(app);
  ASSERT_NE(box, nullptr);
  // The key goes to whichever control of the box has the focus, not to the box window itself.
  PostKey(FocusedWindow(box), VK_RETURN);  // Enter answers the box
  HWND dialog = WaitForWindow(app, kDialogCaption, "#32770");
  ASSERT_NE(dialog, nullptr);

  ClickControl(dialog, IDC_CHECK);
  // Posted clicks are handled by the program later, so the state is polled rather than read once.
  EXPECT_TRUE(Eventually([&] { return CheckState(dialog, IDC_CHECK) == BST_UNCHECKED; }));

  // Clearing the field first makes the typed text the whole content.
  SetControlText(dialog, IDC_EDIT, "");
  ClickControl(dialog, IDC_EDIT);
  TypeText(Control(dialog, IDC_EDIT), "typed");
  EXPECT_TRUE(Eventually([&] { return ControlText(dialog, IDC_EDIT) == "typed"; }));

  PressButton(dialog, IDC_DISABLED);  // a disabled button does not react
  // A fixed wait gives a reaction time to show up; the dialog must still exist afterwards.
  Sleep(500);
  EXPECT_TRUE(IsWindow(dialog));

  PostKey(FocusedWindow(dialog), VK_ESCAPE);
  const ExitResult result = WaitForExit(app);
  EXPECT_TRUE(result.ended);
  // Escape ends the dialog with IDCANCEL, so the code is 40 + 2 = 42.
  EXPECT_EQ(result.code, static_cast<DWORD>(kCode + IDCANCEL));
}

TEST(Processes, TimeoutsAreFailuresAndKill) {
  Process app = StartFlow("x");
  ASSERT_NE(WaitForMessageBox(app), nullptr);
  // The failure from WaitForWindow carries the caption, which the macro matches; 300 ms keeps the
  // timeout short.
  EXPECT_NONFATAL_FAILURE(WaitForWindow(app, "No such window", "", 300), "No such window");
  ExitResult result;
  // WaitForExit times out, reports "still running" and terminates the process, so it is no longer
  // running below.
  EXPECT_NONFATAL_FAILURE(result = WaitForExit(app, 300), "still running");
  EXPECT_FALSE(result.ended);
  EXPECT_FALSE(IsRunning(app));
}

TEST(Processes, DismissesBoxesUntilTheEnd) {
  Process app;
  ASSERT_TRUE(Start(app, TestAppExe(), "icons"));
  ExitResult result;
  // Each box is read before being dismissed; the result holds the program's end.
  const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(app, result);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, 0u);
  ASSERT_EQ(boxes.size(), 5u);
  EXPECT_EQ(boxes[0].text, "none");
  EXPECT_EQ(boxes[4].text, "information");
}

TEST(Processes, WorkingFolderEnvironmentAndOutput) {
  StartOptions options;
  options.workDir = FreshFolder("driver_cwd");
  // TMP already exists in the driver's environment, so the output shows an extra entry replacing
  // an inherited one, matched without regard to case.
  options.env = {"SFX_PROBE=probe value", "TMP=C:\\elsewhere"};
  const ConsoleResult run = RunConsole("C:\\windows\\system32\\cmd.exe",
                                       "/c echo %SFX_PROBE%;%TMP%& cd& exit 3", options);
  EXPECT_TRUE(run.ended);
  EXPECT_EQ(run.code, 3u);
  // The working folder is in the Z: form that FreshFolder returns, and cd prints it as given.
  EXPECT_EQ(run.output, "probe value;C:\\elsewhere\r\n" + options.workDir + "\r\n");
}

TEST(Fixtures, ArchivesMadeAtBuildTimeAreThere) {
  // Checks each ZIP's first local header: the signature at offset 0 and the name right after the
  // 30-byte fixed part; 39 is 30 plus the 9 characters of "hello.txt".
  for (const char* name : {"driver/infozip.zip", "driver/python.zip"}) {
    std::ifstream file(FixturePath(name), std::ios::binary);
    ASSERT_TRUE(file) << FixturePath(name);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 39u) << name;
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\3\4", 4)) << name;
    EXPECT_EQ(bytes.substr(30, 9), "hello.txt") << name;
  }
  // INVALID_FILE_ATTRIBUTES means the file is not there.
  EXPECT_NE(GetFileAttributesA(StubExe().c_str()), INVALID_FILE_ATTRIBUTES) << StubExe();
  // An empty path means no mksfx program is configured, and its check is left out.
  if (!MksfxExe().empty()) {
    EXPECT_NE(GetFileAttributesA(MksfxExe().c_str()), INVALID_FILE_ATTRIBUTES) << MksfxExe();
  }
}
