// Names outside the ANSI code page, as the user sees them: the overwrite
// question and the error boxes name the file as it was written, a name
// flagged as UTF-8 that is not is refused with nothing written under it,
// names that become one name once made Windows names ask to overwrite, and
// a folder of Japanese characters typed into the dialog or given after AUTO
// under code page 1252 is the one unzipped into. A self-extractor saved under a name outside the
// code page, or deep enough that its path takes the long form, opens itself,
// shows its name and unzips. The configuration's texts (caption, prompt,
// info text, folder) typed in any script reach the screen as typed. The archives go into the program as other tools
// made them (BuildCraftedSelfExtractor). Texts and names are read and
// compared in UTF-8, through the wide functions of the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/build_command.h"
#include "cli/command_line.h"
#include "driver.h"
#include "extract_support.h"
#include "folder_launch_support.h"

using namespace driver;
using extract::StartWide;
using extract::Utf8;
using extract::Wide;
using extract::WideText;

namespace {

// Files and folders below root, UTF-8, relative, "\"-separated, sorted;
// folders end in "\".
void CollectWide(const std::wstring& root, const std::wstring& relative, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + L"\\" + relative + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      names.push_back(Utf8(relative + name + L"\\"));
      CollectWide(root, relative + name + L"\\", names);
    } else {
      names.push_back(Utf8(relative + name));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::vector<std::string> BelowWide(const std::string& root) {
  std::vector<std::string> names;
  CollectWide(Wide(root), L"", names);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadWide(const std::string& path) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<not there>";
  char bytes[256];
  DWORD read = 0;
  ReadFile(file, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(file);
  return std::string(bytes, read);
}

std::string Unicode(const std::string& name) { return FixturePath("unicode/" + name); }

// The self-extractor of a fixture archive, in a folder of its own.
std::string Crafted(const std::string& zip, const std::string& test, const std::vector<std::string>& options = {}) {
  const std::string folder = extract::ScratchFolder("unicode_" + test);
  return extract::BuildCraftedSelfExtractor(Unicode(zip), folder + "\\" + test + ".exe", options);
}

struct Box {
  std::string text;  // UTF-8
  MessageBoxInfo info;
};

// Waits for the next box, reads it and answers with the button.
Box Answer(const Process& process, int button) {
  Box box;
  HWND window = WaitForFilledMessageBox(process);
  if (window == nullptr) return box;
  box.text = WideText(GetDlgItem(window, 0xFFFF));
  box.info = ReadMessageBox(window);
  PressButton(window, button);
  return box;
}

void ExpectErrorBox(const Box& box, const std::string& text) {
  EXPECT_EQ(box.text, text);
  EXPECT_EQ(box.info.caption, extract::kCaption);
  EXPECT_EQ(box.info.icon, Icon::Error);
}

// Python's zipfile, flagged UTF-8 names; listed as the tree they make.
const std::vector<std::string> kPythonTree = {
    "cafe\u0301\\",
    "cafe\u0301\\e\u0301te\u0301.txt",
    "emoji 😀.txt",
    "plain.txt",
    "Ελληνικά\\",
    "Ελληνικά\\αρχείο.txt",
    "Русский\\",
    "Русский\\Документ.txt",
    "עברית.txt",
    "中文\\",
    "中文\\文件.txt",
    "日本語\\",
    "日本語\\ソ表.txt",
    "日本語\\テスト.txt",
};

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UnicodeMessages, OverwriteQuestionNamesTheFileAsWritten) {
  const std::string exe = Crafted("python.zip", "overwrite");
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_overwrite_out");
  ASSERT_TRUE(CreateDirectoryW(Wide(target + "\\日本語").c_str(), nullptr));
  const std::wstring old = Wide(target + "\\日本語\\テスト.txt");
  HANDLE file = CreateFileW(old.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  Process process;
  ASSERT_TRUE(Start(process, exe, extract::AutoSwitch(target)));
  const Box question = Answer(process, IDYES);
  EXPECT_EQ(question.text, "File " + target + "\\日本語\\テスト.txt already exists.  Overwrite file?");
  EXPECT_EQ(question.info.caption, extract::kCaption);
  const ExitResult exit = WaitForExit(process);
  EXPECT_EQ(exit.code, kExitDone);
  EXPECT_EQ(BelowWide(target), Sorted(kPythonTree));
  EXPECT_EQ(ReadWide(target + "\\日本語\\テスト.txt"), "japanese\n");
}

// A folder where the file goes: with overwriting on, the file cannot be made.
TEST(UnicodeMessages, CannotCreateNamesTheFileAsWritten) {
  const std::string exe = Crafted("python.zip", "cannot_create", {"--overwrite"});
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_cannot_create_out");
  ASSERT_TRUE(CreateDirectoryW(Wide(target + "\\emoji 😀.txt").c_str(), nullptr));
  Process process;
  ASSERT_TRUE(Start(process, exe, extract::AutoSwitch(target)));
  ExpectErrorBox(Answer(process, IDOK), "Can't create output file: " + target + "\\emoji 😀.txt");
  EXPECT_EQ(WaitForExit(process).code, kExitFailed);
}

// The file is written whole, then found damaged.
TEST(UnicodeMessages, BadCrcNamesTheFileAsWritten) {
  const std::string exe = Crafted("bad_crc.zip", "bad_crc");
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_bad_crc_out");
  Process process;
  ASSERT_TRUE(Start(process, exe, extract::AutoSwitch(target)));
  ExpectErrorBox(Answer(process, IDOK), "ZIP damaged: file " + target +
                                            "\\日本語\\テスト.txt: Bad CRC 98d7dd8d (should be 0000abcd).  "
                                            "Possible cause: file transfer error.");
  EXPECT_EQ(WaitForExit(process).code, kExitFailed);
  EXPECT_EQ(ReadWide(target + "\\日本語\\テスト.txt"), "japanese\n");
}

// The name's bytes "bad_" E2 82 A9 80 ".txt": a won sign, then a
// continuation byte that continues nothing. The box shows it as UTF-8 reads
// it, the bad byte as U+FFFD; the file before it is there, nothing after.
TEST(DamagedNames, MalformedUtf8IsRefusedAndNothingWrittenUnderIt) {
  const std::string exe = Crafted("malformed.zip", "malformed");
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_malformed_out");
  Process process;
  ASSERT_TRUE(Start(process, exe, extract::AutoSwitch(target)));
  ExpectErrorBox(Answer(process, IDOK),
                 "Zip contains the name \"bad_\u20a9\ufffd.txt\", which is not valid UTF-8 - unzip operation "
                 "cancelled.  Possible cause: file transfer error.");
  EXPECT_EQ(WaitForExit(process).code, kExitFailed);
  EXPECT_EQ(BelowWide(target), std::vector<std::string>{"good.txt"});
}

// "a?b.txt" and "a*b.txt" are both written as "a_b.txt": the second is
// there when it comes, and the user is asked. '|', '"', '<', '>' and
// control characters become '_' as well, in folders' names too; COM and
// LPT with a superscript digit are devices like those with a digit.
TEST(CleanedNames, NamesAlikeOnceMadeWindowsNamesAskToOverwrite) {
  const std::string exe = Crafted("cleaned.zip", "cleaned");
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_cleaned_out");
  Process process;
  ASSERT_TRUE(Start(process, exe, extract::AutoSwitch(target)));
  const Box question = Answer(process, IDYES);
  EXPECT_EQ(question.text, "File " + target + "\\a_b.txt already exists.  Overwrite file?");
  EXPECT_EQ(WaitForExit(process).code, kExitDone);
  EXPECT_EQ(BelowWide(target), (std::vector<std::string>{"_COM\u00b9.txt", "_lpt\u00b3", "a_b.txt", "bad_dir\\",
                                                         "bad_dir\\q_____.txt"}));
  EXPECT_EQ(ReadWide(target + "\\bad_dir\\q_____.txt"), "third\n");
  EXPECT_EQ(ReadWide(target + "\\a_b.txt"), "second\n");
}

// Under code page 1252 no ANSI function can name this folder: the field
// takes it, and the files go into it.
TEST(DialogFolder, JapaneseFolderTypedUnderCodePage1252) {
  ASSERT_EQ(GetACP(), 1252u);
  const std::string exe = Crafted("python.zip", "dialog");
  ASSERT_FALSE(exe.empty());
  const std::string target = extract::ScratchFolder("unicode_dialog_out") + "\\展開先フォルダ";
  folder_launch::Sfx run;
  ASSERT_TRUE(folder_launch::Launch(run, exe));
  SetDlgItemTextW(run.dialog, folder_launch::kFolderId, Wide(target).c_str());
  EXPECT_EQ(WideText(GetDlgItem(run.dialog, folder_launch::kFolderId)), target);
  PressButton(run.dialog, IDOK);
  const Box done = Answer(run.process, IDOK);
  EXPECT_EQ(done.text, "9 file(s) unzipped successfully");
  EXPECT_EQ(BelowWide(target), Sorted(kPythonTree));
  EXPECT_EQ(ReadWide(target + "\\emoji 😀.txt"), "outside the BMP\n");
  folder_launch::CloseAndExpectEnd(run, kExitDone);
}

// Under code page 1252 the folder after AUTO reaches the program only in
// UTF-16, as CreateProcessW passes it: the files go into exactly that folder.
TEST(SwitchFolder, FolderOutsideTheCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  const std::string exe = Crafted("python.zip", "switch_folder");
  ASSERT_FALSE(exe.empty());
  const std::string home = extract::ScratchFolder("unicode_switch_folder_out");
  for (const std::string name : {"Ελληνικά", "展開先 😀"}) {
    SCOPED_TRACE(name);
    const std::string target = home + "\\" + name;
    Process process;
    ASSERT_TRUE(StartWide(process, Wide(exe), extract::AutoSwitch(target)));
    EXPECT_EQ(WaitForExit(process).code, kExitDone);
    EXPECT_EQ(BelowWide(target), Sorted(kPythonTree));
  }
}

// The self-extractor of python.zip renamed to name in folder; its UTF-16 path.
std::wstring Renamed(const std::string& test, const std::string& folder, const std::string& name) {
  const std::string exe = Crafted("python.zip", test);
  if (exe.empty()) return L"";
  const std::wstring renamed = Wide(folder + "\\" + name);
  if (!MoveFileExW(Wide(exe).c_str(), renamed.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ADD_FAILURE() << "cannot rename " << exe << " (error " << GetLastError() << ")";
    return L"";
  }
  return renamed;
}

// The program started without switches shows its name in its title and,
// named so, in its description; Close ends it. Started with AUTO it unzips.
void ExpectShownAndUnzipped(const std::wstring& exe, const std::string& name, const std::string& described) {
  Process shown;
  ASSERT_TRUE(StartWide(shown, exe, ""));
  HWND dialog = WaitForWindow(shown, "", "#32770");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WideText(dialog), std::string(extract::kCaption) + " - " + name);
  EXPECT_EQ(WideText(GetDlgItem(dialog, folder_launch::kDescriptionId)),
            "To unzip all files in " + described + " to the specified folder press the Unzip button.");
  PressButton(dialog, IDCANCEL);
  EXPECT_EQ(WaitForExit(shown).code, kExitCancelled);

  const std::string target = extract::ScratchFolder("unicode_program_name_out");
  Process unzip;
  ASSERT_TRUE(StartWide(unzip, exe, extract::AutoSwitch(target)));
  EXPECT_EQ(WaitForExit(unzip).code, kExitDone);
  EXPECT_EQ(BelowWide(target), Sorted(kPythonTree));
}

// Under code page 1252 no ANSI function can open these files: the program
// opens itself by its UTF-16 name.
TEST(ProgramName, NamesOutsideTheCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  for (const std::string name : {"Ελληνικά.exe", "日本語 😀.exe"}) {
    SCOPED_TRACE(name);
    const std::wstring exe = Renamed("program_name", extract::ScratchFolder("unicode_program_name"), name);
    ASSERT_FALSE(exe.empty());
    ExpectShownAndUnzipped(exe, name, name);
  }
}

// A path of 248 to 259 characters: the program opens itself through the
// long form of its path, which it makes itself; the description names "this
// self-extractor file" for a name that long. (Wine starts no program by a
// path of MAX_PATH characters or more.)
TEST(ProgramName, PathInTheLongForm) {
  const std::string name = "Ελληνικά 日本語 and a long name to pass twenty-four.exe";
  const std::string home = extract::ScratchFolder("unicode_program_deep_home");
  const size_t pad = 255 - (Wide(home).size() + 2 + Wide(name).size());  // home\pad\name
  ASSERT_LT(pad, 255u);
  const std::string folder = home + "\\" + std::string(pad, 'd');
  ASSERT_TRUE(CreateDirectoryW(Wide(folder).c_str(), nullptr));
  const std::wstring exe = Renamed("program_deep", folder, name);
  ASSERT_FALSE(exe.empty());
  ASSERT_EQ(exe.size(), 255u);
  ExpectShownAndUnzipped(exe, name, "this self-extractor file");
}

// ---- The configuration's texts ------------------------------------------------

// The builder is run here, in this process, on texts in UTF-8: as mksfx
// takes them on Linux, and as mksfx.exe makes them of its UTF-16 command line.
std::string BuiltWithTexts(const std::string& test, const std::vector<std::string>& options) {
  const std::string exe = extract::ScratchFolder("unicode_texts_" + test) + "\\" + test + ".exe";
  std::vector<std::string> args = {"mksfx", "-q", "--stub", StubExe(), Unicode("python.zip"), "-o", exe};
  args.insert(args.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  try {
    RunBuild(ParseCommandLine(int(argv.size()), argv.data()), argv[0]);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "mksfx refused: " << e.what();
    return "";
  }
  return exe;
}

const char kGreekCaption[] = "Εγκατάσταση 日本語";

// The start-up prompt, under the configuration's caption, and the dialog's
// title from it: No ends the run before anything is unzipped.
TEST(ConfigTexts, PromptAndCaptionOutsideTheCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  const std::string prompt = "Να συνεχίσω;\n続けますか? 😀";
  const std::string exe = BuiltWithTexts("prompt", {"--caption", kGreekCaption, "--title-caption", "--prompt", prompt,
                                                     "--prompt-ask"});
  ASSERT_FALSE(exe.empty());
  Process asked;
  ASSERT_TRUE(Start(asked, exe, ""));
  HWND box = WaitForFilledMessageBox(asked);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(WideText(box), kGreekCaption);
  EXPECT_EQ(WideText(GetDlgItem(box, 0xFFFF)), prompt);
  PressButton(box, IDYES);
  HWND dialog = WaitForWindow(asked, "", "#32770");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(WideText(dialog), kGreekCaption);
  PressButton(dialog, IDCANCEL);
  EXPECT_EQ(WaitForExit(asked).code, kExitCancelled);

  Process declined;
  ASSERT_TRUE(Start(declined, exe, ""));
  box = WaitForFilledMessageBox(declined);
  ASSERT_NE(box, nullptr);
  PressButton(box, IDNO);
  EXPECT_EQ(WaitForExit(declined).code, kExitCancelled);
}

// "-info" shows the text as typed, under the program's own caption.
TEST(ConfigTexts, InfoTextOutsideTheCodePage) {
  const std::string info = "Πληροφορίες: 中文 עברית 😀";
  const std::string exe = BuiltWithTexts("info", {"--info", info});
  ASSERT_FALSE(exe.empty());
  Process process;
  ASSERT_TRUE(Start(process, exe, "-info"));
  const Box box = Answer(process, IDOK);
  EXPECT_EQ(box.text, info);
  EXPECT_EQ(box.info.caption, extract::kCaption);
  EXPECT_EQ(WaitForExit(process).code, kExitDone);
}

// The folder the builder named, in the field and unzipped into unattended.
TEST(ConfigTexts, FolderOutsideTheCodePage) {
  const std::string folder = extract::ScratchFolder("unicode_texts_folder_out") + "\\Φάκελος 日本";
  const std::string exe = BuiltWithTexts("folder", {"--folder", folder});
  ASSERT_FALSE(exe.empty());
  folder_launch::Sfx run;
  ASSERT_TRUE(folder_launch::Launch(run, exe));
  EXPECT_EQ(WideText(GetDlgItem(run.dialog, folder_launch::kFolderId)), folder);
  folder_launch::CloseAndExpectEnd(run);

  const std::string unattended = BuiltWithTexts("folder_auto", {"--folder", folder, "--unattended"});
  ASSERT_FALSE(unattended.empty());
  Process process;
  ASSERT_TRUE(Start(process, unattended, ""));
  EXPECT_EQ(WaitForExit(process).code, kExitDone);
  EXPECT_EQ(BelowWide(folder), Sorted(kPythonTree));
}

}  // namespace
