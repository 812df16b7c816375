// The "Unzip to" folder of the main dialog: the default taken from TMP, TEMP
// or the Windows folder's TEMP, folders of double-byte characters whose
// second byte is that of a separator, taken whole, and the Browse button. The suites named
// Dbcs* run under code page 932 (CTest starts them with LANG=ja_JP.UTF-8);
// the others under the single-byte code page of the usual environment.
#include <gtest/gtest.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "folder_launch_support.h"

using namespace driver;
using namespace folder_launch;

namespace {

// Shift-JIS: "so" has 0x5C ("\") for its second byte; "tesuto" has none.
const std::string kSo = "\x83\x5C";
const std::string kTesuto = "\x83\x65\x83\x58\x83\x67";
const std::string kNoFolder = "No folder specified.";
const std::string kLongFolder = "The folder name is too long, please choose a shorter one.";
const std::vector<Button> kOkOnly = {{IDOK, "OK"}};
// The archive's files, as they land below the folder.
const std::vector<std::string> kUnzipped = {"docs\\", "docs\\notes.txt", "readme.txt"};
// Stands for "<Windows folder>\TEMP" in the tables.
const std::string kWindowsTempMark = "<windows TEMP>";

std::string WindowsTemp() {
  char folder[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(folder, MAX_PATH);
  return std::string(folder, n) + "\\TEMP";
}

std::string Resolved(const std::string& expected) {
  return expected == kWindowsTempMark ? WindowsTemp() : expected;
}

bool IsDoubleByteCodePage() { return IsDBCSLeadByte(0x83) != 0; }

// A fresh copy of the self-extractor in its own folder, so that every run
// starts from the same file.
std::string FreshSelfExtractor(const std::string& name) {
  return SelfExtractor(FreshFolder("folder_" + name), "small.exe");
}

// What the folder field offers when the program starts with these variables.
std::string FolderOffered(const std::optional<std::string>& tmp, const std::optional<std::string>& temp,
                          const std::string& runName) {
  ScopedVariables variables;
  variables.Set("TMP", tmp);
  variables.Set("TEMP", temp);
  Sfx run;
  if (!Launch(run, FreshSelfExtractor(runName))) return "<no dialog>";
  const std::string offered = FieldText(run.dialog, kFolderId);
  CloseAndExpectEnd(run);
  return offered;
}

// Types the folder and presses Unzip; returns the box that follows, answered.
MessageBoxInfo UnzipTo(const Sfx& run, const std::string& folder) {
  SetControlText(run.dialog, kFolderId, folder);
  PressButton(run.dialog, IDOK);
  return AnswerBox(run.process, IDOK);
}

void ExpectBox(const MessageBoxInfo& box, const std::string& text, Icon icon) {
  EXPECT_EQ(box.caption, kCaption);
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.icon, icon);
  EXPECT_EQ(box.buttons, kOkOnly);
}

// The dialog after a refused folder: still there, Unzip enabled again, the
// folder field as typed, no status text.
void ExpectBackToIdle(const Sfx& run, const std::string& folder) {
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(run.dialog, IDOK); }));
  EXPECT_EQ(FieldText(run.dialog, kFolderId), folder);
  EXPECT_EQ(ControlText(run.dialog, kStatusId), "");
}

// ---- The default folder under a single-byte code page ---------------------

struct DefaultCase {
  const char* name;
  std::optional<std::string> tmp;  // nullopt: not set at all
  std::optional<std::string> temp;
  std::string expected;
};

const std::string k260 = "C:\\" + std::string(257, 'a');
const std::string k261 = "C:\\" + std::string(258, 'a');

const DefaultCase kDefaultCases[] = {
    {"TmpTrailingBackslashRemoved", "C:\\TEMP\\", "D:\\T", "C:\\TEMP"},
    {"TmpDriveRootKeepsBackslash", "C:\\", "D:\\T", "C:\\"},
    {"TmpDoubleBackslashKept", "C:\\TEMP\\\\", "D:\\T", "C:\\TEMP\\\\"},
    {"TmpTwoCharactersKeepBackslash", "a\\", "D:\\T", "a\\"},
    {"TmpThreeCharactersLoseBackslash", "ab\\", "D:\\T", "ab"},
    {"TmpForwardSlashKept", "C:/TEMP/", "D:\\T", "C:/TEMP/"},
    {"TmpEmptyGivesTemp", "", "D:\\T", "D:\\T"},
    {"TmpMissingGivesTemp", std::nullopt, "D:\\T\\", "D:\\T"},
    {"Tmp260CharactersTaken", k260, "D:\\T", k260},
    {"Tmp261CharactersPassedOver", k261, "D:\\T", "D:\\T"},
    {"Temp261CharactersPassedOver", std::nullopt, k261, kWindowsTempMark},
    {"SingleByteCodePageTakesByte5CAfter83", "C:\\\x83\\T", "D:\\T", "C:\\\x83\\T"},
    {"NeitherGivesWindowsTemp", std::nullopt, std::nullopt, kWindowsTempMark},
    {"BothEmptyGiveWindowsTemp", "", "", kWindowsTempMark},
};

void PrintTo(const DefaultCase& c, std::ostream* out) { *out << c.name; }

class DefaultFolder : public ::testing::TestWithParam<DefaultCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(IsDoubleByteCodePage()) << "this suite runs under a single-byte code page, not "
                                         << GetACP();
  }
};

TEST_P(DefaultFolder, FolderFieldOffers) {
  const DefaultCase& c = GetParam();
  EXPECT_EQ(FolderOffered(c.tmp, c.temp, "default"), Resolved(c.expected));
}

INSTANTIATE_TEST_SUITE_P(, DefaultFolder, ::testing::ValuesIn(kDefaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The Windows folder's TEMP -------------------------------------------

// Moves the Windows folder's TEMP aside for one test and puts it back at the
// end under its own name, after removing what the test left in its place
// (the folder the program made, or the file the test made). A run that died
// on the way left the old TEMP aside: it is put back first.
class WindowsTempAside {
 public:
  WindowsTempAside() : temp_(WindowsTemp()) {
    Restore();
    const std::string name = ActualName(temp_);
    if (name.empty()) return;
    const std::string aside = Folder() + name + kAsideSuffix;
    if (!MoveFileA(temp_.c_str(), aside.c_str()))
      ADD_FAILURE() << "cannot move " << temp_ << " aside (error " << GetLastError() << ")";
  }
  ~WindowsTempAside() { Restore(); }
  WindowsTempAside(const WindowsTempAside&) = delete;
  WindowsTempAside& operator=(const WindowsTempAside&) = delete;
  const std::string& Path() const { return temp_; }

 private:
  static constexpr char kAsideSuffix[] = ".folder-test-aside";

  std::string Folder() const { return temp_.substr(0, temp_.size() - 4); }

  // The name as it is stored ("temp" under Wine), empty when there is none.
  static std::string ActualName(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return "";
    FindClose(search);
    return found.cFileName;
  }

  void Restore() {
    const std::string asideName = ActualName(temp_ + kAsideSuffix);
    if (asideName.empty()) return;
    if (FileExists(temp_)) DeleteFileA(temp_.c_str());
    if (FolderExists(temp_)) RemoveDirectoryA(temp_.c_str());
    const std::string from = Folder() + asideName;
    const std::string to = Folder() + asideName.substr(0, asideName.size() - (sizeof kAsideSuffix - 1));
    if (!MoveFileA(from.c_str(), to.c_str()))
      ADD_FAILURE() << "cannot put " << to << " back from " << from << " (error " << GetLastError() << ")";
  }

  std::string temp_;
};

TEST(WindowsTempFolder, CreatedWhenMissing) {
  WindowsTempAside aside;
  ASSERT_FALSE(FolderExists(aside.Path()) || FileExists(aside.Path()));
  EXPECT_EQ(FolderOffered(std::nullopt, std::nullopt, "windows_temp_created"), aside.Path());
  EXPECT_TRUE(FolderExists(aside.Path())) << "the program made no folder " << aside.Path();
}

TEST(WindowsTempFolder, FileNamedTempLeavesNoDefault) {
  WindowsTempAside aside;
  ASSERT_TRUE(WriteFileText(aside.Path(), "not a folder"));
  ScopedVariables variables;
  variables.Set("TMP", std::nullopt);
  variables.Set("TEMP", std::nullopt);
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("windows_temp_file")));
  EXPECT_EQ(FieldText(run.dialog, kFolderId), "");
  PressButton(run.dialog, IDOK);
  ExpectBox(AnswerBox(run.process, IDOK), kNoFolder, Icon::Error);
  ExpectBackToIdle(run, "");
  CloseAndExpectEnd(run, driver::kExitFailed);
  EXPECT_TRUE(FileExists(aside.Path())) << "the file named TEMP is gone";
}

// ---- The folder check, single-byte code page -------------------------------

TEST(SingleByteCodePage, FolderWithByte5CAfter83IsUnzippedInto) {
  ASSERT_FALSE(IsDoubleByteCodePage());
  const std::string parent = FreshFolder("target_single_byte");
  const std::string target = parent + "\\\x83\\";  // "f-hook" and a separator
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("single_byte_unzip")));
  ExpectBox(UnzipTo(run, target), "2 file(s) unzipped successfully", Icon::None);
  EXPECT_EQ(Below(parent + "\\\x83"), kUnzipped);
  CloseAndExpectEnd(run, driver::kExitDone);
}

// ---- Browse ---------------------------------------------------------------

HWND StaticWithText(HWND window, const std::string& text) {
  struct Search {
    const std::string* text;
    HWND found;
  } search = {&text, nullptr};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (ClassName(child) == "Static" && WindowText(child) == *s->text) s->found = child;
        return s->found == nullptr;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The shell's folder browser: a dialog of the process other than the main one.
HWND WaitForBrowser(const Sfx& run) {
  HWND browser = nullptr;
  Eventually(
      [&] {
        for (HWND window : VisibleWindows(run.process))
          if (window != run.dialog && ClassName(window) == "#32770") browser = window;
        return browser != nullptr;
      },
      kWindowTimeoutMs);
  if (browser == nullptr) ADD_FAILURE() << "no folder browser appeared";
  return browser;
}

TEST(BrowseButton, IsThereWithItsText) {
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("browse_button")));
  ASSERT_TRUE(HasControl(run.dialog, kBrowseId));
  EXPECT_EQ(ControlText(run.dialog, kBrowseId), "&Browse...");
  EXPECT_TRUE(IsControlVisible(run.dialog, kBrowseId));
  EXPECT_TRUE(IsControlEnabled(run.dialog, kBrowseId));
  CloseAndExpectEnd(run);
}

TEST(BrowseButton, CancelledBrowserChangesNothing) {
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("browse_cancel")));
  const std::string typed = "C:\\typed before browsing";
  SetControlText(run.dialog, kFolderId, typed);
  PressButton(run.dialog, kBrowseId);
  HWND browser = WaitForBrowser(run);
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(Owner(browser), run.dialog);
  EXPECT_NE(StaticWithText(browser, "Unzip to Folder:"), nullptr)
      << "the browser shows no text \"Unzip to Folder:\"";
  PressButton(browser, IDCANCEL);
  EXPECT_TRUE(WaitUntilGone(browser));
  EXPECT_EQ(FieldText(run.dialog, kFolderId), typed);
  EXPECT_TRUE(MessageBoxes(run.process).empty());
  EXPECT_TRUE(IsWindowVisible(run.dialog));
  CloseAndExpectEnd(run);
}

// The browser opens on the top of the shell namespace, the desktop, which is
// a folder of the file system: OK chooses it.
TEST(BrowseButton, AcceptedBrowserPutsChosenFolderIntoField) {
  char desktop[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop), S_OK);
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("browse_ok")));
  SetControlText(run.dialog, kFolderId, "C:\\typed before browsing");
  PressButton(run.dialog, kBrowseId);
  HWND browser = WaitForBrowser(run);
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(Eventually([&] { return IsControlEnabled(browser, IDOK); }));
  PressButton(browser, IDOK);
  EXPECT_TRUE(WaitUntilGone(browser));
  EXPECT_TRUE(Eventually([&] { return FieldText(run.dialog, kFolderId) == desktop; }))
      << "the field holds " << FieldText(run.dialog, kFolderId) << ", not " << desktop;
  EXPECT_TRUE(MessageBoxes(run.process).empty());
  CloseAndExpectEnd(run);
}

// ---- Code page 932 ----------------------------------------------------------

void RequireCodePage932() {
  ASSERT_EQ(GetACP(), 932u) << "this suite needs code page 932: CTest starts it with "
                               "LANG=ja_JP.UTF-8, a locale that must exist (localedef -i ja_JP -f UTF-8 "
                               "ja_JP.UTF-8)";
}

// The folder is read in UTF-16, where the second byte of "so" is no separator:
// it is taken, and a closing backslash after it goes, not the character.
const DefaultCase kDbcsCases[] = {
    {"TmpWithSeparatorSecondByteTaken", "C:\\" + kSo, "D:\\T", "C:\\" + kSo},
    {"TmpEndingInSeparatorSecondByteIsNotCut", "C:\\" + kSo + "\\", "D:\\T", "C:\\" + kSo},
    {"TempWithSeparatorSecondByteTaken", std::nullopt, "D:\\" + kSo + "\\x", "D:\\" + kSo + "\\x"},
    {"TmpWithDoubleByteNameTaken", "C:\\" + kTesuto + "\\", "D:\\T", "C:\\" + kTesuto},
    {"TmpWithSingleByteSeparatorsAroundDoubleByteTaken", "C:/" + kTesuto + "/x", "D:\\T",
     "C:/" + kTesuto + "/x"},
};

class DbcsDefaultFolder : public ::testing::TestWithParam<DefaultCase> {
 protected:
  void SetUp() override { RequireCodePage932(); }
};

TEST_P(DbcsDefaultFolder, FolderFieldOffers) {
  const DefaultCase& c = GetParam();
  EXPECT_EQ(FolderOffered(c.tmp, c.temp, "dbcs_default"), Resolved(c.expected));
}

INSTANTIATE_TEST_SUITE_P(, DbcsDefaultFolder, ::testing::ValuesIn(kDbcsCases),
                         [](const auto& info) { return std::string(info.param.name); });

class DbcsFolderCheck : public ::testing::Test {
 protected:
  void SetUp() override { RequireCodePage932(); }
};

// A folder that ends in "so" is the folder the files go into: its second
// byte is never taken for a separator, nor cut as a closing one.
TEST_F(DbcsFolderCheck, SeparatorSecondByteFolderIsUnzippedInto) {
  const std::string parent = FreshFolder("target_dbcs_so");
  const std::string target = parent + "\\" + kSo;
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("dbcs_so")));
  ExpectBox(UnzipTo(run, target), "2 file(s) unzipped successfully", Icon::None);
  EXPECT_EQ(Below(target), kUnzipped);
  EXPECT_EQ(ReadFileText(target + "\\docs\\notes.txt"), "notes\n");
  CloseAndExpectEnd(run, driver::kExitDone);
}

// The field takes 260 characters, whatever their bytes in the code page: a
// folder of more than 260 bytes in double-byte characters is taken whole.
TEST_F(DbcsFolderCheck, FolderOfMoreThan260BytesIsTakenWhole) {
  const std::string parent = FreshFolder("target_dbcs_long");
  std::string target = parent;
  size_t characters = parent.size();
  while (target.size() <= 260) {
    target += "\\";
    for (int i = 0; i < 10; i++) target += kTesuto;
    characters += 1 + 10 * 3;
  }
  ASSERT_LE(characters + 16, 260u) << "the files' paths would be too long";
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("dbcs_long")));
  ExpectBox(UnzipTo(run, target), "2 file(s) unzipped successfully", Icon::None);
  EXPECT_EQ(Below(target), kUnzipped);
  CloseAndExpectEnd(run, driver::kExitDone);
}

// More than 260 characters is refused, never cut.
TEST_F(DbcsFolderCheck, FolderOfMoreThan260CharactersIsRefusedNotCut) {
  const std::string parent = FreshFolder("target_dbcs_too_long");
  std::string target = parent + "\\";
  for (size_t characters = target.size(); characters <= 260; characters++) target += kSo;
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("dbcs_too_long")));
  ExpectBox(UnzipTo(run, target), kLongFolder, Icon::Error);
  ExpectBackToIdle(run, target);
  EXPECT_EQ(Below(parent), std::vector<std::string>{});
  CloseAndExpectEnd(run, driver::kExitFailed);
}

TEST_F(DbcsFolderCheck, DoubleByteFolderIsUnzippedInto) {
  const std::string parent = FreshFolder("target_dbcs_accepted");
  const std::string target = parent + "\\" + kTesuto;
  Sfx run;
  ASSERT_TRUE(Launch(run, FreshSelfExtractor("dbcs_accepted")));
  ExpectBox(UnzipTo(run, target), "2 file(s) unzipped successfully", Icon::None);
  EXPECT_EQ(Below(target), kUnzipped);
  EXPECT_EQ(ReadFileText(target + "\\docs\\notes.txt"), "notes\n");
  CloseAndExpectEnd(run, driver::kExitDone);
}

}  // namespace
