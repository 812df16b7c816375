/*
 * Provides the helpers behind the start-up tests: building a self-extractor with mksfx, reading
 * and patching its bytes, and watching the started program's windows until it ends. A test builds
 * the file with BuildSelfExtractor, loads it with ReadBytes, edits PE header fields or
 * parameter-block fields through ReadParam and WriteParam, recomputes the stored checksum with
 * RestampCrc, writes it back, then starts it and waits for a dialog or box. Problems are reported
 * through ADD_FAILURE, and the helper returns 0, an empty string or null, so the caller's own
 * ASSERT decides whether the test stops.
 */
#include "startup_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace driver;

namespace startup_test {

namespace {

// RestampCrc adds this to the PE header's offset to find where the CRC range starts when the
// kCrcFromSections flag is set.
constexpr std::size_t kCrcSectionStartFromPe = 248;  // as the extractor computes it

}  // namespace

// One argument of a Windows command line, quoted so that the C runtime of
// the program reads it back unchanged.
std::string QuoteArgument(const std::string& argument) {
  // Backslashes are counted rather than copied, because their meaning depends on what follows
  // them. Before a quote, each is doubled and one more escapes the quote. Before any other
  // character they stay as they are. Example: a\"b becomes "a\\\"b".
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + "\"";
}

std::string Describe(HWND window) {
  return "\"" + WindowText(window) + "\" (" + ClassName(window) + ")";
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // On failure the stream yields nothing, so the caller gets an empty Bytes along with the
  // failure.
  if (!file) ADD_FAILURE() << "cannot read " << path;
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failed open or a short write are both reported.
  if (!file) ADD_FAILURE() << "cannot write " << path;
}

std::string WithFolder(std::string text, const std::string& folder) {
  static const std::string kPlaceholder = "{dir}";
  // The search resumes after the inserted folder, so a folder whose own name contains {dir} is not
  // expanded again.
  for (std::size_t at = text.find(kPlaceholder); at != std::string::npos;
       at = text.find(kPlaceholder, at + folder.size())) {
    text.replace(at, kPlaceholder.size(), folder);
  }
  return text;
}

std::string BuildSelfExtractor(const std::string& folder, const std::vector<std::string>& options) {
  return BuildSelfExtractorFrom(FixturePath("startup/sample.zip"), folder, options);
}

std::string BuildSelfExtractorFrom(const std::string& input, const std::string& folder,
                                   const std::vector<std::string>& options) {
  // The output name is always kSfxName inside the folder, which is where StartSelfExtractor looks
  // for it.
  const std::string output = folder + "\\" + kSfxName;
  std::string arguments = "--stub " + QuoteArgument(StubExe());
  for (const std::string& option : options) arguments += " " + QuoteArgument(option);
  arguments += " " + QuoteArgument(input) + " -o " + QuoteArgument(output);
  const ConsoleResult run = RunConsole(MksfxExe(), arguments);
  // A run that did not end counts as failed just like a nonzero exit, and the empty return tells
  // StartDamaged to stop.
  if (!run.ended || run.code != 0) {
    ADD_FAILURE() << "mksfx " << arguments << " failed with code " << run.code << ":\n" << run.output;
    return "";
  }
  return output;
}

// ---- The file's layout ------------------------------------------------------

std::uint32_t GetU32(const Bytes& b, std::size_t at) {
  if (at + 4 > b.size()) {
    ADD_FAILURE() << "reading past the end of the file at " << at;
    return 0;
  }
  std::uint32_t value = 0;
  // Little-endian: bytes 01 02 03 04 give 0x04030201.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(b[at + i]);
  return value;
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t value) {
  // at() throws on an offset past the end, unlike GetU32, which reports and returns 0.
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<char>(value >> (8 * i));
}

void PutU16(Bytes& b, std::size_t at, std::uint16_t value) {
  b.at(at) = static_cast<char>(value);
  b.at(at + 1) = static_cast<char>(value >> 8);
}

std::size_t ParamsAt(const Bytes& file) {
  // Every field offset is relative to the first place where the bytes of SFX_MARKER occur.
  const std::size_t at = file.find(std::string(std::begin(SFX_MARKER), std::end(SFX_MARKER)));
  if (at == std::string::npos) ADD_FAILURE() << "no parameter block in the file";
  return at;
}

std::uint32_t ReadParam(const Bytes& file, std::size_t field) {
  const std::size_t at = ParamsAt(file);
  if (at == std::string::npos) return 0;
  // The completion mark is a 16-bit field, so only the low half of the four bytes read is its
  // value.
  if (field == kCompleteMarkField) return GetU32(file, at + field) & 0xFFFF;
  return GetU32(file, at + field);
}

void WriteParam(Bytes& file, std::size_t field, std::uint32_t value) {
  const std::size_t at = ParamsAt(file);
  if (at == std::string::npos) return;
  if (field == kCompleteMarkField) {
    // Only two bytes are written, so whatever follows the mark is left untouched.
    PutU16(file, at + field, static_cast<std::uint16_t>(value));
  } else {
    PutU32(file, at + field, value);
  }
}

// The PE header's offset is the 32-bit value at 0x3C of the DOS header.
std::size_t PeAt(const Bytes& file) { return GetU32(file, 0x3C); }

// Skips the 4-byte signature and the 20-byte file header; the optional header's checksum lies 64
// bytes into it.
std::size_t OptionalChecksumAt(const Bytes& file) { return PeAt(file) + 4 + 20 + 64; }

std::size_t SectionTableAt(const Bytes& file) {
  // The 16-bit optional-header size sits 16 bytes into the file header.
  const std::size_t optionalSize = GetU32(file, PeAt(file) + 4 + 16) & 0xFFFF;
  return PeAt(file) + 4 + 20 + optionalSize;
}

std::size_t LastSectionAt(const Bytes& file) {
  // The 16-bit section count is 2 bytes into the file header; each table entry is 40 bytes.
  const std::size_t count = GetU32(file, PeAt(file) + 4 + 2) & 0xFFFF;
  return SectionTableAt(file) + 40 * (count - 1);
}

std::size_t UnusedCodeByteAt(const Bytes& file) {
  const std::size_t code = SectionTableAt(file);  // the first section holds the code
  const std::uint32_t virtualSize = GetU32(file, code + 8);
  const std::uint32_t rawSize = GetU32(file, code + 16);
  const std::uint32_t rawAt = GetU32(file, code + 20);
  // Offsets 8, 16 and 20 of a section entry are its virtual size, raw size and raw position. Where
  // the raw data is padded past the code, the first padding byte is chosen, otherwise the last raw
  // byte. Example: virtual 0x1A30, raw 0x1C00 at 0x400 gives 0x1E30.
  return virtualSize < rawSize ? rawAt + virtualSize : rawAt + rawSize - 1;
}

std::uint32_t Crc32(const Bytes& bytes, std::size_t from, std::size_t to) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= static_cast<unsigned char>(bytes[i]);
    // Reflected CRC-32 with polynomial 0xEDB88320. 0 - (crc & 1) is all ones when the low bit is
    // set and zero otherwise, so the polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

void RestampCrc(Bytes& file) {
  const std::size_t at = ParamsAt(file);
  if (at == std::string::npos) return;
  const std::size_t end = ReadParam(file, kArchiveOffsetField);
  // The range ends at the archive offset and starts either at 0 or after the PE header, as the
  // flags say.
  const std::size_t start =
      (ReadParam(file, kFlagsField) & kCrcFromSections) ? PeAt(file) + kCrcSectionStartFromPe : 0;
  Bytes copy = file.substr(0, end);
  // The checksum is computed with its own field zeroed in a copy, so the old stored value never
  // feeds into the new one.
  PutU32(copy, at + kCrcField, 0);
  PutU32(file, at + kCrcField, Crc32(copy, start, end));
}

// ---- Watching the program -------------------------------------------------

bool StartSelfExtractor(Process& process, const std::string& folder, const std::string& tail) {
  StartOptions options;
  // Running from the build folder makes relative paths in the program resolve there.
  options.workDir = folder;
  return Start(process, folder + "\\" + kSfxName, tail, options);
}

// The first window the program shows; null (and a failure) when it ends or
// shows none in time.
static HWND WaitForFirstWindow(const Process& process) {
  const DWORD start = GetTickCount();
  do {
    const std::vector<HWND> windows = VisibleWindows(process);
    if (!windows.empty()) return windows.front();
    if (!IsRunning(process)) {
      ADD_FAILURE() << "the program ended without showing a window";
      return nullptr;
    }
    Sleep(kPollMs);
  } while (GetTickCount() - start <= kWindowTimeoutMs);
  ADD_FAILURE() << "no window after " << kWindowTimeoutMs << " ms";
  return nullptr;
}

HWND WaitForMainDialog(const Process& process) {
  HWND window = WaitForFirstWindow(process);
  if (window == nullptr) return nullptr;
  if (IsMessageBox(window)) {
    ADD_FAILURE() << "a box came instead of the main dialog: " << ReadMessageBox(window).text;
    return nullptr;
  }
  // Besides its title, the main dialog must have the standard dialog class #32770.
  if (WindowText(window) != kDialogTitle || ClassName(window) != "#32770") {
    ADD_FAILURE() << Describe(window) << " came instead of the main dialog";
    return nullptr;
  }
  return window;
}

HWND WaitForStartupBox(const Process& process) {
  HWND window = WaitForFirstWindow(process);
  if (window == nullptr) return nullptr;
  // Any message box passes here; IsStartupBox checks what it says.
  if (!IsMessageBox(window)) {
    ADD_FAILURE() << Describe(window) << " came instead of a message box";
    return nullptr;
  }
  return window;
}

::testing::AssertionResult IsStartupBox(const MessageBoxInfo& box, const std::string& caption,
                                        const std::string& text, Icon icon,
                                        const std::vector<Button>& buttons) {
  auto failure = ::testing::AssertionFailure();
  bool failed = false;
  // Each mismatch is appended, so one failure lists every differing part of the box.
  auto differs = [&](const char* what, const auto& seen, const auto& expected) {
    failure << what << " is " << ::testing::PrintToString(seen) << ", expected "
            << ::testing::PrintToString(expected) << "\n";
    failed = true;
  };
  if (box.caption != caption) differs("caption", box.caption, caption);
  if (box.text != text) differs("text", box.text, text);
  if (box.icon != icon) differs("icon", box.icon, icon);
  if (box.buttons != buttons) differs("buttons", box.buttons, buttons);
  // The box must have no owner window.
  if (box.owner != nullptr) {
    failure << "owner is " << Describe(box.owner) << ", expected none\n";
    failed = true;
  }
  return failed ? failure : ::testing::AssertionSuccess();
}

::testing::AssertionResult IsOnlyWindow(const Process& process, HWND window) {
  const std::vector<HWND> windows = VisibleWindows(process);
  // Passes only when exactly one window is visible and it is the given one.
  if (windows.size() == 1 && windows.front() == window) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure() << "the process shows";
  for (HWND shown : windows) failure << " " << Describe(shown);
  return failure << "; expected only " << Describe(window);
}

const std::vector<Button>& OkButton() {
  // Static, so each of these getters returns the same vector on every call.
  static const std::vector<Button> buttons = {{IDOK, "OK"}};
  return buttons;
}

const std::vector<Button>& YesNoButtons() {
  static const std::vector<Button> buttons = {{IDYES, "&Yes"}, {IDNO, "&No"}};
  return buttons;
}

const std::vector<Button>& OkCancelButtons() {
  static const std::vector<Button> buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
  return buttons;
}

void AnswerAndExpectQuietEnd(Process& process, HWND box, int button, DWORD exitCode) {
  PressButton(box, button);
  // The box must be gone before the end is watched, or it would count as a window shown instead of
  // ending.
  WaitUntilGone(box);
  ExpectQuietEnd(process, exitCode);
}

void ExpectQuietEnd(Process& process, DWORD exitCode) {
  const DWORD start = GetTickCount();
  while (IsRunning(process) && GetTickCount() - start < kExitTimeoutMs) {
    const std::vector<HWND> windows = VisibleWindows(process);
    // Any visible window while the program is still running fails, since it should end without
    // showing anything more.
    if (!windows.empty()) {
      ADD_FAILURE() << "the program shows " << Describe(windows.front()) << " instead of ending";
      break;
    }
    Sleep(kPollMs);
  }
  const ExitResult result = WaitForExit(process, 0);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, exitCode);
}

void CloseDialogAndExpectEnd(Process& process, HWND dialog) {
  // Cancel on the main dialog must end the program with kExitCancelled.
  PressButton(dialog, IDCANCEL);
  const ExitResult result = WaitForExit(process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitCancelled);
}

void ExpectEndWithoutBoxes(Process& process) {
  ExitResult result;
  // Every box shown before the program ends counts as a failure; the exit code must still be
  // kExitDone.
  for (const MessageBoxInfo& box : DismissBoxesUntilExit(process, result)) {
    ADD_FAILURE() << "unexpected box \"" << box.caption << "\": " << box.text;
  }
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitDone);
}

// ---- Unzipped files ---------------------------------------------------------

std::vector<std::string> FilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  // Iteration stops at the first error and returns what was gathered so far, without a failure.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file()) {
      std::string relative = std::filesystem::relative(it->path(), folder).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      files.push_back(relative);
    }
  }
  // Paths are relative, use backslashes and are sorted, so two folders compare by content and not
  // by listing order.
  std::sort(files.begin(), files.end());
  return files;
}

void ExpectSampleUnzippedTo(const std::string& folder) {
  const std::string expected = FixturePath("startup/expected");
  const std::vector<std::string> names = FilesBelow(expected);
  // Pinning the expected list keeps an empty or wrong fixture folder from making the comparison
  // pass trivially.
  ASSERT_EQ(names, (std::vector<std::string>{"docs\\list.txt", "readme.txt"}));
  EXPECT_EQ(FilesBelow(folder), names) << "in " << folder;
  for (const std::string& name : names) {
    EXPECT_EQ(ReadBytes(folder + "\\" + name), ReadBytes(expected + "\\" + name)) << name;
  }
}

}  // namespace startup_test
