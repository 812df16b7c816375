// Helpers for the tests of the main dialog, the meter and the abort question.
#include "ui_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "ui_paths.h"    // generated: the trace hook DLL
#include "wine_paths.h"  // generated: the scratch folder

namespace ui {

using namespace driver;

// ---- Files ---------------------------------------------------------------

std::string ReadBytes(const std::string& path) {
  // An unreadable or missing file gives an empty string rather than an error, so callers cannot
  // tell it from an empty file.
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
  // The file is truncated first. The result reflects only whether opening and writing succeeded,
  // judged by the stream state after the write.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

bool FileExists(const std::string& path) {
  // Only an existing non-folder counts; a folder of that name gives false.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

unsigned long long FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  // A missing file reports 0, the same as an empty one. The two 32-bit halves are joined: a high
  // part of 1 and a low part of 5 give 4294967301.
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // Any iteration error ends the walk quietly with what was gathered so far, so a missing folder
  // yields an empty list. Only regular files are kept.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string relative = std::filesystem::relative(it->path(), folder).string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    files.push_back(relative);
  }
  std::sort(files.begin(), files.end());
  return files;
}

namespace {

std::uint32_t Crc32(const std::string& data) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    // This is the reflected CRC-32 of zip (polynomial 0xEDB88320). `0u - (crc & 1u)` is all ones
    // when the low bit is set and zero otherwise, so the polynomial is XORed in without a branch.
    // The register starts as all ones and is complemented at the end.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void Put16(std::string& out, std::uint32_t value) {
  // Writes little-endian, low byte first: 0x1234 becomes the bytes 0x34, 0x12.
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

// Builds a one-entry archive with method 0 (stored). Compressed and uncompressed size are both the
// data length, and the single local header sits at offset 0.
std::string StoredZip(const std::string& name, const std::string& data) {
  // DOS time is hour<<11 | minute<<5 | seconds/2, giving 25536 here. The date is (year-1980)<<9 |
  // month<<5 | day, giving 20992+192+15 = 21199.
  constexpr std::uint32_t kDosTime = (12u << 11) | (30u << 5);               // 12:30:00
  constexpr std::uint32_t kDosDate = ((2021u - 1980u) << 9) | (6u << 5) | 15u;  // 2021-06-15
  const std::uint32_t crc = Crc32(data);
  const auto size = static_cast<std::uint32_t>(data.size());
  const auto nameLength = static_cast<std::uint32_t>(name.size());
  // The fields that the local and the central header share, from the version
  // needed to the name length.
  std::string common;
  // Version needed 10, flags 0, method 0, then time and date. Together with the three 32-bit
  // fields and the name length this makes 24 bytes.
  for (std::uint32_t field : {10u, 0u, 0u, kDosTime, kDosDate}) Put16(common, field);
  for (std::uint32_t field : {crc, size, size}) Put32(common, field);
  Put16(common, nameLength);

  std::string zip;
  Put32(zip, 0x04034B50);
  zip += common;
  Put16(zip, 0);  // extra length
  zip += name + data;
  // The local record is 30 header bytes plus name plus data. For the name "a.txt" and 3 data
  // bytes, the central directory starts at 38.
  const auto centralAt = static_cast<std::uint32_t>(zip.size());
  Put32(zip, 0x02014B50);
  Put16(zip, 20);  // version made by
  zip += common;
  for (int field = 0; field < 4; ++field) Put16(zip, 0);  // extra, comment, disk, internal
  Put32(zip, 0);                                          // external attributes
  Put32(zip, 0);                                          // local header offset
  zip += name;
  // The central record is a fixed 46 bytes plus the name length.
  const auto centralSize = static_cast<std::uint32_t>(zip.size()) - centralAt;
  Put32(zip, 0x06054B50);
  // End record: this disk 0, central directory disk 0, then one entry on this disk and one in
  // total.
  for (std::uint32_t field : {0u, 0u, 1u, 1u}) Put16(zip, field);
  Put32(zip, centralSize);
  Put32(zip, centralAt);
  Put16(zip, 0);  // comment length
  return zip;
}

// ---- Self-extractors -----------------------------------------------------

bool BuildSfx(const std::string& zip, const std::string& exe, const std::string& options) {
  if (MksfxExe().empty()) {
    ADD_FAILURE() << "mksfx is not built";
    return false;
  }
  // Paths are quoted, but options are inserted verbatim, so one string may carry several options.
  const std::string arguments = "--stub \"" + StubExe() + "\" " + options + " \"" + zip + "\" -o \"" + exe + "\"";
  const ConsoleResult run = RunConsole(MksfxExe(), arguments);
  // Success needs a normal end, exit code 0 and the output file actually present.
  if (!run.ended || run.code != 0 || !FileExists(exe)) {
    ADD_FAILURE() << "mksfx " << arguments << " ended with " << run.code << ":\n" << run.output;
    return false;
  }
  return true;
}

std::uint32_t DumpedNumber(const std::string& exe, const std::string& field) {
  const ConsoleResult run = RunConsole(MksfxExe(), "--dump \"" + exe + "\"");
  std::istringstream lines(run.output);
  const std::string prefix = field + ": ";
  for (std::string line; std::getline(lines, line);) {
    // Only the first line beginning with "field: " is used. Base 0 lets stoul read decimal,
    // 0x-prefixed hex or 0-prefixed octal.
    if (line.compare(0, prefix.size(), prefix) == 0) return static_cast<std::uint32_t>(std::stoul(line.substr(prefix.size()), nullptr, 0));
  }
  ADD_FAILURE() << "no " << field << " in the dump of " << exe << ":\n" << run.output;
  return 0;
}

namespace {

// Line n of long.txt: n as 14 decimal digits, then CR LF. Pieces are whole
// numbers of lines.
constexpr size_t kLongLine = 16;
// One piece is 1 MiB, that is 65536 lines of 16 bytes.
constexpr size_t kLongPiece = 1 << 20;

std::string LongPiece(unsigned long long index) {
  std::string piece(kLongPiece, '\0');
  // Piece i starts at line i*65536. For piece 1, its first line is "00000000065536\r\n", with
  // digits filled from the right and zero-padded.
  unsigned long long line = index * (kLongPiece / kLongLine);
  for (size_t at = 0; at < kLongPiece; at += kLongLine, ++line) {
    unsigned long long rest = line;
    for (int digit = 13; digit >= 0; --digit, rest /= 10) piece[at + digit] = static_cast<char>('0' + rest % 10);
    piece[at + 14] = '\r';
    piece[at + 15] = '\n';
  }
  return piece;
}

}  // namespace

const std::string& LongSfx() {
  // Built once per test process. An existing long.txt is reused when its size matches. A failure
  // is cached as an empty path for every later call.
  static const std::string exe = [] {
    const std::string scratch = WindowsPath(SFX_WINE_SCRATCH_DIR);
    const std::string data = scratch + "\\ui_long_data";
    const std::string text = data + "\\long.txt";
    if (FileSize(text) != kLongSize) {
      std::filesystem::create_directories(data);
      std::ofstream file(text, std::ios::binary | std::ios::trunc);
      // Only whole pieces are written: kLongSize / kLongPiece of them.
      for (unsigned long long i = 0; i < kLongSize / kLongPiece; ++i) file << LongPiece(i);
      if (!file) {
        ADD_FAILURE() << "cannot write " << text;
        return std::string();
      }
    }
    const std::string path = FreshFolder("ui_long_sfx") + "\\long.exe";
    // The folder holding long.txt is the input, not the file itself.
    return BuildSfx(data, path, "-q -1") ? path : std::string();
  }();
  return exe;
}

// Returns how many bytes of the file match the start of long.txt, comparing piece by piece. An
// empty file gives 0. An unreadable file, a differing byte or extra length beyond the whole text
// gives -1.
long long LongPrefixSize(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return -1;
  std::string piece(kLongPiece, '\0');
  long long size = 0;
  for (unsigned long long i = 0;; ++i) {
    file.read(&piece[0], static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<size_t>(file.gcount());
    if (got == 0) return size;
    // A short final read is compared against just the start of the expected piece.
    if (i >= kLongSize / kLongPiece || LongPiece(i).compare(0, got, piece, 0, got) != 0) return -1;
    size += static_cast<long long>(got);
  }
}

HWND WaitForMainDialog(const Process& process, DWORD timeoutMs) {
  HWND found = nullptr;
  auto look = [&] {
    for (HWND window : VisibleWindows(process)) {
      // The main dialog is recognised as a standard dialog class that holds the meter control. If
      // several match, the last one listed wins.
      if (ClassName(window) == "#32770" && GetDlgItem(window, kMeter) != nullptr) found = window;
    }
    return found != nullptr;
  };
  for (const DWORD start = GetTickCount(); !look(); Sleep(kPollMs)) {
    if (!IsRunning(process)) {
      ADD_FAILURE() << "the program ended before its main dialog came";
      return nullptr;
    }
    // Unsigned tick subtraction keeps the elapsed time right across a GetTickCount wrap.
    if (GetTickCount() - start > timeoutMs) {
      std::string seen;
      for (HWND window : VisibleWindows(process)) seen += " \"" + WindowText(window) + "\"";
      ADD_FAILURE() << "no main dialog after " << timeoutMs << " ms; windows:" << seen;
      return nullptr;
    }
  }
  return found;
}

HWND WaitForDialog(const Process& process, const std::string& caption) {
  return WaitForWindow(process, caption, "#32770");
}

std::vector<std::string> Session::Trace() const {
  std::vector<std::string> lines;
  // A missing trace file yields no lines.
  std::istringstream text(ReadBytes(traceFile));
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

namespace {

std::string NewTraceFile() {
  // The name is unique per test process and per call. The result of creating an existing folder is
  // ignored. A stale file from an earlier process with the same id is deleted.
  static int counter = 0;
  const std::string folder = WindowsPath(std::string(SFX_WINE_SCRATCH_DIR) + "/ui_traces");
  CreateDirectoryA(WindowsPath(SFX_WINE_SCRATCH_DIR).c_str(), nullptr);
  CreateDirectoryA(folder.c_str(), nullptr);
  const std::string file = folder + "\\" + std::to_string(GetCurrentProcessId()) + "_" +
                           std::to_string(++counter) + ".log";
  DeleteFileA(file.c_str());
  return file;
}

// The hook runs inside the program's one thread from its next message on.
bool AttachHook(const Session& session, int kind, const char* name) {
  // The DLL is loaded once. Passing its module with the program's thread id makes the system map
  // the hook into that thread.
  static HMODULE hookModule = LoadLibraryA(WindowsPath(SFX_UI_TRACE_HOOK_DLL).c_str());
  FARPROC exported = hookModule == nullptr ? nullptr : GetProcAddress(hookModule, name);
  // The export is cast through void* to reach the HOOKPROC type.
  const auto procedure = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(exported));
  if (procedure == nullptr || SetWindowsHookExA(kind, procedure, hookModule, session.process.threadId) == nullptr) {
    ADD_FAILURE() << "cannot hook the program with " << name << " (error " << GetLastError() << ")";
    return false;
  }
  return true;
}

}  // namespace

// The environment must be set before start. The hooks go in only after the main dialog exists, so
// messages before that are not traced. The first failing step ends Open with false.
bool Open(Session& session, const std::string& exe, const SessionOptions& options) {
  StartOptions start;
  start.workDir = options.workDir;
  start.env = options.env;
  // Cleared so that Trace on an untraced session reads no stale file.
  session.traceFile.clear();
  if (options.trace) {
    session.traceFile = NewTraceFile();
    start.env.push_back("SFX_UI_TRACE=" + session.traceFile);
  }
  if (!options.refusedTitle.empty()) start.env.push_back("SFX_UI_REFUSE=" + options.refusedTitle);
  if (!Start(session.process, exe, options.arguments, start)) return false;
  session.dialog = WaitForMainDialog(session.process);
  if (session.dialog == nullptr) return false;
  if (options.trace && !(AttachHook(session, WH_CALLWNDPROC, "TraceWindowMessage") &&
                         AttachHook(session, WH_CALLWNDPROCRET, "TraceWindowText")))
    return false;
  // The refusing hook is attached after both trace hooks and only when a title was given.
  return options.refusedTitle.empty() || AttachHook(session, WH_CBT, "RefuseWindow");
}

MessageBoxInfo AnswerBox(const Process& process, int button) {
  HWND box = WaitForMessageBox(process);
  if (box == nullptr) return {};
  // The box is read before pressing, since it disappears afterwards. An empty info means no box
  // came.
  MessageBoxInfo info = ReadMessageBox(box);
  PressButton(box, button);
  WaitUntilGone(box);
  return info;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  // SMTO_ABORTIFHUNG and a 10 s limit keep a hung or suspended program from blocking the test. A
  // failure returns 0, which looks like a real 0 answer.
  if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 10000, &result)) {
    ADD_FAILURE() << "message " << message << " got no answer";
    return 0;
  }
  return static_cast<LRESULT>(result);
}

// BS_TYPEMASK keeps just the button kind bits of the style.
LONG ButtonType(HWND dialog, int id) { return GetWindowLongA(Control(dialog, id), GWL_STYLE) & BS_TYPEMASK; }

// ---- Screen --------------------------------------------------------------

ScreenArea CaptureScreen(const RECT& rect) {
  ScreenArea area;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  // A non-positive width or height gives an empty area without touching the screen.
  if (width <= 0 || height <= 0) return area;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so pixels[0] is the top-left pixel.
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GdiFlush makes sure the BitBlt has finished before the bits are read.
    GdiFlush();
    const auto* pixel = static_cast<const DWORD*>(bits);
    area.width = width;
    area.height = height;
    area.pixels.reserve(static_cast<size_t>(width) * height);
    for (int i = 0; i < width * height; ++i) {
      const DWORD p = pixel[i];  // 0x00RRGGBB in a DIB
      // The DIB holds 0x00RRGGBB, while COLORREF is 0x00BBGGRR. The channels are split and
      // repacked with RGB.
      area.pixels.push_back(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return area;
}

RECT ClientRectOnScreen(HWND window) {
  RECT rect = {};
  GetClientRect(window, &rect);
  // With two points, MapWindowPoints converts both corners of the rect into screen coordinates.
  MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

Throttle::Throttle(const driver::Process& process, DWORD runMs, DWORD pauseMs)
    : thread_(OpenThread(THREAD_SUSPEND_RESUME, FALSE, process.threadId)),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      worker_(nullptr),
      runMs_(runMs),
      pauseMs_(pauseMs) {
  EXPECT_NE(thread_, nullptr) << "cannot suspend the program's thread";
  // The worker starts only when both the thread handle and the manual-reset event exist.
  if (thread_ && stop_) worker_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
}

Throttle::~Throttle() {
  if (worker_) {
    // Waits for the worker so it never touches freed members. The worker resumes the thread before
    // it next checks the stop event, so the program is left running.
    SetEvent(stop_);
    WaitForSingleObject(worker_, INFINITE);
    CloseHandle(worker_);
  }
  if (stop_) CloseHandle(stop_);
  if (thread_) CloseHandle(thread_);
}

DWORD WINAPI Throttle::Run(void* self) {
  Throttle* t = static_cast<Throttle*>(self);
  // The wait doubles as the run phase and the stop check. With runMs 50 and pauseMs 200, the
  // program runs about a fifth of the time.
  while (WaitForSingleObject(t->stop_, t->runMs_) == WAIT_TIMEOUT) {
    if (SuspendThread(t->thread_) == (DWORD)-1) break;  // the program has ended
    Sleep(t->pauseMs_);
    ResumeThread(t->thread_);
  }
  return 0;
}

}  // namespace ui
