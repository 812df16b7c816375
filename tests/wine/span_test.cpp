// Spanned sets under Wine: mksfx --span writes one folder per disk; the test
// "inserts" a disk by pointing drive A: at its folder through Wine's mount
// manager, which also gives the drive its volume label (the folder's
// .windows-label file, read when the drive is defined). The self-extractor
// runs from A:, asks for each disk in turn, and the test answers its boxes
// from a table of steps. A set may be renamed to a name outside the code
// page, as a recipient may save it: the disks' files then follow that name.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver.h"
#include "extract_support.h"

namespace {

using driver::Button;
using driver::Icon;

constexpr char kDrive = 'A';
constexpr char kDiskBytes[] = "48000";  // the program takes most of disk 1; the fixture fills three disks
constexpr int kDisks = 3;
constexpr int kMeter = 201;

// Wine's own mount manager request: define (or, with DRIVE_NO_ROOT_DIR and no
// mount point, remove) a drive letter as a Linux folder.
struct UnixDriveRequest {
  ULONG size;
  ULONG type;
  ULONG fsType;
  DWORD serial;
  ULONGLONG unixDevice;
  WCHAR letter;
  USHORT mountPointOffset;
  USHORT deviceOffset;
  USHORT labelOffset;
};
const DWORD kDefineUnixDrive = CTL_CODE(0x6D, 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS);
constexpr size_t kRequestRoom = 1024;

bool DefineDrive(char letter, const std::string& unixFolder, ULONG type) {
  HANDLE manager = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (manager == INVALID_HANDLE_VALUE) return false;
  char request[kRequestRoom] = {};
  UnixDriveRequest* drive = reinterpret_cast<UnixDriveRequest*>(request);
  size_t size = sizeof *drive;
  drive->letter = static_cast<WCHAR>(letter);
  drive->type = type;
  if (!unixFolder.empty() && size + unixFolder.size() + 1 <= sizeof request) {
    std::memcpy(request + size, unixFolder.c_str(), unixFolder.size() + 1);
    drive->mountPointOffset = static_cast<USHORT>(size);
    size += unixFolder.size() + 1;
  }
  drive->size = static_cast<ULONG>(size);
  DWORD returned = 0;
  BOOL ok = DeviceIoControl(manager, kDefineUnixDrive, request, static_cast<DWORD>(size), nullptr, 0, &returned,
                            nullptr);
  CloseHandle(manager);
  return ok != FALSE;
}

// "Z:\a\b" as Linux sees it.
std::string UnixPath(const std::string& windowsPath) {
  std::string path = windowsPath.substr(2);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string DiskFolder(const std::string& set, int disk) { return set + "\\disk" + std::to_string(disk); }

// Puts the disk into drive A:, with the volume label, or none when empty.
void InsertDisk(const std::string& set, int disk, const std::string& label) {
  const std::string folder = DiskFolder(set, disk);
  const std::string labelFile = folder + "\\.windows-label";
  std::error_code error;
  std::filesystem::remove(labelFile, error);
  if (!label.empty()) extract::WriteAll(labelFile, label);
  ASSERT_TRUE(DefineDrive(kDrive, UnixPath(folder), DRIVE_REMOVABLE)) << "drive A: not defined: " << GetLastError();
}

std::string Label(int disk) {
  char label[16];
  wsprintfA(label, "PKBACK# %03d", disk);
  return label;
}

// Writes the set of the fixture tree; "" when mksfx refuses.
std::string MakeSet(const std::string& name, bool zipNames) {
  const std::string folder = extract::ScratchFolder("span_" + name);
  std::string arguments = std::string("--span ") + kDiskBytes + (zipNames ? " --span-zip" : "") + " --stub \"" +
                          driver::StubExe() + "\" \"" + driver::FixturePath("span/tree.zip") + "\" -o \"" + folder +
                          "\\SETUP.EXE\"";
  const driver::ConsoleResult result = driver::RunConsole(driver::MksfxExe(), arguments);
  if (!result.ended || result.code != 0) {
    ADD_FAILURE() << "mksfx " << arguments << " failed (" << result.code << "):\n" << result.output;
    return "";
  }
  for (int disk = 1; disk <= kDisks; ++disk)
    EXPECT_NE(result.output.find("disk" + std::to_string(disk) + ": volume label \"" + Label(disk) + "\""),
              std::string::npos)
        << result.output;
  EXPECT_FALSE(extract::Exists(DiskFolder(folder, kDisks + 1))) << "more disks than the test expects";
  return folder;
}

const std::vector<Button> kOkCancel = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
const std::vector<Button> kAbortRetryIgnore = {{IDABORT, "&Abort"}, {IDRETRY, "&Retry"}, {IDIGNORE, "&Ignore"}};

std::string InsertText(int disk) { return "Please insert disk " + std::to_string(disk) + " in drive A:."; }
std::string MissingText(int disk) {
  return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number " +
         std::to_string(disk) + ".";
}

// One box the program shows and the user's answer: first the disk put into
// the drive (0: none, the drive stays as it is), then the button.
struct Step {
  bool missingLabel;  // message 4 rather than message 1
  int askedDisk;
  int insertDisk;
  bool labelled;
  int press;
};

struct SpanCase {
  const char* name;
  bool zipNames;
  int startDiskLabel;  // the label disk 1 carries at the start
  std::vector<Step> steps;
  bool completes;  // the whole tree is extracted
  // A file of the tree found in the target beforehand: the overwrite question
  // for it, wherever it comes between the disk prompts, is answered No.
  const char* kept = nullptr;
  // The name (UTF-8) the set's files are given in place of SETUP: the
  // program's on disk 1 as it is here, the others' with the extension mksfx
  // gave them.
  const char* program = nullptr;
};

// Gives the set's files the program's name: disk 1's program as it is, the
// archive's parts keeping their extension.
void RenameSet(const std::string& set, const std::string& program) {
  const std::string stem = program.substr(0, program.rfind('.'));
  for (int disk = 1; disk <= kDisks; ++disk) {
    for (const char* extension : {".EXE", ".ZIP"}) {
      const std::string from = DiskFolder(set, disk) + "\\SETUP" + extension;
      if (!extract::Exists(from)) continue;
      const bool isProgram = disk == 1 && std::string(extension) == ".EXE";
      const std::string to = DiskFolder(set, disk) + "\\" + (isProgram ? program : stem + extension);
      EXPECT_TRUE(MoveFileW(extract::Wide(from).c_str(), extract::Wide(to).c_str())) << from << ": " << GetLastError();
    }
  }
}

constexpr char kKeptBytes[] = "the target's own copy\n";

void PrintTo(const SpanCase& c, std::ostream* out) { *out << c.name; }

HWND NextBoxOrEnd(const driver::Process& process) {
  const DWORD deadline = GetTickCount() + driver::kWindowTimeoutMs;
  while (driver::IsRunning(process) && GetTickCount() < deadline) {
    for (HWND window : driver::VisibleWindows(process))
      if (driver::IsMessageBox(window)) return window;
    Sleep(driver::kPollMs);
  }
  return nullptr;
}

// The first disk prompt comes after some 4 KB of output, long before the
// meter's half-second timer; a spanned set has the meter up from the start.
void ExpectMeterInPlaceOfStatusLine(const driver::Process& process, const std::string& program) {
  HWND dialog = nullptr;
  for (HWND window : driver::VisibleWindows(process))
    if (extract::WideText(window) == std::string(extract::kCaption) + " - " + program) dialog = window;
  ASSERT_NE(dialog, nullptr) << "no main dialog behind the disk prompt";
  EXPECT_TRUE(driver::IsControlVisible(dialog, kMeter));
  EXPECT_FALSE(driver::IsControlVisible(dialog, extract::kStatusLine));
}

class SpannedSet : public testing::TestWithParam<SpanCase> {
 protected:
  void TearDown() override { DefineDrive(kDrive, "", DRIVE_NO_ROOT_DIR); }
};

TEST_P(SpannedSet, AnswersEveryDiskPrompt) {
  const SpanCase& c = GetParam();
  const std::string set = MakeSet(c.name, c.zipNames);
  ASSERT_FALSE(set.empty());
  const std::string target = extract::ScratchFolder(std::string("span_target_") + c.name);
  const std::string tree = driver::FixturePath("span/tree");
  if (c.kept) {
    std::filesystem::create_directories(std::filesystem::path(target + "\\" + c.kept).parent_path());
    extract::WriteAll(target + "\\" + c.kept, kKeptBytes);
  }
  const std::string program = c.program ? c.program : "SETUP.EXE";
  if (c.program) RenameSet(set, program);
  InsertDisk(set, 1, Label(c.startDiskLabel));
  driver::Process process;
  ASSERT_TRUE(extract::StartWide(process, extract::Wide("A:\\" + program), extract::AutoSwitch(target)));
  const std::string overwriteText =
      c.kept ? "File " + target + "\\" + c.kept + " already exists.  Overwrite file?" : std::string();
  int questions = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    HWND box = NextBoxOrEnd(process);
    ASSERT_NE(box, nullptr) << "the program ended or stayed silent before its disk prompt";
    driver::MessageBoxInfo info = driver::ReadMessageBox(box);
    if (c.kept && info.text == overwriteText) {
      EXPECT_EQ(info.icon, Icon::None);
      EXPECT_EQ(info.buttons, (std::vector<Button>{{IDYES, "&Yes"}, {IDNO, "&No"}, {IDCANCEL, "Cancel"}}));
      questions++;
      driver::PressButton(box, IDNO);
      box = NextBoxOrEnd(process);
      ASSERT_NE(box, nullptr) << "the program ended or stayed silent before its disk prompt";
      info = driver::ReadMessageBox(box);
    }
    EXPECT_EQ(info.caption, extract::kCaption);
    if (step.missingLabel) {
      EXPECT_EQ(info.text, MissingText(step.askedDisk));
      EXPECT_EQ(info.icon, Icon::Question);
      EXPECT_EQ(info.buttons, kAbortRetryIgnore);
    } else {
      EXPECT_EQ(info.text, InsertText(step.askedDisk));
      EXPECT_EQ(info.icon, Icon::None);
      EXPECT_EQ(info.buttons, kOkCancel);
    }
    if (i == 0 && c.startDiskLabel == 1) ExpectMeterInPlaceOfStatusLine(process, program);
    if (step.insertDisk) InsertDisk(set, step.insertDisk, step.labelled ? Label(step.insertDisk) : "");
    driver::PressButton(box, step.press);
  }
  driver::ExitResult exit;
  for (const driver::MessageBoxInfo& more : driver::DismissBoxesUntilExit(process, exit))
    ADD_FAILURE() << "a further box \"" << more.caption << "\": " << more.text;
  EXPECT_TRUE(exit.ended);
  // A set not read to its end was given up at a disk prompt by the user.
  EXPECT_EQ(exit.code, c.completes ? driver::kExitDone : driver::kExitCancelled);
  if (!c.completes) return;
  if (c.kept) {
    EXPECT_EQ(questions, 1);
    // Kept as it was; put back the tree's copy to compare the rest.
    EXPECT_EQ(extract::ReadAll(target + "\\" + c.kept), kKeptBytes);
    extract::WriteAll(target + "\\" + c.kept, extract::ReadAll(tree + "\\" + c.kept));
  }
  extract::ExpectSameTree(tree, target, c.kept ? std::set<std::string>{c.kept} : std::set<std::string>{});
}

const Step kAsk2Give2 = {false, 2, 2, true, IDOK};
const Step kAsk3Give3 = {false, 3, 3, true, IDOK};

const SpanCase kCases[] = {
    {"ExeNames", false, 1, {kAsk2Give2, kAsk3Give3}, true},
    {"ZipNames", true, 1, {kAsk2Give2, kAsk3Give3}, true},
    {"WrongDiskAskedAgain", false, 1, {{false, 2, 3, true, IDOK}, kAsk2Give2, kAsk3Give3}, true},
    {"UnlabelledRetry", false, 1, {{false, 2, 2, false, IDOK}, {true, 2, 2, true, IDRETRY}, kAsk3Give3}, true},
    // Ignore takes the unlabelled disk for disk 2; disk 3 is then asked for
    // with message 4, as the drive still holds a disk without a label.
    {"UnlabelledIgnore", false, 1, {{false, 2, 2, false, IDOK}, {true, 2, 0, false, IDIGNORE}, {true, 3, 3, true, IDRETRY}},
     true},
    {"UnlabelledAbort", false, 1, {{false, 2, 2, false, IDOK}, {true, 2, 0, false, IDABORT}}, false},
    {"CancelDuringUnzip", false, 1, {{false, 2, 0, false, IDCANCEL}}, false},
    {"CancelFirstDiskAtStart", false, 2, {{false, 1, 0, false, IDCANCEL}}, false},
    // noise.bin's data, 61000 bytes, runs over at least one change of disk:
    // declining to overwrite it skips its data there, and the walk goes on
    // at the next entry's header, not in what is left of the data.
    {"KeepFileAcrossDisks", false, 1, {kAsk2Give2, kAsk3Give3}, true, "data\\noise.bin"},
    // Names no ANSI function of code page 1252 can open: the program opens
    // itself, and each disk's file, by the UTF-16 name it was saved under.
    {"GreekExeNames", false, 1, {kAsk2Give2, kAsk3Give3}, true, nullptr, "Ελληνικά.exe"},
    {"JapaneseZipNames", true, 1, {kAsk2Give2, kAsk3Give3}, true, nullptr, "日本語 😀.exe"},
    {"JapaneseCancelAtDisk2", false, 1, {{false, 2, 0, false, IDCANCEL}}, false, nullptr, "日本語.exe"},
};

INSTANTIATE_TEST_SUITE_P(Disks, SpannedSet, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SpanCase>& info) { return std::string(info.param.name); });

}  // namespace
