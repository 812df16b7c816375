/*
 * Builds self-extractors from the fixture archives, runs them under a hook that records every text
 * their windows are given, and compares the trees they leave with expected trees.
 * BuildCraftedSelfExtractor makes one carrier per set of options with mksfx, then keeps the
 * carrier's image up to its archive offset, appends the crafted bytes and patches the end-record
 * offset in the parameter block. StartWatched makes the named shared block and installs the hook
 * while the program is still suspended; TextsOf reads that block later, even after the program has
 * ended. Tree walks use long-form wide paths, so the same names can be listed, compared and
 * removed however long they are.
 */
#include "extract_support.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "extract_paths.h"  // generated: where the fixtures and the spy library are
#include "extract_status_spy.h"
#include "zip/sfx_layout.h"

namespace fs = std::filesystem;

namespace extract {

namespace {

// The runs are checked against times of a fixed zone; a run in another zone
// would fail every time comparison, so say so once and clearly.
class TimeZoneCheck : public ::testing::Environment {
 public:
  // Bias is in minutes west of UTC; the daylight bias is added only while daylight time is in
  // force. Under IST-5:30 Bias is -330 with no daylight part, which equals kTestZoneBias.
  void SetUp() override {
    TIME_ZONE_INFORMATION zone = {};
    const DWORD kind = GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    ASSERT_EQ(bias, kTestZoneBias) << "the extraction tests must run with TZ=IST-5:30 "
                                      "(CTest sets it; set it when running them by hand)";
  }
};
// Registered during static initialisation, so gtest runs the zone check before the first test of
// the program.
const auto* const kTimeZoneCheck = ::testing::AddGlobalTestEnvironment(new TimeZoneCheck);

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Little-endian read; each byte passes through uint8_t so a char above 0x7F is not sign-extended.
// Bytes 01 02 00 00 give 513. The caller must make sure four bytes exist at the offset.
std::uint32_t GetU32(const std::string& b, size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t GetU16(const std::string& b, size_t at) {
  return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
// Writes the low byte first; the string must already hold at + 4 bytes, since nothing is appended.
void PutU32(std::string& b, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = char(v >> (8 * i));
}

// Made from every element of the SFX_MARKER array, so find matches the whole marker as it lies in
// the built image.
const std::string kParamsMarker(std::begin(SFX_MARKER), std::end(SFX_MARKER));
constexpr size_t kArchiveOffsetField = offsetof(SfxParamsBlock, archiveOffset);
constexpr size_t kEocdOffsetField = offsetof(SfxParamsBlock, eocdOffset);
// The fixed part of a ZIP end-of-central-directory record; its comment length is the 16-bit field
// at offset 20.
constexpr size_t kEndRecordSize = 22;

// Offset of an end record that ends the bytes, or npos.
size_t EndRecordAt(const std::string& archive) {
  // Takes the last signature and accepts it only if the record plus its comment reaches exactly
  // the end. In 100 bytes with the signature at 78: a comment length of 0 gives 78 + 22 = 100, so
  // 78; a comment length of 2 gives 102, so npos.
  const size_t at = archive.rfind(std::string("PK\x05\x06", 4));
  if (at == std::string::npos || at + kEndRecordSize > archive.size()) return std::string::npos;
  if (at + kEndRecordSize + GetU16(archive, at + 20) != archive.size()) return std::string::npos;
  return at;
}

// Each option is followed by a blank, so the result can stand in front of further arguments. It is
// also the carrier cache key, so the same options in another order make another carrier.
std::string JoinOptions(const std::vector<std::string>& options) {
  std::string joined;
  for (const std::string& option : options) joined += option + " ";
  return joined;
}

// Last-write times are UTC FILETIMEs; as text, a failed comparison reads as a date down to the
// millisecond.
std::string TimeText(const FILETIME& time) {
  SYSTEMTIME s = {};
  FileTimeToSystemTime(&time, &s);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", s.wYear, s.wMonth,
                s.wDay, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds);
  return text;
}

// Trees are walked with the wide functions and paths in the form that lifts
// the system's limit of 260 characters: a tree may hold paths up to that
// limit, and "\\*" or a name added to them goes past it.
std::wstring LongForm(const std::string& path) {
  // A CP_ACP string never needs more UTF-16 units than it has bytes, so its size is enough room.
  // The buffer is then cut to the count returned; a failed conversion leaves only the prefix.
  std::wstring wide(path.size(), L'\0');
  wide.resize(static_cast<size_t>(
      MultiByteToWideChar(CP_ACP, 0, path.data(), int(path.size()), &wide[0], int(wide.size()))));
  return L"\\\\?\\" + wide;
}

bool LastWriteTime(const std::string& path, FILETIME& time) {
  // Fixture paths with names of 200 characters are longer than MAX_PATH.
  const std::wstring full = LongForm(path);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(full.c_str(), GetFileExInfoStandard, &data)) return false;
  time = data.ftLastWriteTime;
  return true;
}

// With a length of -1 the count includes the terminating NUL, which n - 1 drops. A failed
// conversion gives an empty name.
std::string Narrow(const wchar_t* wide) {
  char narrow[MAX_PATH * 2];
  const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  return n > 0 ? std::string(narrow, size_t(n - 1)) : std::string();
}

// Calls visit(relative path, is a folder) for everything below the folder,
// a folder before what it holds; false when the folder cannot be read.
template <typename Visit>
bool WalkTree(const std::wstring& folder, const std::string& relative, Visit visit) {
  WIN32_FIND_DATAW found;
  // The \\* pattern lists everything in the folder; the search yields "." and ".." as well, and
  // the loop passes over them.
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool whole = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string path = (relative.empty() ? "" : relative + "\\") + Narrow(found.cFileName);
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    visit(path, isFolder);
    // The recursive call stands first in the &&, so every subfolder is walked even after one has
    // failed; the result is false if any folder could not be read.
    if (isFolder) whole = WalkTree(folder + L"\\" + name, path, visit) && whole;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return whole;
}

// Removes the folder and everything in it, however long the paths.
void RemoveTree(const std::string& root) {
  // Items are collected folder-first, and deleted in reverse, so each folder is already empty when
  // it is removed. Failures are ignored: a root that does not exist lists nothing, which lets
  // ShortFolder call this on a fresh name.
  std::vector<std::pair<std::string, bool>> items;
  WalkTree(LongForm(root), "", [&](const std::string& path, bool isFolder) { items.emplace_back(path, isFolder); });
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const std::wstring path = LongForm(root + "\\" + it->first);
    if (it->second)
      RemoveDirectoryW(path.c_str());
    else
      DeleteFileW(path.c_str());
  }
  RemoveDirectoryW(LongForm(root).c_str());
}

// Byte comparison in pieces, so that a file of 100 MB is not read whole.
void ExpectSameBytes(const std::string& expected, const std::string& actual, const std::string& name) {
  std::ifstream a(expected, std::ios::binary), b(actual, std::ios::binary);
  if (!a || !b) {
    ADD_FAILURE() << "cannot open " << (a ? actual : expected);
    return;
  }
  // Two 1 MiB buffers: only a piece of each file is in memory at a time.
  std::vector<char> x(1 << 20), y(1 << 20);
  std::uint64_t offset = 0;
  for (;;) {
    a.read(x.data(), x.size());
    b.read(y.data(), y.size());
    const size_t gotA = size_t(a.gcount()), gotB = size_t(b.gcount());
    const size_t common = std::min(gotA, gotB);
    const auto diff = std::mismatch(x.begin(), x.begin() + common, y.begin());
    // A differing byte or pieces of unequal length both fail; the offset is that of the first
    // difference or of the shorter file's end. If expected is 1.5 MiB and actual 2 MiB, the second
    // pass reads 0.5 against 1 MiB and reports byte 1.5 MiB.
    if (diff.first != x.begin() + common || gotA != gotB) {
      ADD_FAILURE() << name << ": differs from byte " << offset + (diff.first - x.begin())
                    << " (expected size " << fs::file_size(expected) << ", got "
                    << fs::file_size(actual) << ")";
      return;
    }
    offset += common;
    // A short piece from expected means its end was reached with everything equal. Files of
    // exactly 1 MiB end on the next pass, which reads nothing from either.
    if (gotA < x.size()) return;
  }
}

}  // namespace

// Relative path ("\" separated) to "folder" or "file".
std::map<std::string, std::string> ListTree(const std::string& root) {
  // A map keeps the paths sorted, so comparing two listings does not depend on the order in which
  // the system returns names.
  std::map<std::string, std::string> listing;
  if (!WalkTree(LongForm(root), "", [&](const std::string& path, bool isFolder) {
        listing[path] = isFolder ? "folder" : "file";
      }))
    ADD_FAILURE() << "cannot list " << root;
  return listing;
}

std::string Fixture(const std::string& relative) {
  return driver::WindowsPath(std::string(SFX_EXTRACT_FIXTURE_DIR) + "/" + relative);
}

std::string ScratchFolder(const std::string& name) { return driver::FreshFolder("extract\\" + name); }

// Anything an earlier run left at the short path is removed first, so each test starts with an
// empty target.
std::string ShortFolder(const std::string& name) {
  const std::string path = "C:\\sfx_extract\\" + name;
  RemoveTree(path);
  std::error_code error;
  fs::create_directories(path, error);
  if (error) ADD_FAILURE() << "cannot make the folder " << path << ": " << error.message();
  return path;
}

// find_last_of gives npos when there is no separator, and npos + 1 wraps to 0, so the whole string
// is returned.
std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

std::string DialogCaption(const std::string& exe) { return std::string(kCaption) + " - " + FileNameOf(exe); }

std::string AutoSwitch(const std::string& folder) { return "/AUTO " + Quoted(folder); }

std::string BuildSelfExtractor(const std::string& zip, const std::string& exe,
                               const std::vector<std::string>& options) {
  const std::string mksfx = driver::MksfxExe();
  if (mksfx.empty()) {
    ADD_FAILURE() << "mksfx.exe is not part of this build";
    return "";
  }
  // Options go before --stub; the stub, archive and output paths are quoted so blanks in them
  // survive.
  const std::string arguments = JoinOptions(options) + "--stub " + Quoted(driver::StubExe()) + " " +
                                Quoted(zip) + " -o " + Quoted(exe);
  const driver::ConsoleResult result = driver::RunConsole(mksfx, arguments);
  if (!result.ended || result.code != 0) {
    ADD_FAILURE() << "mksfx " << arguments << " failed (" << result.code << "):\n" << result.output;
    return "";
  }
  return exe;
}

std::string BuildCraftedSelfExtractor(const std::string& craftedZip, const std::string& exe,
                                      const std::vector<std::string>& options) {
  // One carrier for each set of options, made once per run of the program.
  static std::map<std::string, std::string> carriers;
  std::vector<std::string> carrierOptions = options;
  carrierOptions.push_back("--no-crc");  // the block changes below; the CRC is not under test here
  const std::string key = JoinOptions(carrierOptions);
  if (carriers.count(key) == 0) {
    const std::string folder = ScratchFolder("carrier" + std::to_string(carriers.size()));
    const std::string built =
        BuildSelfExtractor(Fixture("carrier.zip"), folder + "\\carrier.exe", carrierOptions);
    if (built.empty()) return "";
    carriers[key] = built;
  }
  // A carrier that could not be read gives an empty image, in which the marker search fails.
  std::string image = ReadAll(carriers[key]);
  const std::string archive = ReadAll(craftedZip);
  const size_t params = image.find(kParamsMarker);
  if (params == std::string::npos) {
    ADD_FAILURE() << "no parameter block in " << carriers[key];
    return "";
  }
  // Read from the carrier's own parameter block: where its archive starts, and therefore where the
  // crafted bytes go.
  const std::uint32_t archiveOffset = GetU32(image, params + kArchiveOffsetField);
  // The archive follows the program's last section, so the image itself
  // stays as built.
  image.resize(archiveOffset);
  image += archive;
  const size_t end = EndRecordAt(archive);
  // An absolute offset in the new image, or 0 to turn the end-record check off. With the archive
  // at 40960 and the end record at 1000 inside the crafted bytes, 41960 is stored.
  PutU32(image, params + kEocdOffsetField, end == std::string::npos ? 0 : std::uint32_t(archiveOffset + end));
  WriteAll(exe, image);
  return exe;
}

// Unhooks before the handle is given up, so the program no longer runs the hook procedure for this
// test.
StatusSpy::~StatusSpy() {
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  if (mapping != nullptr) CloseHandle(mapping);
}

std::vector<std::string> StatusSpy::TextsOf(int controlId) const {
  std::vector<std::string> texts;
  if (mapping == nullptr) return texts;
  const auto* view =
      static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kSpyBlockSize));
  if (view == nullptr) return texts;
  // The first DWORD holds the number of bytes used by records; the records follow it.
  const std::string all(view + sizeof(DWORD), *reinterpret_cast<const DWORD*>(view));
  UnmapViewOfFile(view);
  std::istringstream records(all);
  std::string record;
  // Records end with 0x1E, and the control id stands before 0x1F: "109\x1fUnzipping a.txt\x1e"
  // gives "Unzipping a.txt" for id 109.
  while (std::getline(records, record, '\x1e')) {
    const size_t split = record.find('\x1f');
    if (split != std::string::npos && std::stoi(record.substr(0, split)) == controlId)
      texts.push_back(record.substr(split + 1));
  }
  return texts;
}

bool StartWatched(driver::Process& process, StatusSpy& spy, const std::string& exe,
                  const std::string& arguments) {
  // Loaded once per test program and kept loaded, so the hook procedure stays valid for every
  // later test.
  static HMODULE library = LoadLibraryA(driver::WindowsPath(SFX_EXTRACT_SPY_DLL).c_str());
  static auto hookProc =
      library ? reinterpret_cast<HOOKPROC>(GetProcAddress(library, kSpyHookName)) : nullptr;
  if (hookProc == nullptr) {
    ADD_FAILURE() << "cannot load the spy library " << SFX_EXTRACT_SPY_DLL;
    return false;
  }
  std::string commandLine = Quoted(exe) + " " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The block is named after the process id, which is known only after CreateProcess; starting
  // suspended lets the block and the hook exist before the program can set its first text.
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << commandLine << " (error " << GetLastError() << ")";
    return false;
  }
  process = driver::Process();
  process.handle = info.hProcess;
  process.id = info.dwProcessId;
  process.threadId = info.dwThreadId;
  char name[64];
  std::snprintf(name, sizeof name, kSpyBlockNameFormat, info.dwProcessId);
  spy.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSpyBlockSize, name);
  // A hook on one thread of another process: the system loads the spy library into the program to
  // run ExtractSpyCallWndRet there.
  spy.hook = SetWindowsHookExA(WH_CALLWNDPROCRET, hookProc, library, info.dwThreadId);
  // The program is resumed and its thread handle closed even when watching failed; the process
  // handle stays in process.
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  if (spy.mapping == nullptr || spy.hook == nullptr) {
    ADD_FAILURE() << "cannot watch the program (error " << GetLastError() << ")";
    return false;
  }
  return true;
}

void ExpectOnlyErrorBox(driver::Process& process, const StatusSpy& spy, const std::string& exe,
                        const std::string& text, const std::function<void()>& whileShown) {
  // The main dialog is waited for first, so its handle can be compared with the box's owner.
  HWND dialog = driver::WaitForWindow(process, DialogCaption(exe), "#32770");
  HWND box = driver::WaitForFilledMessageBox(process);
  ASSERT_NE(box, nullptr);
  // A text of a long path without blanks makes the box wider than the
  // screen, its icon then lies left of it: move the box so that it shows.
  const RECT place = driver::WindowRect(box);
  // Only the position changes: size and Z order stay as they are.
  if (place.left < 0)
    SetWindowPos(box, nullptr, 0, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
  EXPECT_EQ(info.text, text);
  EXPECT_EQ(info.caption, kCaption);
  EXPECT_EQ(info.icon, driver::Icon::Error);
  EXPECT_EQ(info.buttons, (std::vector<driver::Button>{{IDOK, "OK"}}));
  EXPECT_EQ(info.owner, dialog);
  // Runs before OK is pressed, while the program still waits on the box.
  if (whileShown) whileShown();
  driver::PressButton(box, IDOK);

  // Any later box is dismissed so that the program can end, and each one counts as a failure.
  driver::ExitResult exit;
  for (const driver::MessageBoxInfo& more : driver::DismissBoxesUntilExit(process, exit))
    ADD_FAILURE() << "a further box \"" << more.caption << "\": " << more.text;
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, driver::kExitFailed);
  const std::vector<std::string> status = spy.TextsOf(kStatusLine);
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), "Unzip Aborted");
}

void ExpectSameTree(const std::string& expected, const std::string& actual,
                    const std::set<std::string>& untimed) {
  const auto want = ListTree(expected);
  const auto got = ListTree(actual);
  EXPECT_EQ(got, want) << "the tree in " << actual << " differs from " << expected;
  for (const auto& [relative, kind] : want) {
    // Only paths that are files in both trees get their bytes and times compared; other
    // differences are already reported by the comparison of the listings.
    if (kind != "file" || got.count(relative) == 0 || got.at(relative) != "file") continue;
    const std::string a = expected + "\\" + relative, b = actual + "\\" + relative;
    ExpectSameBytes(a, b, relative);
    if (untimed.count(relative)) continue;
    FILETIME wantTime = {}, gotTime = {};
    // A failed ASSERT returns from this function only; the test goes on.
    ASSERT_TRUE(LastWriteTime(a, wantTime) && LastWriteTime(b, gotTime)) << relative;
    EXPECT_EQ(TimeText(gotTime), TimeText(wantTime)) << relative << ": last-write time";
  }
}

void CopyInto(const std::string& from, const std::string& to) {
  std::error_code error;
  // With the error_code form a failure is reported as a test failure instead of being thrown.
  fs::copy(from, to, fs::copy_options::recursive, error);
  if (error) ADD_FAILURE() << "cannot copy " << from << " to " << to << ": " << error.message();
}

// True for folders as well as files.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened fails the test and yields an empty string.
  if (!in) ADD_FAILURE() << "cannot read " << path;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::wstring Wide(const std::string& utf8) {
  // A UTF-8 string never needs more UTF-16 units than it has bytes; the extra one leaves a
  // non-empty buffer for an empty string.
  std::wstring wide(utf8.size() + 1, L'\0');
  wide.resize(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), &wide[0], int(wide.size())));
  return wide;
}

std::string Utf8(const std::wstring& wide) {
  // Four bytes per UTF-16 unit is more than any unit needs in UTF-8.
  std::string utf8(wide.size() * 4 + 1, '\0');
  utf8.resize(WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), &utf8[0], int(utf8.size()), nullptr,
                                  nullptr));
  return utf8;
}

std::string WideText(HWND window) {
  wchar_t text[2048];
  // WM_GETTEXT copies at most 2047 characters plus the NUL and returns the count without it.
  const LRESULT length = SendMessageW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text));
  return Utf8(std::wstring(text, size_t(length)));
}

bool StartWide(driver::Process& process, const std::wstring& exe, const std::string& arguments) {
  std::wstring line = L"\"" + exe + L"\"";
  if (!arguments.empty()) line += L" " + Wide(arguments);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The program's path is also given as the application name, so the system does not search for
  // it; no spy is attached to this run.
  if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    ADD_FAILURE() << "cannot start " << Utf8(exe) << " (error " << GetLastError() << ")";
    return false;
  }
  CloseHandle(info.hThread);
  process = driver::Process();
  process.handle = info.hProcess;
  process.id = info.dwProcessId;
  process.threadId = info.dwThreadId;
  return true;
}

}  // namespace extract
