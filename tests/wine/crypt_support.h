// What the decryption tests need beyond the window driver: self-extractors
// made from the encrypted fixture archives, a parameter-block patch, trees of
// extracted files, a search of a program's memory, and a record of the texts
// of its status line.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "memory_scan.h"

namespace crypt_support {

// From the fixture's passwords.txt: the archives' password, a wrong one, and
// the 300-character text whose first 254 characters open long.zip.
struct Passwords {
  std::string right;
  std::string wrong;
  std::string typed300;
};
const Passwords& FixturePasswords();

// Runs mksfx.exe on crypt/<zipName>.zip and writes folder\<exeName>; empty
// (and a test failure) when mksfx fails.
std::string MakeSelfExtractor(const std::string& zipName, const std::string& folder,
                              const std::string& exeName, const std::string& options = "");
// Runs mksfx.exe on input (an archive or a folder) and writes
// folder\<exeName>; empty (and a test failure) when mksfx fails.
std::string MakeSelfExtractorFrom(const std::string& input, const std::string& folder, const std::string& exeName,
                                  const std::string& options);

// The SFX_PASSWORD bit of the parameter block, and clearing it with the stub
// CRC made right again, as if the builder had never set it.
bool HasPasswordFlag(const std::string& exePath);
void ClearPasswordFlag(const std::string& exePath);

// Sets the compressed size in the local header of the archive's first
// encrypted entry to size, leaving its bytes and everything else as they are.
void SetFirstEncryptedSize(const std::string& exePath, std::uint32_t size);

// The archive's first AES entry in the self-extractor: the offsets of its
// local header and its data (salt, verifier, encrypted data, code), the size
// of its salt, and its compressed size.
struct AesEntryPlace {
  size_t header = 0, data = 0, saltSize = 0;
  std::uint32_t size = 0;
};
AesEntryPlace FirstAesEntry(const std::string& exePath);
// Inverts the bits of the byte at offset of the file.
void FlipByte(const std::string& exePath, size_t offset);

// The AES key and the HMAC key of the last entry of aes256.zip, which the
// fixture computed with Python's hashlib.
struct AesKeys {
  std::string key;
  std::string hmacKey;
};
const AesKeys& FixtureAesKeys();

// Every file and folder below root: relative path with "/" separators to the
// file's bytes; folders map to the text "<folder>".
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::string& root);
// The tree that unzip made of crypt/<zipName>.zip at build time.
Tree ReferenceTree(const std::string& zipName);
size_t FileCount(const Tree& tree);
// Names the differences; empty when the trees are the same.
std::string CompareTrees(const Tree& expected, const Tree& actual);

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

using memory_scan::CountInImageData;
using memory_scan::CountInPrivateMemory;

// What unzipping the self-extractor's last encrypted entry with the password
// leaves in a reader that keeps it: the keys after its last byte (three
// little-endian words) and its decrypted 12-byte encryption header.
struct DecryptionTraces {
  std::string keys;
  std::string header;
};
DecryptionTraces LastEncryptedEntryTraces(const std::string& exePath, const std::string& password);

// Records the texts that a program gives to one of its controls, from inside
// the program: a hook library in its thread writes each text to a file as the
// control takes it, so the last text before the window goes away is kept too.
// The settings go into the program's environment when it is started; the
// hook is set once its window is up and removed when the log is destroyed.
class TextLog {
 public:
  TextLog(const std::string& path, int controlId);
  ~TextLog();
  TextLog(const TextLog&) = delete;
  TextLog& operator=(const TextLog&) = delete;
  const std::vector<std::string>& Environment() const { return environment_; }
  // Hooks the thread of the window, which must be the program's.
  bool Hook(HWND window);
  // The texts written so far, oldest first.
  std::vector<std::string> Texts() const;

 private:
  std::string path_;
  std::vector<std::string> environment_;
  HMODULE library_ = nullptr;
  HHOOK hook_ = nullptr;
};

}  // namespace crypt_support
