// "Run Tolvar": the hand-over of the self-extractor to the archive manager
// registered under HKEY_CLASSES_ROOT\tolvar\shell\open\command. The manager
// is command_recorder.exe, which writes the command line it was started with
// beside itself; the tests register it in the Wine prefix and remove the key
// again at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "folder_launch_support.h"
#include "zip/sfx_layout.h"

using namespace driver;
using namespace folder_launch;

namespace {

const char kCommandKey[] = "tolvar\\shell\\open\\command";
const std::string kNotFound =
    "Tolvar not found on your system.\n"
    "\n"
    "Tolvar is an archive manager for Windows. It shows what a Zip file\n"
    "contains, unzips all of it or only the files you pick, and creates\n"
    "and changes Zip files of your own. You can obtain Tolvar from the\n"
    "Tolvar web site.";
const std::string kAboutStart = "This self-extracting Zip file was created by";
const std::string kDiskLabel =
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 1.";
const std::vector<Button> kOkOnly = {{IDOK, "OK"}};

std::string RecorderExe() { return WindowsPath(SFX_COMMAND_RECORDER_EXE); }

// Every "{dir}" in text replaced by folder.
std::string WithFolder(std::string text, const std::string& folder) {
  for (size_t at = text.find("{dir}"); at != std::string::npos; at = text.find("{dir}", at + folder.size()))
    text.replace(at, 5, folder);
  return text;
}

std::string PaddedTo(std::string text, size_t length) {
  if (text.size() < length) text.append(length - text.size(), 'x');
  return text;
}

// The registered command for one test: set (or absent with nullopt) at the
// start, removed at the end.
class Registration {
 public:
  explicit Registration(const std::optional<std::string>& value) {
    Remove();
    if (!value) return;
    if (RegSetValueA(HKEY_CLASSES_ROOT, kCommandKey, REG_SZ, value->c_str(),
                     static_cast<DWORD>(value->size())) != ERROR_SUCCESS)
      ADD_FAILURE() << "cannot register " << *value;
    char back[1024] = {};
    LONG size = sizeof back;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, kCommandKey, back, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(back), *value) << "the registry holds another value";
  }
  ~Registration() { Remove(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  static void Remove() { RegDeleteTreeA(HKEY_CLASSES_ROOT, "tolvar"); }
};

// What the recorder named program.exe in folder wrote, if it ran.
std::optional<std::string> Recorded(const std::string& folder, const std::string& program) {
  return ReadFileText(folder + "\\" + program + ".cmdline");
}

void PlaceRecorder(const std::string& folder, const std::string& exeName) {
  const std::string to = folder + "\\" + exeName;
  if (!CopyFileA(RecorderExe().c_str(), to.c_str(), FALSE))
    ADD_FAILURE() << "cannot copy the recorder to " << to << " (error " << GetLastError() << ")";
}

// A spanned set asks for disk 1 at start-up; the self-extractor does not lie
// on a labelled disk, so every such question is answered with Ignore.
bool LaunchAnsweringDiskPrompts(Sfx& run, const std::string& exe) {
  if (exe.empty() || !Start(run.process, exe, "")) return false;
  const std::string title = std::string(kCaption) + " - " + FileName(exe);
  Eventually(
      [&] {
        for (HWND window : VisibleWindows(run.process)) {
          if (WindowText(window) == title) run.dialog = window;
          if (run.dialog == nullptr && IsMessageBox(window)) {
            const MessageBoxInfo box = ReadMessageBox(window);
            EXPECT_EQ(box.text, kDiskLabel);
            PressButton(window, IDIGNORE);
            WaitUntilGone(window);
          }
        }
        return run.dialog != nullptr || !IsRunning(run.process);
      },
      kWindowTimeoutMs);
  if (run.dialog == nullptr) ADD_FAILURE() << "no dialog titled " << title;
  return run.dialog != nullptr;
}

bool IsForeground(HWND dialog) {
  return Eventually([&] { return GetForegroundWindow() == dialog; }, 5000);
}

// Clicks the middle of the control through the system's input, with Shift
// held down around the click when asked; the program sees the Shift key as
// its own thread's key state when the click reaches it.
void ClickThroughInput(HWND dialog, int id, bool withShift) {
  const RECT r = ControlRect(dialog, id);
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  const LONG x = ((r.left + r.right) / 2) * 65535 / (width - 1);
  const LONG y = ((r.top + r.bottom) / 2) * 65535 / (height - 1);
  std::vector<INPUT> inputs;
  auto shift = [&](DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SHIFT;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(VK_SHIFT, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  };
  auto mouse = [&](DWORD flags) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dx = x;
    input.mi.dy = y;
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs.push_back(input);
  };
  if (withShift) shift(0);
  mouse(0);
  mouse(MOUSEEVENTF_LEFTDOWN);
  mouse(MOUSEEVENTF_LEFTUP);
  if (withShift) shift(KEYEVENTF_KEYUP);
  const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  EXPECT_EQ(sent, inputs.size()) << "SendInput error " << GetLastError();
}

// After a successful start: the dialog closes without any box, exit code 0.
void ExpectQuietEnd(Sfx& run) {
  ExitResult result;
  const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(run.process, result);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitDone);
  for (const MessageBoxInfo& box : boxes) ADD_FAILURE() << "unexpected box: " << box.text;
}

void ExpectNotFoundBox(const Sfx& run) {
  const MessageBoxInfo box = AnswerBox(run.process, IDOK);
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.text, kNotFound);
  EXPECT_EQ(box.icon, Icon::None);
  EXPECT_EQ(box.buttons, kOkOnly);
  EXPECT_EQ(box.owner, run.dialog);
}

// ---- Started ----------------------------------------------------------------

struct StartCase {
  const char* name;
  std::vector<std::string> programs;  // copies of the recorder in the case's folder
  std::string registered;             // "{dir}": that folder
  size_t paddedTo;                    // 0, or the value's length with "x" added
  const char* sfxName;
  std::uint32_t flags;                // set in the parameter block
  const char* startedProgram;         // which copy must have run
  std::string commandLine;            // what it was given
};

const StartCase kStartCases[] = {
    {"ProgramBlankAndArguments", {"manager.exe"}, "{dir}\\manager.exe \"%1\" /open", 0, "small.exe", 0,
     "manager", "{dir}\\manager.exe \"{dir}\\small.exe\""},
    {"ValueWithoutBlankGetsPath", {"manager.exe"}, "{dir}\\manager.exe", 0, "small.exe", 0, "manager",
     "{dir}\\manager.exe \"{dir}\\small.exe\""},
    {"ProgramPathCutAtBlank", {"tol.exe", "tol var.exe"}, "{dir}\\tol var.exe \"%1\"", 0, "small.exe", 0,
     "tol", "{dir}\\tol \"{dir}\\small.exe\""},
    {"Value260Characters", {"manager.exe"}, "{dir}\\manager.exe ", 260, "small.exe", 0, "manager",
     "{dir}\\manager.exe \"{dir}\\small.exe\""},
    {"SpannedZipNamesPassZip", {"manager.exe"}, "{dir}\\manager.exe \"%1\"", 0, "SPANNED.EXE", SFX_SPANNED,
     "manager", "{dir}\\manager.exe \"{dir}\\SPANNED.zip\""},
    {"SpannedZipNamesValueWithoutBlank", {"manager.exe"}, "{dir}\\manager.exe", 0, "SPANNED.EXE",
     SFX_SPANNED, "manager", "{dir}\\manager.exe \"{dir}\\SPANNED.zip\""},
    {"SpannedExeNamesPassOwnPath", {"manager.exe"}, "{dir}\\manager.exe \"%1\"", 0, "SPANNED.EXE",
     SFX_SPANNED | SFX_SPANNED_EXE, "manager", "{dir}\\manager.exe \"{dir}\\SPANNED.EXE\""},
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class ArchiveManagerStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(ArchiveManagerStart, GetsSelfExtractorPath) {
  const StartCase& c = GetParam();
  const std::string dir = FreshFolder(std::string("manager_") + c.name);
  for (const std::string& program : c.programs) PlaceRecorder(dir, program);
  const std::string exe = SelfExtractor(dir, c.sfxName);
  ASSERT_FALSE(exe.empty());
  if (c.flags) ChangeFlags(exe, c.flags, 0);
  const std::string value = PaddedTo(WithFolder(c.registered, dir), c.paddedTo);
  if (c.paddedTo) ASSERT_EQ(value.size(), c.paddedTo);
  Registration registration(value);

  Sfx run;
  ASSERT_TRUE(c.flags & SFX_SPANNED ? LaunchAnsweringDiskPrompts(run, exe) : Launch(run, exe));
  PressButton(run.dialog, kRunManagerId);
  ExpectQuietEnd(run);
  Eventually([&] { return Recorded(dir, c.startedProgram).has_value(); });
  const std::optional<std::string> recorded = Recorded(dir, c.startedProgram);
  ASSERT_TRUE(recorded) << c.startedProgram << ".exe was not started";
  EXPECT_EQ(*recorded, WithFolder(c.commandLine, dir));
  for (const std::string& program : c.programs) {
    const std::string name = program.substr(0, program.size() - 4);
    if (name != c.startedProgram) EXPECT_FALSE(Recorded(dir, name)) << program << " was started";
  }
}

INSTANTIATE_TEST_SUITE_P(, ArchiveManagerStart, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Not started --------------------------------------------------------------

// A self-extractor and one recorder in a fresh folder.
struct Scene {
  std::string dir;
  std::string exe;
};

Scene Prepare(const std::string& name) {
  Scene scene;
  scene.dir = FreshFolder("manager_" + name);
  PlaceRecorder(scene.dir, "manager.exe");
  scene.exe = SelfExtractor(scene.dir, "small.exe");
  return scene;
}

TEST(ArchiveManagerRefusal, NothingRegisteredShowsNotFound) {
  const Scene scene = Prepare("none");
  Registration registration(std::nullopt);
  Sfx run;
  ASSERT_TRUE(Launch(run, scene.exe));
  PressButton(run.dialog, kRunManagerId);
  ExpectNotFoundBox(run);
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  CloseAndExpectEnd(run);
}

TEST(ArchiveManagerRefusal, Value261CharactersShowsNotFound) {
  const Scene scene = Prepare("long");
  Registration registration(PaddedTo(scene.dir + "\\manager.exe ", 261));
  Sfx run;
  ASSERT_TRUE(Launch(run, scene.exe));
  PressButton(run.dialog, kRunManagerId);
  ExpectNotFoundBox(run);
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  CloseAndExpectEnd(run);
  EXPECT_FALSE(Recorded(scene.dir, "manager"));
}

// The click that the Shift test makes, without Shift, starts the manager:
// the input reaches the program.
TEST(ArchiveManagerRefusal, ClickWithoutShiftStarts) {
  const Scene scene = Prepare("click");
  Registration registration(scene.dir + "\\manager.exe \"%1\"");
  Sfx run;
  ASSERT_TRUE(Launch(run, scene.exe));
  ASSERT_TRUE(IsForeground(run.dialog)) << "the dialog is not in the foreground";
  ClickThroughInput(run.dialog, kRunManagerId, false);
  ExpectQuietEnd(run);
  EXPECT_TRUE(Eventually([&] { return Recorded(scene.dir, "manager").has_value(); }));
}

TEST(ArchiveManagerRefusal, ShiftHeldShowsNotFound) {
  const Scene scene = Prepare("shift");
  Registration registration(scene.dir + "\\manager.exe \"%1\"");
  Sfx run;
  ASSERT_TRUE(Launch(run, scene.exe));
  ASSERT_TRUE(IsForeground(run.dialog)) << "the dialog is not in the foreground";
  ClickThroughInput(run.dialog, kRunManagerId, true);
  ExpectNotFoundBox(run);
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  CloseAndExpectEnd(run);
  EXPECT_FALSE(Recorded(scene.dir, "manager")) << "the manager was started with Shift held";
}

// A program that cannot be started: no box, the dialog stays. The About box
// asked for right after the click shows that the click has been handled, and
// it is the only box.
TEST(ArchiveManagerRefusal, ProgramThatCannotStartIsSilent) {
  const Scene scene = Prepare("missing");
  Registration registration(scene.dir + "\\no such\\manager.exe \"%1\"");
  Sfx run;
  ASSERT_TRUE(Launch(run, scene.exe));
  PressButton(run.dialog, kRunManagerId);
  PressButton(run.dialog, kAboutId);
  HWND box = WaitForMessageBox(run.process);
  ASSERT_NE(box, nullptr);
  const std::string text = ReadMessageBox(box).text;
  EXPECT_EQ(text.rfind(kAboutStart, 0), 0u) << "the first box shows: " << text;
  EXPECT_EQ(MessageBoxes(run.process).size(), 1u);
  PressButton(box, IDOK);
  WaitUntilGone(box);
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  EXPECT_TRUE(MessageBoxes(run.process).empty());
  CloseAndExpectEnd(run);
  EXPECT_FALSE(Recorded(scene.dir, "manager"));
}

}  // namespace
