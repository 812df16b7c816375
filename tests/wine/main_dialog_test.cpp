// The main dialog as the user meets it: its texts and title, its place on the
// screen, its commands, and the Unzip command with its states, in the
// interactive and in the unattended mode.
#include <gtest/gtest.h>

#include "driver.h"
#include "ui_support.h"

using namespace driver;
using namespace ui;

namespace {

// OK as the only button, which every box checked through ExpectOkBox must have.
const std::vector<Button> kOkOnly = {{IDOK, "OK"}};

// The files of small.zip as they must come out.
const std::vector<std::pair<std::string, std::string>> kSmallFiles = {
    {"docs\\guide.txt", "Step one: press Unzip.\r\nStep two: there is none.\r\n"},
    {"docs\\notes\\list.txt", "apples\r\npears\r\nplums\r\n"},
    {"readme.txt", "Read me first.\r\n"},
};

// Returns the paths from kSmallFiles in their listed order; FilesUnder's result is compared to
// this as a whole vector, so order counts.
std::vector<std::string> SmallNames() {
  std::vector<std::string> names;
  for (const auto& file : kSmallFiles) names.push_back(file.first);
  return names;
}

// A box of the program with OK alone, owned by the main dialog.
void ExpectOkBox(const MessageBoxInfo& info, const std::string& text, Icon icon, HWND dialog) {
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.text, text);
  EXPECT_EQ(info.icon, icon);
  EXPECT_EQ(info.buttons, kOkOnly);
  // The box must be owned by the main dialog rather than stand as a free top-level window.
  EXPECT_EQ(info.owner, dialog);
}

void ExpectSmallTree(const std::string& folder) {
  // The file list must match exactly, so an extra or missing file fails just as a wrong byte does.
  EXPECT_EQ(FilesUnder(folder), SmallNames()) << folder;
  for (const auto& [name, bytes] : kSmallFiles) EXPECT_EQ(ReadBytes(folder + "\\" + name), bytes) << name;
}

// A self-extractor of small.zip named `name` in a folder of its own.
std::string SmallSfx(const std::string& folder, const std::string& name, const std::string& options = "") {
  // FreshFolder for each folder name keeps each test's program apart; BuildSfx receives the
  // options as one string.
  const std::string exe = FreshFolder(folder) + "\\" + name;
  BuildSfx(FixturePath("ui/small.zip"), exe, options);
  return exe;
}

// Ends the dialog with its Close button; the program must end with the exit
// code of the last Unzip, or with that of a user who stopped when there was none.
void CloseDialog(Session& session, DWORD exitCode = kExitCancelled) {
  PressButton(session.dialog, kClose);
  const ExitResult result = WaitForExit(session.process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, exitCode);
}

// The texts of message 38 and 43.
std::string HelpText(const std::string& name) {
  // The full name is always used here, unlike the description, which shows "this self-extractor
  // file" instead once the name passes 24 characters.
  return "To unzip all files in " + name +
         " press the \"Unzip\" button. Files will be unzipped to the folder specified in the "
         "\"Unzip To Folder\" field. This folder will be created if it does not exist.\n\n"
         "You can also unzip this file with a standard zip utility like Tolvar or PKUNZIP.";
}

constexpr char kAboutText[] =
    "This self-extracting Zip file was created by\n"
    "Tolvar Self-Extractor\n"
    "\n"
    "Built with mksfx version 1.0.\n"
    "It unzips stored and deflated files, asks for the password\n"
    "of protected files and reads sets spanned over several disks.";

}  // namespace

// ---- Texts, title, folder and placement ------------------------------------

TEST(DialogText, DescriptionShortensNamesLongerThan24Characters) {
  // 20 'n' characters plus ".exe" make 24 characters and are shown as they are; 21 plus ".exe"
  // make 25 and are replaced.
  static const struct {
    std::string name;
    std::string shownAs;
  } kCases[] = {
      {std::string(20, 'n') + ".exe", std::string(20, 'n') + ".exe"},  // 24 characters
      {std::string(21, 'n') + ".exe", "this self-extractor file"},      // 25 characters
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string exe = SmallSfx("ui_description", c.name);
    Session session;
    ASSERT_TRUE(Open(session, exe));
    EXPECT_EQ(ControlText(session.dialog, kDescription),
              "To unzip all files in " + c.shownAs + " to the specified folder press the Unzip button.");
    // The title keeps the full name in both cases.
    EXPECT_EQ(WindowText(session.dialog), std::string(kCaption) + " - " + c.name);
    CloseDialog(session);
  }
}

TEST(DialogText, TitleCaptionOptionReplacesTheTitle) {
  // With --title-caption, the caption text becomes the whole title, or "Setup" when no --caption
  // is given; --caption alone leaves the usual title.
  static const struct {
    const char* options;
    std::string title;
  } kCases[] = {
      {"--title-caption --caption \"Install Widgets\"", "Install Widgets"},
      {"--title-caption", "Setup"},
      {"--caption \"Install Widgets\"", std::string(kCaption) + " - widgets.exe"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options);
    const std::string exe = SmallSfx("ui_title", "widgets.exe", c.options);
    Session session;
    ASSERT_TRUE(Open(session, exe));
    EXPECT_EQ(WindowText(session.dialog), c.title);
    CloseDialog(session);
  }
}

TEST(DialogText, FolderDotIsTheFolderThatHoldsTheProgram) {
  const std::string exe = SmallSfx("ui_dot", "dot.exe", "--folder .");
  SessionOptions options;
  // The program starts in another folder, so the current folder cannot pass for the one that holds
  // the program.
  options.workDir = FreshFolder("ui_dot_elsewhere");
  Session session;
  ASSERT_TRUE(Open(session, exe, options));
  // The expected folder is the path up to the last backslash, with no backslash at the end.
  EXPECT_EQ(ControlText(session.dialog, kFolder), exe.substr(0, exe.rfind('\\')));
  CloseDialog(session);
}

// In a drive's root the folder that holds the program is the root itself,
// not the drive's current folder (which "C:" alone would name): the program
// is started from another folder of the same drive.
TEST(DialogText, FolderDotInADriveRootIsTheRoot) {
  const std::string built = SmallSfx("ui_dot_root", "dot.exe", "--folder .");
  char windows[MAX_PATH] = {};
  ASSERT_GT(GetWindowsDirectoryA(windows, MAX_PATH), 3u);
  // Takes the first three characters of the Windows folder, as in "C:\"; the assertion above
  // ensures there are more than three.
  const std::string root = std::string(windows, 3);  // "C:\"
  const std::string exe = root + "sfx_dot_root.exe";
  ASSERT_TRUE(CopyFileA(built.c_str(), exe.c_str(), FALSE)) << "cannot copy to " << exe;
  SessionOptions options;
  // Starting from the Windows folder on the same drive means "C:" alone would name that folder
  // rather than the root.
  options.workDir = windows;
  Session session;
  ASSERT_TRUE(Open(session, exe, options));
  // The root is expected with its trailing backslash.
  EXPECT_EQ(ControlText(session.dialog, kFolder), root);
  CloseDialog(session);
  DeleteFileA(exe.c_str());
}

TEST(DialogText, IdleDialogIsCentredWithUnzipAsDefault) {
  const std::string exe = SmallSfx("ui_idle", "idle.exe");
  SessionOptions options;
  // TMP points at a fresh folder; the Folder field must show its value, which substr(4) takes from
  // after "TMP=".
  options.env = {"TMP=" + FreshFolder("ui_idle_tmp")};
  Session session;
  ASSERT_TRUE(Open(session, exe, options));
  HWND dialog = session.dialog;

  const RECT rect = WindowRect(dialog);
  // Centred means left = (screen width - dialog width) / 2, so a 400-wide dialog on a 1024-wide
  // screen starts at 312; top is checked the same way with heights.
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2);

  EXPECT_EQ(ControlText(dialog, kFolder), options.env[0].substr(4));
  // Unzip is the default button at the start, and Close is an ordinary one.
  EXPECT_EQ(ButtonType(dialog, kUnzip), BS_DEFPUSHBUTTON);
  EXPECT_EQ(ButtonType(dialog, kClose), BS_PUSHBUTTON);
  EXPECT_TRUE(IsControlEnabled(dialog, kUnzip));
  EXPECT_EQ(CheckState(dialog, kOverwrite), BST_UNCHECKED);
  // The status line is shown and empty, and the meter is hidden.
  EXPECT_TRUE(IsControlVisible(dialog, kStatus));
  EXPECT_EQ(ControlText(dialog, kStatus), "");
  EXPECT_FALSE(IsControlVisible(dialog, kMeter));
  // Shell32 is there under Wine, so the dialog keeps its Browse button.
  EXPECT_TRUE(IsControlVisible(dialog, kBrowse));
  EXPECT_EQ(ControlText(dialog, kBrowse), "&Browse...");
  // Focus starts in the Folder field.
  EXPECT_EQ(FocusedWindow(dialog), Control(dialog, kFolder));
  CloseDialog(session);
}

TEST(DialogText, OverwriteOptionChecksTheBox) {
  const std::string exe = SmallSfx("ui_overwrite_box", "over.exe", "--overwrite");
  Session session;
  ASSERT_TRUE(Open(session, exe));
  EXPECT_EQ(CheckState(session.dialog, kOverwrite), BST_CHECKED);
  CloseDialog(session);
}

// ---- Commands ---------------------------------------------------------------

TEST(DialogCommands, EmptyFolderIsRefusedAndCloseBecomesDefault) {
  const std::string exe = SmallSfx("ui_empty_folder", "empty.exe");
  Session session;
  ASSERT_TRUE(Open(session, exe));
  HWND dialog = session.dialog;
  // An empty folder field is what makes Unzip refuse.
  SetControlText(dialog, kFolder, "");
  PressButton(dialog, kUnzip);

  HWND box = WaitForMessageBox(session.process);
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(IsControlEnabled(dialog, kUnzip)) << "Unzip stays disabled while the box is open";
  const MessageBoxInfo info = ReadMessageBox(box);
  ExpectOkBox(info, "No folder specified.", Icon::Error, dialog);
  PressButton(box, IDOK);
  ASSERT_TRUE(WaitUntilGone(box));

  // Unzip comes back only after the box closes, so this polls instead of checking once.
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(dialog, kUnzip); }));
  EXPECT_EQ(ButtonType(dialog, kClose), BS_DEFPUSHBUTTON);
  EXPECT_EQ(ButtonType(dialog, kUnzip), BS_PUSHBUTTON);
  // DM_GETDEFID must agree with the button styles; its low word is the ID of the default button.
  EXPECT_EQ(LOWORD(Send(dialog, DM_GETDEFID)), kClose);
  EXPECT_EQ(ControlText(dialog, kStatus), "");
  EXPECT_FALSE(IsControlVisible(dialog, kMeter));

  // Enter now chooses Close: the dialog ends, without a further box, with the
  // exit code of the refused Unzip.
  PostKey(FocusedWindow(dialog), VK_RETURN);
  ExitResult result;
  EXPECT_TRUE(DismissBoxesUntilExit(session.process, result).empty());
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitFailed);
}

TEST(DialogCommands, HelpAndAboutShowTheirTexts) {
  const std::string exe = SmallSfx("ui_help", "helpful-installer.exe");
  Session session;
  ASSERT_TRUE(Open(session, exe));
  static const struct {
    int button;
    std::string text;
  } kCases[] = {{kHelp, HelpText("helpful-installer.exe")}, {kAbout, kAboutText}};
  // Help and About each give a box with OK alone and no icon, and neither leaves Unzip disabled
  // afterwards.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.button);
    PressButton(session.dialog, c.button);
    const MessageBoxInfo info = AnswerBox(session.process, IDOK);
    ExpectOkBox(info, c.text, Icon::None, session.dialog);
  }
  EXPECT_TRUE(IsControlEnabled(session.dialog, kUnzip));
  CloseDialog(session);
}

TEST(DialogCommands, HelpNeverShortensTheName) {
  // 44 characters, well past the 24 at which the description shortens the name.
  const std::string name = std::string(40, 'h') + ".exe";
  const std::string exe = SmallSfx("ui_help_long", name);
  Session session;
  ASSERT_TRUE(Open(session, exe));
  PressButton(session.dialog, kHelp);
  EXPECT_EQ(AnswerBox(session.process, IDOK).text, HelpText(name));
  CloseDialog(session);
}

TEST(DialogCommands, EveryWayOfClosingEndsTheProgramAsStoppedByTheUser) {
  static const struct {
    const char* way;
    // Each way of closing is a plain function applied to the dialog, and the program is started
    // fresh for each one.
    void (*close)(HWND dialog);
  } kWays[] = {
      {"Close button", [](HWND dialog) { PressButton(dialog, kClose); }},
      {"Escape key", [](HWND dialog) { PostKey(FocusedWindow(dialog), VK_ESCAPE); }},
      {"close box", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"WM_CLOSE", [](HWND dialog) { PostMessageA(dialog, WM_CLOSE, 0, 0); }},
  };
  const std::string exe = SmallSfx("ui_close", "close.exe");
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.way);
    Session session;
    ASSERT_TRUE(Open(session, exe));
    way.close(session.dialog);
    ExitResult result;
    const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(session.process, result);
    // boxes.front() is evaluated only when the expectation fails, that is, only when there is at
    // least one box.
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    EXPECT_TRUE(result.ended);
    EXPECT_EQ(result.code, kExitCancelled);
  }
}

TEST(DialogCommands, SecondUnzipExtractsAgainCountingFromZero) {
  // --overwrite lets the second round write over the first round's files without the overwrite
  // question.
  const std::string exe = SmallSfx("ui_twice", "twice.exe", "--overwrite");
  const std::string target = FreshFolder("ui_twice_target");
  Session session;
  ASSERT_TRUE(Open(session, exe));
  HWND dialog = session.dialog;
  SetControlText(dialog, kFolder, target);

  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    PressButton(dialog, kUnzip);
    HWND box = WaitForMessageBox(session.process);
    ASSERT_NE(box, nullptr);
    // While the result box is open the status line shows the same text.
    EXPECT_EQ(ControlText(dialog, kStatus), "3 file(s) unzipped successfully");
    EXPECT_TRUE(IsControlVisible(dialog, kStatus));
    EXPECT_FALSE(IsControlVisible(dialog, kMeter));
    const MessageBoxInfo info = ReadMessageBox(box);
    ExpectOkBox(info, "3 file(s) unzipped successfully", Icon::None, dialog);
    PressButton(box, IDOK);
    ASSERT_TRUE(WaitUntilGone(box));
    // Close becomes the default button after a successful Unzip as well.
    EXPECT_TRUE(Eventually([&] { return IsControlEnabled(dialog, kUnzip); }));
    EXPECT_EQ(ButtonType(dialog, kClose), BS_DEFPUSHBUTTON);
    ExpectSmallTree(target);

    // Spoil the tree; the second round must put it right again.
    WriteBytes(target + "\\readme.txt", "changed");
    DeleteFileA((target + "\\docs\\guide.txt").c_str());
  }
  // The exit code is that of the last Unzip, which succeeded.
  CloseDialog(session, kExitDone);
}

TEST(DialogCommands, CancelledPasswordPromptReturnsToIdle) {
  const std::string exe = SmallSfx("ui_password_cancel", "locked.exe", "--password-protected");
  const std::string target = FreshFolder("ui_password_cancel_target");
  Session session;
  ASSERT_TRUE(Open(session, exe));
  HWND dialog = session.dialog;
  SetControlText(dialog, kFolder, target);
  PressButton(dialog, kUnzip);
  // The prompt is found by its title, and it must be owned by the main dialog.
  HWND prompt = WaitForDialog(session.process, "Tolvar Self-Extractor - Password");
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(Owner(prompt), dialog);
  PressButton(prompt, IDCANCEL);
  ASSERT_TRUE(WaitUntilGone(prompt));
  // After the cancel, the dialog is idle again with Close as the default button, and nothing has
  // been written.
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(dialog, kUnzip); }));
  EXPECT_EQ(ControlText(dialog, kStatus), "");
  EXPECT_TRUE(IsControlVisible(dialog, kStatus));
  EXPECT_FALSE(IsControlVisible(dialog, kMeter));
  EXPECT_EQ(ButtonType(dialog, kClose), BS_DEFPUSHBUTTON);
  EXPECT_TRUE(FilesUnder(target).empty());
  CloseDialog(session);
}

// A password prompt that cannot be made (DialogBoxIndirectParam gives -1)
// counts as cancelled: nothing is unzipped without a password, no box comes,
// and the dialog is idle again.
TEST(DialogCommands, PasswordPromptThatCannotBeMadeIsACancel) {
  const std::string exe = SmallSfx("ui_password_refused", "locked.exe", "--password-protected");
  const std::string target = FreshFolder("ui_password_refused_target");
  Session session;
  SessionOptions options;
  // Opens the program so that the dialog with this title cannot be made.
  options.refusedTitle = "Tolvar Self-Extractor - Password";
  ASSERT_TRUE(Open(session, exe, options));
  HWND dialog = session.dialog;
  SetControlText(dialog, kFolder, target);
  PressButton(dialog, kUnzip);
  // No window is expected, so there is nothing to wait for; a fixed pause gives the program time
  // to react.
  Sleep(1500);
  EXPECT_TRUE(IsControlEnabled(dialog, kUnzip));
  // Any visible window other than the main dialog fails the test, a message box included.
  for (HWND window : VisibleWindows(session.process))
    EXPECT_EQ(window, dialog) << "a window came: \"" << WindowText(window) << "\"";
  EXPECT_EQ(ControlText(dialog, kStatus), "");
  EXPECT_TRUE(FilesUnder(target).empty());
  CloseDialog(session);
}

// ---- Unattended mode --------------------------------------------------------

TEST(Unattended, SuccessClosesWithoutABox) {
  const std::string target = FreshFolder("ui_unattended_target");
  // --unattended together with --folder unzips straight into target without any click.
  const std::string exe = SmallSfx("ui_unattended", "auto.exe", "--unattended --folder \"" + target + "\"");
  Process process;
  ASSERT_TRUE(Start(process, exe, ""));
  ExitResult result;
  const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(process, result);
  EXPECT_TRUE(boxes.empty()) << boxes.front().text;
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitDone);
  ExpectSmallTree(target);
}

TEST(Unattended, FailureShowsOnlyTheFailingBox) {
  const std::string target = FreshFolder("ui_unattended_fail_target");
  // A folder where the first file has to go: it cannot be created. Without
  // --overwrite the overwrite question would come first.
  ASSERT_TRUE(CreateDirectoryA((target + "\\readme.txt").c_str(), nullptr));
  const std::string exe =
      SmallSfx("ui_unattended_fail", "auto.exe", "--unattended --overwrite --folder \"" + target + "\"");
  Session session;
  SessionOptions options;
  // Tracing is turned on so that session.Trace() has entries to check below.
  options.trace = true;
  ASSERT_TRUE(Open(session, exe, options));
  ExitResult result;
  const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(session.process, result);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, kCaption);
  EXPECT_EQ(boxes[0].text, "Can't create output file: " + target + "\\readme.txt");
  EXPECT_EQ(boxes[0].icon, Icon::Error);
  EXPECT_EQ(boxes[0].buttons, kOkOnly);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitFailed);
  // The trace must end with the status being set to the abort text.
  EXPECT_EQ(session.Trace().back(), "settext 109 Unzip Aborted");
  // Nothing at all is written to target, not even an empty file.
  EXPECT_TRUE(FilesUnder(target).empty());
}
