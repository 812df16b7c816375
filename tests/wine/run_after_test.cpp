// A self-extractor built with --run starts a program of its archive after a
// full unzip: from the unzip folder, by its full path, with the arguments as
// given, and ends with the program's exit code; a program that cannot start
// gets an error box and exit code 2. With --temp it unzips into a new folder
// under %TEMP% and removes it afterwards, whatever the program left there,
// without following a junction out of it. A changed or damaged setting is
// never run. The program is run_recorder.exe, which writes what it saw.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "memory_scan.h"
#include "startup_support.h"
#include "zip/sfx_layout.h"

using namespace driver;
using namespace memory_scan;
using namespace startup_test;

namespace {

constexpr DWORD kProgramExit = 3;
constexpr int kStatusLine = 109;
constexpr int kDescription = 101;
constexpr int kFolderField = 106;
constexpr int kFolderLabel = 105;
constexpr int kPasswordField = 402;

std::string RecorderExe() { return WindowsPath(SFX_RUN_RECORDER_EXE); }

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One case's folder: in\ (the tree the self-extractor is built from),
// sample.exe, out\ (the /AUTO target), tmp\ (its %TEMP%), record.txt.
struct RunFolder {
  std::string dir;

  explicit RunFolder(const std::string& name) : dir(FreshFolder("run_after\\" + name)) {
    for (const char* sub : {"\\in", "\\in\\bin", "\\in\\my tools", "\\tmp"}) CreateDirectoryA((dir + sub).c_str(), nullptr);
    CopyFileA(RecorderExe().c_str(), (dir + "\\in\\bin\\rec.exe").c_str(), FALSE);
    CopyFileA(RecorderExe().c_str(), (dir + "\\in\\my tools\\rec 2.exe").c_str(), FALSE);
    WriteText(dir + "\\in\\data.txt", "data\n");
  }
  std::string Out() const { return dir + "\\out"; }
  std::string Tmp() const { return dir + "\\tmp"; }
  std::string Record() const { return dir + "\\record.txt"; }

  std::string Build(const std::vector<std::string>& options) const {
    return BuildSelfExtractorFrom(dir + "\\in", dir, options);
  }

  // The program's record and exit code come through the environment.
  bool Start(Process& sfx, const std::string& tail, const std::vector<std::string>& env = {}) const {
    StartOptions options;
    options.workDir = dir;
    options.env = {"SFX_RUN_RECORD=" + Record(), "TMP=" + Tmp(), "TEMP=" + Tmp(),
                   "SFX_RUN_EXIT=" + std::to_string(kProgramExit)};
    options.env.insert(options.env.end(), env.begin(), env.end());
    return driver::Start(sfx, dir + "\\" + kSfxName, tail, options);
  }

  // Built with options and started without switches: its main dialog, or
  // null (and a failure).
  HWND OpenDialog(Process& sfx, const std::vector<std::string>& options) const {
    if (Build(options).empty() || !Start(sfx, "")) return nullptr;
    return WaitForMainDialog(sfx);
  }

  // "cmdline", "cwd", "module", ...: what the program wrote; empty when it did not run.
  std::map<std::string, std::string> Seen() const {
    std::map<std::string, std::string> seen;
    std::istringstream lines(ReadText(Record()));
    for (std::string line; std::getline(lines, line);) {
      size_t equals = line.find('=');
      if (equals != std::string::npos) seen[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return seen;
  }
};

// The program ends the run with its code, and the self-extractor shows no box.
void ExpectProgramExit(Process& sfx, DWORD code) {
  ExitResult result;
  for (const MessageBoxInfo& box : DismissBoxesUntilExit(sfx, result))
    ADD_FAILURE() << "unexpected box \"" << box.caption << "\": " << box.text;
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, code);
}

// The system's text for an error, as the self-extractor shows it.
std::string SystemReason(DWORD error) {
  char text[256] = {};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           sizeof text, nullptr);
  while (n && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  return std::string(text, n);
}

// The error box of a program that could not start, answered with OK: exit code 2.
void ExpectCannotStart(Process& sfx, const std::string& path, DWORD error) {
  HWND box = WaitForFilledMessageBox(sfx);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), kCaption,
                           "Could not start \"" + path + "\":\n" + SystemReason(error), Icon::Error, OkButton()));
  AnswerAndExpectQuietEnd(sfx, box, IDOK, kExitFailed);
}

// ---- The program after the unzip ---------------------------------------------

struct CommandCase {
  const char* name;
  const char* run;      // --run
  const char* program;  // the path below the unzip folder
  const char* arguments;
};

const CommandCase kCommands[] = {
    {"PlainName", "bin/rec.exe", "bin\\rec.exe", ""},
    {"Arguments", "bin/rec.exe one \"two three\"  x ", "bin\\rec.exe", " one \"two three\"  x "},
    {"QuotedNameWithBlanks", "\"my tools/rec 2.exe\" /S", "my tools\\rec 2.exe", " /S"},
};

class RunAfterUnzip : public ::testing::TestWithParam<CommandCase> {};
void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

TEST_P(RunAfterUnzip, AutoStartsItFromTheFolderWithItsArguments) {
  const CommandCase& c = GetParam();
  RunFolder f(std::string("auto_") + c.name);
  ASSERT_FALSE(f.Build({"--run", c.run}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO " + f.Out()));
  ExpectProgramExit(sfx, kProgramExit);
  auto seen = f.Seen();
  const std::string path = f.Out() + "\\" + c.program;
  EXPECT_EQ(seen["cmdline"], "\"" + path + "\"" + c.arguments);
  EXPECT_EQ(seen["cwd"], f.Out());
  EXPECT_EQ(seen["module"], path);
  EXPECT_EQ(ReadText(f.Out() + "\\data.txt"), "data\n");
}

INSTANTIATE_TEST_SUITE_P(, RunAfterUnzip, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// The program's path takes the same changes as the unzipped file's name.
TEST(RunAfterUnzipNames, ADeviceNameIsStartedUnderTheNameItWasWrittenAs) {
  RunFolder f("device_name");
  ASSERT_FALSE(BuildSelfExtractorFrom(FixturePath("run/device.zip"), f.dir, {"--run", "aux.exe /x"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO " + f.Out()));
  ExpectProgramExit(sfx, kProgramExit);
  auto seen = f.Seen();
  EXPECT_EQ(seen["cmdline"], "\"" + f.Out() + "\\_aux.exe\" /x");
  EXPECT_EQ(seen["module"], f.Out() + "\\_aux.exe");
}

TEST(RunAfterDialog, SaysWhatItStartsAndStartsItOnceUnzippedWithoutABox) {
  RunFolder f("interactive");
  Process sfx;
  HWND dialog = f.OpenDialog(sfx, {"--run", "bin/rec.exe /S", "--folder", f.Out()});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ControlText(dialog, kStatusLine), "After unzipping, bin/rec.exe will be started.");
  EXPECT_TRUE(IsControlVisible(dialog, kFolderField));
  Sleep(1000);
  EXPECT_FALSE(Exists(f.Record())) << "the program ran before Unzip";
  PressButton(dialog, IDOK);
  ExpectProgramExit(sfx, kProgramExit);
  auto seen = f.Seen();
  EXPECT_EQ(seen["cmdline"], "\"" + f.Out() + "\\bin\\rec.exe\" /S");
  EXPECT_EQ(seen["cwd"], f.Out());
}

TEST(RunAfterDialog, ClosedWithoutUnzipStartsNothing) {
  RunFolder f("closed");
  Process sfx;
  HWND dialog = f.OpenDialog(sfx, {"--run", "bin/rec.exe", "--temp"});
  ASSERT_NE(dialog, nullptr);
  CloseDialogAndExpectEnd(sfx, dialog);
  EXPECT_FALSE(Exists(f.Record()));
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
}

TEST(RunAfterUnzipFailure, AFileThatIsNoProgramGivesTheReasonAndExitCode2) {
  RunFolder f("no_program");
  ASSERT_FALSE(f.Build({"--run", "data.txt"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO " + f.Out()));
  ExpectCannotStart(sfx, f.Out() + "\\data.txt", ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(ReadText(f.Out() + "\\data.txt"), "data\n");
}

// The password is a secret: once the dialog has ended it is wiped, so the
// self-extractor, waiting for the program it started, holds no copy of it.
// The program waits until the test has looked. While the overwrite question
// is up, after the password was typed, the same scan finds it.
TEST(RunAfterPassword, IsWipedBeforeTheProgramStarts) {
  RunFolder f("password");
  const std::string password = ReadText(FixturePath("run/secret.txt"));
  ASSERT_FALSE(password.empty());
  CreateDirectoryA(f.Out().c_str(), nullptr);
  WriteText(f.Out() + "\\data.txt", "old\n");
  const std::string release = f.dir + "\\release.txt";
  ASSERT_FALSE(BuildSelfExtractorFrom(FixturePath("run/secret.zip"), f.dir, {"--run", "rec.exe", "--folder", f.Out()})
                   .empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "", {"SFX_RUN_WAIT=" + release}));
  HWND dialog = WaitForMainDialog(sfx);
  ASSERT_NE(dialog, nullptr);
  PressButton(dialog, IDOK);
  HWND prompt = WaitForWindow(sfx, std::string(kCaption) + " - Password", "#32770");
  ASSERT_NE(prompt, nullptr);
  TypeText(Control(prompt, kPasswordField), password);
  PressButton(prompt, IDOK);

  HWND question = WaitForMessageBox(sfx);
  ASSERT_NE(question, nullptr);
  EXPECT_EQ(ReadMessageBox(question).text, "File " + f.Out() + "\\data.txt already exists.  Overwrite file?");
  EXPECT_GE(CountInPrivateMemory(sfx.handle, password, true), 1u) << "the scan finds nothing";
  PressButton(question, IDYES);

  for (int i = 0; i < 300 && !Exists(f.Record()); ++i) Sleep(100);
  ASSERT_TRUE(Exists(f.Record())) << "the program did not start";
  EXPECT_TRUE(IsRunning(sfx));
  EXPECT_EQ(CountInPrivateMemory(sfx.handle, password, true), 0u) << "the password is kept while the program runs";
  WriteText(release, "");
  ExpectProgramExit(sfx, kProgramExit);
  EXPECT_EQ(f.Seen()["cwd"], f.Out());
  EXPECT_EQ(ReadText(f.Out() + "\\data.txt"), "data\n");
}

// ---- The installer mode ------------------------------------------------------

// Whatever the folder given after AUTO, the unzip goes to %TEMP%.
TEST(TempFolder, AutoRunsInANewFolderUnderTempAndLeavesNothing) {
  RunFolder f("temp_auto");
  ASSERT_FALSE(f.Build({"--run", "bin/rec.exe a", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO " + f.Out()));
  ExpectProgramExit(sfx, kProgramExit);
  auto seen = f.Seen();
  const std::string made = f.Tmp() + "\\TolvarSfx1";
  EXPECT_EQ(seen["cmdline"], "\"" + made + "\\bin\\rec.exe\" a");
  EXPECT_EQ(seen["cwd"], made);
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(made));
  EXPECT_FALSE(Exists(f.Out()));
}

TEST(TempFolder, TheDialogOffersNoFolderAndUnzipStartsTheProgram) {
  RunFolder f("temp_dialog");
  Process sfx;
  HWND dialog = f.OpenDialog(sfx, {"--run", "bin/rec.exe", "--temp"});
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(ControlText(dialog, kDescription),
            "To unzip all files in sample.exe to a temporary folder press the Unzip button.");
  EXPECT_EQ(ControlText(dialog, kStatusLine), "After unzipping, bin/rec.exe will be started.");
  EXPECT_FALSE(IsControlVisible(dialog, kFolderField));
  EXPECT_FALSE(IsControlVisible(dialog, kFolderLabel));
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
  PressButton(dialog, IDOK);
  ExpectProgramExit(sfx, kProgramExit);
  EXPECT_EQ(f.Seen()["cwd"], f.Tmp() + "\\TolvarSfx1");
  EXPECT_FALSE(Exists(f.Tmp() + "\\TolvarSfx1"));
}

// A file whose path under %TEMP% passes MAX_PATH, as an archive's deep names
// or the program may leave one, is removed with the rest. (Its path in the
// folder the self-extractor is built from stays short of MAX_PATH, which is
// all mksfx.exe reads under Wine.)
TEST(TempFolder, PathsBeyondMaxPathAreRemovedToo) {
  RunFolder f("temp_deep");
  const std::string made = f.Tmp() + "\\TolvarSfx1";
  const std::string first = "\\" + std::string(90, 'd'), name = "\\deep.txt";
  const std::string deep = first + "\\" + std::string(MAX_PATH + 2 - made.size() - first.size() - 1 - name.size(), 'e');
  ASSERT_EQ((made + deep + name).size(), size_t(MAX_PATH + 2));
  ASSERT_LT((f.dir + "\\in" + deep + name).size(), size_t(MAX_PATH));
  ASSERT_TRUE(CreateDirectoryA((f.dir + "\\in" + first).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((f.dir + "\\in" + deep).c_str(), nullptr));
  WriteText(f.dir + "\\in" + deep + name, "deep\n");
  ASSERT_FALSE(f.Build({"--run", "bin/rec.exe", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO"));
  ExpectProgramExit(sfx, kProgramExit);
  EXPECT_EQ(f.Seen()["cwd"], made);
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(made));
}

TEST(TempFolder, AFolderThatExistsIsNeverUsed) {
  RunFolder f("temp_planted");
  const std::string planted = f.Tmp() + "\\TolvarSfx1";
  CreateDirectoryA(planted.c_str(), nullptr);
  CreateDirectoryA((planted + "\\bin").c_str(), nullptr);
  WriteText(planted + "\\bin\\rec.exe", "planted");
  ASSERT_FALSE(f.Build({"--run", "bin/rec.exe", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO"));
  ExpectProgramExit(sfx, kProgramExit);
  EXPECT_EQ(f.Seen()["cwd"], f.Tmp() + "\\TolvarSfx2");
  EXPECT_EQ(ReadText(planted + "\\bin\\rec.exe"), "planted");
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{"TolvarSfx1\\bin\\rec.exe"});
}

TEST(TempFolder, AProgramThatCannotStartGivesTheBoxAndStillLeavesNothing) {
  RunFolder f("temp_no_program");
  ASSERT_FALSE(f.Build({"--run", "data.txt", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO"));
  ExpectCannotStart(sfx, f.Tmp() + "\\TolvarSfx1\\data.txt", ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
  EXPECT_FALSE(Exists(f.Tmp() + "\\TolvarSfx1"));
}

TEST(TempFolder, AFileStillOpenIsLeftSilently) {
  RunFolder f("temp_held");
  ASSERT_FALSE(f.Build({"--run", "bin/rec.exe", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO", {"SFX_RUN_HOLD=10", "SFX_RUN_HOLDER=" + RecorderExe()}));
  ExpectProgramExit(sfx, kProgramExit);
  EXPECT_EQ(f.Seen().count("hold"), 0u) << "the holder did not start";
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{"TolvarSfx1\\held.txt"});
  // Once the holder has ended the rest can go.
  const std::string held = f.Tmp() + "\\TolvarSfx1\\held.txt";
  for (int i = 0; i < 300 && !DeleteFileA(held.c_str()); ++i) Sleep(100);
}

TEST(TempFolder, AJunctionMadeInsideIsRemovedWithoutTouchingItsTarget) {
  RunFolder f("temp_junction");
  const std::string outside = f.dir + "\\outside";
  CreateDirectoryA(outside.c_str(), nullptr);
  WriteText(outside + "\\keep.txt", "keep\n");
  ASSERT_FALSE(f.Build({"--run", "bin/rec.exe", "--temp"}).empty());
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO", {"SFX_RUN_JUNCTION=" + outside}));
  ExpectProgramExit(sfx, kProgramExit);
  const std::string junction = f.Seen()["junction"];
  EXPECT_EQ(ReadText(outside + "\\keep.txt"), "keep\n");
  if (junction != "made") GTEST_SKIP() << "this Wine makes no junction: " << junction;
  EXPECT_EQ(FilesBelow(f.Tmp()), std::vector<std::string>{});
}

// ---- The setting in the file ---------------------------------------------------

// Where the program's stored name lies in the configuration block.
size_t ProgramNameAt(const Bytes& file, const std::string& name) {
  size_t at = file.find(std::string(4, '\0') + name + '\0', ReadParam(file, kConfigOffsetField));
  return at == std::string::npos ? at : at + 4;
}

// The box of a spanned set's first disk when the drive bears no set's label.
std::string MissingLabelText() {
  return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 1.";
}

// The self-extractor stops at start-up with the header-corrupt box: nothing
// is unzipped and nothing run. A file marked as a spanned set first asks for
// its first disk (missingLabelBoxes times), which Ignore takes as inserted.
void ExpectRefusedAsDamaged(const RunFolder& f, int missingLabelBoxes = 0) {
  Process sfx;
  ASSERT_TRUE(f.Start(sfx, "/AUTO " + f.Out()));
  for (int i = 0; i < missingLabelBoxes; ++i) {
    HWND ask = WaitForStartupBox(sfx);
    ASSERT_NE(ask, nullptr);
    ASSERT_TRUE(IsStartupBox(ReadMessageBox(ask), kCaption, MissingLabelText(), Icon::Question,
                             {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}}));
    PressButton(ask, IDIGNORE);
    WaitUntilGone(ask);
  }
  HWND box = WaitForStartupBox(sfx);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(IsStartupBox(ReadMessageBox(box), kCaption, kHeaderCorrupt, Icon::Error, OkButton()));
  AnswerAndExpectQuietEnd(sfx, box, IDOK, kExitFailed);
  EXPECT_FALSE(Exists(f.Record()));
  EXPECT_FALSE(Exists(f.Out()));
}

TEST(RunSettingIntegrity, AProgramChangedByHandFailsTheCrcCheck) {
  RunFolder f("changed");
  const std::string path = f.Build({"--run", "bin/rec.exe"});
  ASSERT_FALSE(path.empty());
  Bytes file = ReadBytes(path);
  size_t at = ProgramNameAt(file, "bin/rec.exe");
  ASSERT_NE(at, std::string::npos);
  file.replace(at, 11, "my tools/re");
  WriteBytes(path, file);
  ExpectRefusedAsDamaged(f);
}

struct DamageCase {
  const char* name;
  const char* replacement;   // put over "bin/rec.exe" (11 bytes), or nullptr
  int nulToMend;             // the NUL after the program (1) or after the arguments (2) made a letter
  std::uint32_t flagsOff;    // taken out of the flags
  std::uint32_t flagsOn;     // put into the flags
  bool withRun = true;       // built with --run
  int missingLabelBoxes = 0; // asked for the first disk before the refusal
};

const DamageCase kDamage[] = {
    {"ParentFolder", "../b/rec.ex", 0, 0, 0},
    {"DotsAndBlanks", "bin/. ./rec", 0, 0, 0},
    {"LeadingSeparator", "\\in/rec.exe", 0, 0, 0},
    {"Drive", "C:n/rec.exe", 0, 0, 0},
    {"FolderName", "bin/rec.ex/", 0, 0, 0},
    {"ProgramTooLong", nullptr, 1, 0, 0},
    {"ArgumentsUnterminated", nullptr, 2, 0, 0},
    {"TempWithoutRun", nullptr, 0, SFX_RUN, SFX_RUN_IN_TEMP},
    {"RunWithoutStrings", nullptr, 0, 0, SFX_RUN, false},
    // The builder refuses --run with --span. Disks named like the program
    // itself, so that start-up reads this file as the first disk.
    {"RunOnSpannedSet", nullptr, 0, 0, SFX_SPANNED | SFX_SPANNED_EXE, true, 2},
};

class RunSettingDamage : public ::testing::TestWithParam<DamageCase> {};
void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// The CRC is made right again: the setting's own check refuses it.
TEST_P(RunSettingDamage, IsRefusedAsADamagedFileAndNothingRuns) {
  const DamageCase& c = GetParam();
  RunFolder f(std::string("damaged_") + c.name);
  const std::string arguments(240, 'a');
  const std::string path =
      f.Build(c.withRun ? std::vector<std::string>{"--run", "bin/rec.exe " + arguments} : std::vector<std::string>{});
  ASSERT_FALSE(path.empty());
  Bytes file = ReadBytes(path);
  if (c.withRun) {
    size_t at = ProgramNameAt(file, "bin/rec.exe");
    ASSERT_NE(at, std::string::npos);
    if (c.replacement) file.replace(at, 11, c.replacement);
    if (c.nulToMend == 1) file[at + 11] = 'x';
    if (c.nulToMend == 2) file[at + 12 + arguments.size()] = 'x';
  }
  WriteParam(file, kFlagsField, (ReadParam(file, kFlagsField) & ~c.flagsOff) | c.flagsOn);
  RestampCrc(file);
  WriteBytes(path, file);
  ExpectRefusedAsDamaged(f, c.missingLabelBoxes);
}

INSTANTIATE_TEST_SUITE_P(, RunSettingDamage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
