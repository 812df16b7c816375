/*
 * Supports the decryption tests by building self-extractors with mksfx, then reading or patching
 * the archive inside them in place. Each patch reads the whole executable, changes bytes and
 * replaces the file. WalkLocalHeaders finds the archive through the parameter block's
 * archiveOffset, and the entry helpers build on it. LastEncryptedEntryTraces replays traditional
 * decryption to predict what a reader keeps in memory. TextLog's environment must reach the
 * program at start, Hook must run once its window exists, and the destructor removes the hook.
 */
#include "crypt_support.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "driver.h"
#include "layout/params_block.h"
#include "layout/sfx_layout.h"

namespace fs = std::filesystem;

namespace crypt_support {

const Passwords& FixturePasswords() {
  // Built once per process, on first call, from three lines in order; a missing line leaves its
  // field empty.
  static const Passwords passwords = [] {
    std::istringstream lines(ReadFileText(driver::FixturePath("crypt/passwords.txt")));
    Passwords p;
    std::getline(lines, p.right);
    std::getline(lines, p.wrong);
    std::getline(lines, p.typed300);
    return p;
  }();
  return passwords;
}

std::string MakeSelfExtractor(const std::string& zipName, const std::string& folder,
                              const std::string& exeName, const std::string& options) {
  return MakeSelfExtractorFrom(driver::FixturePath("crypt/" + zipName + ".zip"), folder, exeName, options);
}

std::string MakeSelfExtractorFrom(const std::string& input, const std::string& folder, const std::string& exeName,
                                  const std::string& options) {
  // For example, options "--encrypt" give: --stub "<stub>" --encrypt "<input>" -o
  // "<folder>\<exeName>".
  const std::string exe = folder + "\\" + exeName;
  std::string arguments = "--stub \"" + driver::StubExe() + "\" ";
  if (!options.empty()) arguments += options + " ";
  arguments += "\"" + input + "\" -o \"" + exe + "\"";
  const driver::ConsoleResult result = driver::RunConsole(driver::MksfxExe(), arguments);
  // A run that did not end counts as failed as well as a non-zero code; callers test for the empty
  // result.
  if (!result.ended || result.code != 0) {
    ADD_FAILURE() << "mksfx " << arguments << " ended with " << result.code << ":\n" << result.output;
    return "";
  }
  return exe;
}

static size_t ParamsAt(const Bytes& file) {
  return FindParamsBlock(file, file.size(), "self-extractor");
}

bool HasPasswordFlag(const std::string& exePath) {
  const Bytes file = ReadFileBytes(exePath, "self-extractor");
  return (ReadParams(file, ParamsAt(file)).flags & SFX_PASSWORD) != 0;
}

void ClearPasswordFlag(const std::string& exePath) {
  Bytes file = ReadFileBytes(exePath, "self-extractor");
  const size_t at = ParamsAt(file);
  SfxParamValues params = ReadParams(file, at);
  params.flags &= ~SFX_PASSWORD;
  WriteParams(file, at, params);
  // StubCrc runs on bytes where the cleared flag is already written, and the second write stores
  // the CRC it gives.
  params.expectedCrc =
      StubCrc(file, at, params.archiveOffset, (params.flags & SFX_CRC_FROM_SECTIONS) != 0);
  WriteParams(file, at, params);
  WriteFileReplacing(exePath, file);
}

// Calls visit(header offset, flags, data offset, compressed size) for the
// local headers from the archive's start, as the program walks them: the
// fixed part of 30 bytes, name, extra field, data, and a signed descriptor of
// 16 bytes when flag bit 3 is set. Stops where visit returns false.
template <typename Visit>
static void WalkLocalHeaders(const Bytes& file, Visit visit) {
  size_t at = ReadParams(file, ParamsAt(file)).archiveOffset;
  // The walk stops at the first record without the local-header signature, or when fewer than 30
  // bytes remain.
  while (at + 30 <= file.size() && GetU32(file, at) == 0x04034b50) {
    const std::uint16_t flags = GetU16(file, at + 6);
    const std::uint32_t size = GetU32(file, at + 18);
    // Name length sits at offset 26 and extra length at 28; with a name of 8 and extra of 11, data
    // starts at at + 49.
    const size_t data = at + 30 + GetU16(file, at + 26) + GetU16(file, at + 28);
    if (!visit(at, flags, data, size)) return;
    // The next header is found from the stored compressed size, so a size changed by
    // SetFirstEncryptedSize moves where later walks look.
    at = data + size + ((flags & 8) ? 16 : 0);
  }
}

void SetFirstEncryptedSize(const std::string& exePath, std::uint32_t size) {
  Bytes file = ReadFileBytes(exePath, "self-extractor");
  bool found = false;
  // Bit 0 of the flags marks an encrypted entry; the walk stops at the first one, and nothing is
  // written when none is found.
  WalkLocalHeaders(file, [&](size_t at, std::uint16_t flags, size_t, std::uint32_t) {
    found = (flags & 1) != 0;
    if (found) PutU32(file, at + 18, size);
    return !found;
  });
  if (found)
    WriteFileReplacing(exePath, file);
  else
    ADD_FAILURE() << "no encrypted entry in " << exePath;
}

AesEntryPlace FirstAesEntry(const std::string& exePath) {
  const Bytes file = ReadFileBytes(exePath, "self-extractor");
  AesEntryPlace place;
  WalkLocalHeaders(file, [&](size_t at, std::uint16_t, size_t data, std::uint32_t size) {
    // Entries whose method is not 99 are skipped.
    if (GetU16(file, at + 8) != 99) return true;
    // The strength is the fifth byte of the 0x9901 field's data.
    const size_t extra = at + 30 + GetU16(file, at + 26), end = extra + GetU16(file, at + 28);
    // Each extra record is a 2-byte id and a 2-byte size, followed by that many bytes of data.
    for (size_t p = extra; p + 4 <= end; p += 4 + GetU16(file, p + 2))
      if (GetU16(file, p) == 0x9901) place.saltSize = 4 + 4 * file[p + 8];
    place.header = at;
    place.data = data;
    place.size = size;
    return false;
  });
  // A saltSize still 0 means no 0x9901 field was met.
  if (place.saltSize == 0) ADD_FAILURE() << "no AES entry in " << exePath;
  return place;
}

void FlipByte(const std::string& exePath, size_t offset) {
  Bytes file = ReadFileBytes(exePath, "self-extractor");
  // at() throws for an offset past the end rather than writing out of bounds.
  file.at(offset) ^= 0xFF;
  WriteFileReplacing(exePath, file);
}

const AesKeys& FixtureAesKeys() {
  static const AesKeys keys = [] {
    std::istringstream lines(ReadFileText(driver::FixturePath("crypt/aes_traces.txt")));
    auto bytes = [](const std::string& hex) {
      std::string out;
      // Each pair of hex digits becomes one byte; a trailing odd digit is dropped.
      for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      return out;
    };
    std::string key, hmacKey;
    std::getline(lines, key);
    std::getline(lines, hmacKey);
    return AesKeys{bytes(key), bytes(hmacKey)};
  }();
  return keys;
}

namespace {

// The traditional PKWARE keys, as a decrypting reader holds them.
struct Keys {
  std::uint32_t key[3] = {0x12345678, 0x23456789, 0x34567890};

  static std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
    crc ^= byte;
    // Table-free reflected CRC-32 step: 0u - (crc & 1) is all ones when the low bit is set, so the
    // polynomial is xored in only then.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    return crc;
  }
  void Take(std::uint8_t plain) {
    key[0] = CrcStep(key[0], plain);
    // key[1] takes key[0]'s low byte and then a multiply-and-add step; the arithmetic wraps at 32
    // bits.
    key[1] = (key[1] + (key[0] & 0xFF)) * 134775813u + 1;
    key[2] = CrcStep(key[2], static_cast<std::uint8_t>(key[1] >> 24));
  }
  std::uint8_t Decrypt(std::uint8_t cipher) {
    // The keystream byte comes from key[2]'s low 16 bits only.
    const std::uint32_t t = (key[2] & 0xFFFF) | 2;
    const auto plain = static_cast<std::uint8_t>(cipher ^ ((t * (t ^ 1)) >> 8));
    // The keys advance on the plaintext, so bytes must be decrypted in file order.
    Take(plain);
    return plain;
  }
  std::string Bytes() const {
    std::string bytes;
    // Each key is written low byte first, giving 12 bytes.
    for (std::uint32_t k : key)
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>(k >> (8 * i));
    return bytes;
  }
};

}  // namespace

DecryptionTraces LastEncryptedEntryTraces(const std::string& exePath, const std::string& password) {
  const Bytes file = ReadFileBytes(exePath, "self-extractor");
  DecryptionTraces traces;
  WalkLocalHeaders(file, [&](size_t, std::uint16_t flags, size_t data, std::uint32_t size) {
    // Entries shorter than the 12-byte header are skipped, and the walk always goes on, so the
    // last qualifying entry's traces win.
    if (!(flags & 1) || size < 12) return true;
    Keys keys;
    // The password's bytes prime fresh keys for each entry.
    for (char c : password) keys.Take(static_cast<std::uint8_t>(c));
    traces.header.clear();
    // The whole entry is decrypted so that the keys end where a reader's would after the last
    // byte.
    for (size_t i = 0; i < size; ++i) {
      const std::uint8_t plain = keys.Decrypt(static_cast<std::uint8_t>(file[data + i]));
      if (i < 12) traces.header += static_cast<char>(plain);
    }
    traces.keys = keys.Bytes();
    return true;
  });
  // Empty keys mean no encrypted entry of at least 12 bytes was found.
  if (traces.keys.empty()) ADD_FAILURE() << "no encrypted entry in " << exePath;
  return traces;
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  // An unreadable file yields an empty string along with the test failure.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileText(const std::string& path, const std::string& text) {
  // Parent folders are created first so that nested paths such as docs\readme.txt can be written.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

Tree ReadTree(const std::string& root) {
  Tree tree;
  std::error_code error;
  // The error_code overloads stop the loop at the first error instead of throwing.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    // generic_string gives "/" separators, so keys match those of the reference trees.
    const std::string name = fs::relative(it->path(), root).generic_string();
    tree[name] = it->is_directory() ? "<folder>" : ReadFileText(it->path().string());
  }
  if (error) ADD_FAILURE() << "cannot list " << root << ": " << error.message();
  return tree;
}

Tree ReferenceTree(const std::string& zipName) {
  return ReadTree(driver::FixturePath("crypt/ref/" + zipName));
}

size_t FileCount(const Tree& tree) {
  size_t count = 0;
  for (const auto& [name, content] : tree) count += content != "<folder>";
  return count;
}

std::string CompareTrees(const Tree& expected, const Tree& actual) {
  std::string report;
  for (const auto& [name, content] : expected) {
    auto found = actual.find(name);
    if (found == actual.end())
      report += "missing: " + name + "\n";
    else if (found->second != content)
      report += "differs: " + name + " (" + std::to_string(found->second.size()) + " bytes, expected " +
                std::to_string(content.size()) + ")\n";
  }
  // A second pass reports names present only in actual.
  for (const auto& [name, content] : actual)
    if (!expected.count(name)) report += "unexpected: " + name + "\n";
  return report;
}

TextLog::TextLog(const std::string& path, int controlId)
    : path_(path),
      environment_{"CRYPT_TEXT_LOG=" + path, "CRYPT_TEXT_LOG_ID=" + std::to_string(controlId)} {
  std::error_code error;
  // An old log is removed so that Texts shows only this run.
  fs::remove(path, error);
}

TextLog::~TextLog() {
  // The hook is removed before the library that holds its procedure is freed.
  if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  if (library_ != nullptr) FreeLibrary(library_);
}

bool TextLog::Hook(HWND window) {
  const std::string dll = driver::WindowsPath(CRYPT_TEXT_HOOK_DLL);
  library_ = LoadLibraryA(dll.c_str());
  // Through void* since FARPROC names no real signature.
  auto* proc = library_ ? reinterpret_cast<HOOKPROC>(
                              reinterpret_cast<void*>(GetProcAddress(library_, "RecordControlText")))
                        : nullptr;
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // The hook is set only on the window's own thread.
  hook_ = proc ? SetWindowsHookExA(WH_CALLWNDPROCRET, proc, library_, thread) : nullptr;
  if (hook_ == nullptr) {
    ADD_FAILURE() << "cannot hook the program with " << dll << ": " << GetLastError();
    return false;
  }
  // The program loads the library at the first message it handles; that may
  // take a while on a busy machine, so it happens here, with time to spare.
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, driver::kExitTimeoutMs, &result)) {
    ADD_FAILURE() << "the program did not take up the hook";
    return false;
  }
  return true;
}

std::vector<std::string> TextLog::Texts() const {
  std::vector<std::string> texts;
  std::ifstream in(path_, std::ios::binary);
  // Each text is one line of the file, so a text that spans lines comes back split.
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  return texts;
}

}  // namespace crypt_support
