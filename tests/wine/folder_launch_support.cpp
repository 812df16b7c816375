/*
 * Helpers shared by the folder-launch tests build one self-extractor of the small fixture with
 * mksfx and hand out copies of it. They can also patch the copy's parameter block, start the
 * program and find its dialog, and read dialog fields and message boxes. ScopedVariables changes
 * the environment that started programs inherit and puts the replaced values back when it is
 * destroyed. Launch takes the path SelfExtractor returns and treats an empty one as a failure.
 */
#include "folder_launch_support.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "layout/params_block.h"
#include "layout/sfx_layout.h"

namespace folder_launch {

static std::string MakeWithMksfx(const std::string& exe) {
  const std::string arguments = "--stub \"" + driver::StubExe() + "\" \"" +
                                driver::FixturePath("folder/small.zip") + "\" -o \"" + exe + "\"";
  const driver::ConsoleResult result = driver::RunConsole(driver::MksfxExe(), arguments);
  if (!result.ended || result.code != 0) {
    ADD_FAILURE() << "mksfx " << arguments << " ended with " << result.code << ":\n" << result.output;
    return "";
  }
  return exe;
}

std::string SelfExtractor(const std::string& folder, const std::string& exeName) {
  // As a function-local static, this runs mksfx on the first call only; a failed build stays ""
  // for every later call, with no second try.
  static const std::string original = MakeWithMksfx(driver::FreshFolder("folder_launch_sfx") + "\\small.exe");
  if (original.empty()) return "";
  const std::string exe = folder + "\\" + exeName;
  if (!CopyFileA(original.c_str(), exe.c_str(), FALSE)) {
    ADD_FAILURE() << "cannot copy " << original << " to " << exe << " (error " << GetLastError() << ")";
    return "";
  }
  return exe;
}

void ChangeFlags(const std::string& exePath, std::uint32_t set, std::uint32_t clear) {
  Bytes file = ReadFileBytes(exePath, "self-extractor");
  const size_t at = FindParamsBlock(file, file.size(), "self-extractor");
  SfxParamValues params = ReadParams(file, at);
  // A bit named in both set and clear ends up cleared.
  params.flags = (params.flags | set) & ~clear;
  // The parameters are written first so that StubCrc, below, is computed over the file with the
  // new flags.
  WriteParams(file, at, params);
  if (params.expectedCrc != 0) {  // a self-extractor made without a CRC stays without
    params.expectedCrc =
        StubCrc(file, at, params.archiveOffset, (params.flags & SFX_CRC_FROM_SECTIONS) != 0);
    WriteParams(file, at, params);
  }
  WriteFileReplacing(exePath, file);
}

// With no backslash, npos + 1 wraps to 0 and the whole string comes back.
std::string FileName(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

bool Launch(Sfx& run, const std::string& exe) {
  if (exe.empty() || !driver::Start(run.process, exe, "")) return false;
  // Matches both the caption and the standard dialog class "#32770"; a null handle means no such
  // window came.
  run.dialog = driver::WaitForWindow(run.process, std::string(kCaption) + " - " + FileName(exe), "#32770");
  return run.dialog != nullptr;
}

std::string FieldText(HWND dialog, int id) {
  enum { TEXT_ROOM = 2048 };
  char text[TEXT_ROOM] = {};
  DWORD_PTR copied = 0;
  // SMTO_ABORTIFHUNG with a 10-second limit keeps a hung program from blocking the test; on
  // failure, copied stays 0 and the text comes back empty.
  if (!SendMessageTimeoutA(driver::Control(dialog, id), WM_GETTEXT, TEXT_ROOM,
                           reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 10000, &copied))
    ADD_FAILURE() << "control " << id << " gave no text";
  // A count of TEXT_ROOM or more gives an empty string instead of reading past the buffer.
  return std::string(text, copied < TEXT_ROOM ? copied : 0);
}

void CloseAndExpectEnd(Sfx& run, DWORD exitCode) {
  driver::PressButton(run.dialog, IDCANCEL);
  const driver::ExitResult result = driver::WaitForExit(run.process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, exitCode);
}

std::optional<std::string> Variable(const std::string& name) {
  // The error is cleared first so that a zero from the call below can be told apart:
  // ERROR_ENVVAR_NOT_FOUND means the variable does not exist, and any other case means it is
  // empty.
  SetLastError(0);
  const DWORD needed = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
  if (needed == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  // The first call's size counts the terminating null, while the second call returns the length
  // without it; for "abc", needed is 4 and the final size is 3.
  std::string value(needed, '\0');
  value.resize(GetEnvironmentVariableA(name.c_str(), &value[0], needed));
  return value;
}

static void PutVariable(const std::string& name, const std::optional<std::string>& value) {
  // Passing nullptr removes the variable; only a failed set is reported, not a failed removal.
  if (!SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr) && value)
    ADD_FAILURE() << "cannot set " << name << " (error " << GetLastError() << ")";
}

void ScopedVariables::Set(const std::string& name, const std::optional<std::string>& value) {
  // The value from before this change is saved even if the name was set earlier, so the list can
  // hold one name several times.
  saved_.emplace_back(name, Variable(name));
  PutVariable(name, value);
}

ScopedVariables::~ScopedVariables() {
  // Values are restored newest first, so a name set twice ends with its value from before the
  // first Set. For example, Set(X, 1) then Set(X, 2) saves the original and then 1; restoring 1
  // and then the original leaves the original.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) PutVariable(it->first, it->second);
}

std::vector<HWND> MessageBoxes(const driver::Process& process) {
  std::vector<HWND> boxes;
  for (HWND window : driver::VisibleWindows(process))
    if (driver::IsMessageBox(window)) boxes.push_back(window);
  return boxes;
}

driver::MessageBoxInfo AnswerBox(const driver::Process& process, int button) {
  HWND box = driver::WaitForMessageBox(process);
  if (box == nullptr) return {};
  driver::MessageBoxInfo info = driver::ReadMessageBox(box);
  driver::PressButton(box, button);
  // Waiting until the box is gone keeps a following WaitForMessageBox from finding this same box
  // again.
  driver::WaitUntilGone(box);
  return info;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::string> ReadFileText(const std::string& path) {
  // The file is read in 4096-byte pieces until ReadFile fails or returns nothing; only a file that
  // cannot be opened gives nullopt.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

bool WriteFileText(const std::string& path, const std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == text.size();
}

static void Collect(const std::string& root, const std::string& relative, std::vector<std::string>& out) {
  WIN32_FIND_DATAA found;
  // relative is either empty or ends in "\", so the pattern root\relative* lists that folder; each
  // folder is pushed with a trailing "\" before its contents.
  HANDLE search = FindFirstFileA((root + "\\" + relative + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(relative + name + "\\");
      Collect(root, relative + name + "\\", out);
    } else {
      out.push_back(relative + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::vector<std::string> Below(const std::string& root) {
  std::vector<std::string> names;
  Collect(root, "", names);
  // The sort is plain byte order, in which a prefix sorts first, so a folder "a\" comes before its
  // own "a\b.txt".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace folder_launch
