// archive: AES entries (WinZip's AE-1 and AE-2) decrypted with the system's
// own cryptography, CNG (bcrypt.dll, Windows 7 and later): PBKDF2-HMAC-SHA1
// for the keys, AES in ECB over blocks of counters for the keystream, and
// HMAC-SHA1 over the encrypted data for the authentication code. bcrypt.dll
// is bound when the first AES entry is met, so that a system without it
// still starts the program and unzips every other entry. Includes archive/
// (and what it includes), <windows.h> and <bcrypt.h>.
#include <windows.h>
#include <bcrypt.h>

#include "archive/archive_int.h"

enum {
  EXTRA_HEADER_SIZE = 4,    // an extra field's id and size
  CNG_OBJECT_ROOM = 4096,   // for a key's or an HMAC's object: more than any system asks, which it takes
  STREAM_BLOCKS = INPUT_BLOCK / AES_BLOCK_SIZE,
};

// bcrypt.dll's functions, in the order of their names in CngNames.
enum {
  CNG_OPEN,
  CNG_SET_PROPERTY,
  CNG_DERIVE,
  CNG_MAKE_KEY,
  CNG_ENCRYPT,
  CNG_DESTROY_KEY,
  CNG_MAKE_HASH,
  CNG_HASH,
  CNG_FINISH_HASH,
  CNG_DESTROY_HASH,
  CNG_FUNCTION_COUNT,
};
static const char CngNames[] =
    "BCryptOpenAlgorithmProvider\0BCryptSetProperty\0BCryptDeriveKeyPBKDF2\0"
    "BCryptGenerateSymmetricKey\0BCryptEncrypt\0BCryptDestroyKey\0BCryptCreateHash\0BCryptHashData\0"
    "BCryptFinishHash\0BCryptDestroyHash";

// Each call goes through the type of the function the SDK declares.
#define CNG(name, function) ((decltype(&function))Cng.functions[name])

// The system's cryptography for the run: bound, and its two algorithms
// opened, at the first AES entry; kept to the end. A failure ends the
// extraction, and the next one tries again.
struct CngState {
  FARPROC functions[CNG_FUNCTION_COUNT];
  BCRYPT_ALG_HANDLE aes;   // AES in ECB mode
  BCRYPT_ALG_HANDLE hmac;  // SHA-1 as HMAC: PBKDF2 and the code; opened last, so set once all is ready
};
static CngState Cng;

// One AES entry's decryption, from its password check to its code. The key's
// and the HMAC's objects are ours, so that they are wiped when it ends.
struct AesDecryptionState {
  BCRYPT_KEY_HANDLE key;
  BCRYPT_HASH_HANDLE code;
  bool unchecked;     // its file holds data that no code has vouched for yet
  u64 nextCounter;    // of the first block not yet in the keystream
  u32 streamAt;       // keystream bytes used
  u32 streamEnd;      // keystream bytes made
  alignas(16) u8 keyObject[CNG_OBJECT_ROOM];
  alignas(16) u8 hashObject[CNG_OBJECT_ROOM];
  alignas(16) u8 stream[INPUT_BLOCK];  // counters, encrypted in place
};
static AesDecryptionState Aes;

static bool OpenCng() {
  HMODULE dll = (HMODULE)LoadSystemLibrary("bcrypt.dll");
  if (!dll) return false;
  const char* name = CngNames;
  for (u32 i = 0; i < CNG_FUNCTION_COUNT; i++, name += TextLength(name) + 1)
    if (!(Cng.functions[i] = GetProcAddress(dll, name))) return false;
  return !CNG(CNG_OPEN, BCryptOpenAlgorithmProvider)(&Cng.aes, BCRYPT_AES_ALGORITHM, 0, 0) &&
         !CNG(CNG_SET_PROPERTY, BCryptSetProperty)(Cng.aes, BCRYPT_CHAINING_MODE, (PUCHAR)BCRYPT_CHAIN_MODE_ECB,
                                                   sizeof BCRYPT_CHAIN_MODE_ECB, 0) &&
         !CNG(CNG_OPEN, BCryptOpenAlgorithmProvider)(&Cng.hmac, BCRYPT_SHA1_ALGORITHM, 0,
                                                     BCRYPT_ALG_HANDLE_HMAC_FLAG);
}

// The entry cannot be decrypted here: the system lacks what AES needs.
[[noreturn]] static void FailWithoutCng() { FailWith(MSG_AES_UNAVAILABLE, Entry.shownPath); }

void ReadEntryExtra(const u8* field, u32 length) {
  Entry.aes.strength = 0;
  u8* header = Entry.header;
  if (ReadU16(header + LOCAL_METHOD) != METHOD_AES) return;
  for (const u8* end = field + length; end - field >= EXTRA_HEADER_SIZE;) {
    u32 size = ReadU16(field + 2);
    field += EXTRA_HEADER_SIZE;
    if (ReadU16(field - EXTRA_HEADER_SIZE) == EXTRA_AES && size >= AES_FIELD_SIZE && size <= (u32)(end - field))
      (void)ReadAesField(field, &Entry.aes);
    field += size;
  }
  if (!Entry.aes.strength || !Entry.encrypted) FailWith(MSG_UNSUPPORTED_METHOD);
  // From here on the entry's data is decoded as its real method says.
  header[LOCAL_METHOD] = (u8)Entry.aes.method;
  header[LOCAL_METHOD + 1] = (u8)(Entry.aes.method >> 8);
}

bool CheckAesHeader() {
  if (!Cng.hmac && !OpenCng()) FailWithoutCng();
  u32 strength = Entry.aes.strength, keySize = AesKeySize(strength), saltSize = AesSaltSize(strength);
  u32 headerSize = AesHeaderSize(strength);
  u8 header[AES_SALT_MAX + AES_VERIFIER_SIZE];
  // An entry too short for salt, verifier and code would have its count of
  // bytes left wrap round and read on into the records after it.
  if (ArchiveInput.remaining < headerSize + AES_CODE_SIZE || !ReadRecord(header, headerSize))
    ReadError(READ_ENCRYPTION_HEADER);
  ArchiveInput.remaining -= headerSize + AES_CODE_SIZE;
  u8 derived[AES_DERIVED_MAX];
  const char* password = Settings.password;
  NTSTATUS failed = CNG(CNG_DERIVE, BCryptDeriveKeyPBKDF2)(Cng.hmac, (PUCHAR)password, TextLength(password), header,
                                                          saltSize, AES_ITERATIONS, derived,
                                                          AesDerivedSize(strength), 0);
  bool fits = !failed && !CompareBytes(derived + 2 * keySize, header + saltSize, AES_VERIFIER_SIZE);
  if (fits) {
    failed = CNG(CNG_MAKE_KEY, BCryptGenerateSymmetricKey)(Cng.aes, &Aes.key, Aes.keyObject, CNG_OBJECT_ROOM,
                                                          derived, keySize, 0) |
             CNG(CNG_MAKE_HASH, BCryptCreateHash)(Cng.hmac, &Aes.code, Aes.hashObject, CNG_OBJECT_ROOM,
                                                  derived + keySize, keySize, 0);
  }
  WipeBytes(derived, sizeof derived);
  if (failed) FailWithoutCng();
  Aes.unchecked = fits;
  Aes.nextCounter = 1;
  Aes.streamAt = Aes.streamEnd = 0;
  return fits;
}

// The keystream of the next counters, as many as the entry's data still
// needs up to a whole buffer: one call for up to 4,096 blocks.
static void MakeKeystream(u32 left) {
  u32 blocks = (left + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE;
  if (blocks > STREAM_BLOCKS) blocks = STREAM_BLOCKS;
  u32 size = blocks * AES_BLOCK_SIZE;
  FillCounterBlocks(Aes.stream, Aes.nextCounter, blocks);
  Aes.nextCounter += blocks;
  ULONG made;
  if (CNG(CNG_ENCRYPT, BCryptEncrypt)(Aes.key, Aes.stream, size, 0, 0, 0, Aes.stream, size, &made, 0))
    FailWithoutCng();
  Aes.streamAt = 0;
  Aes.streamEnd = size;
}

void DecryptAesBytes(u8* data, u32 count) {
  // The code is over the data as it is in the file.
  CNG(CNG_HASH, BCryptHashData)(Aes.code, data, count, 0);
  // Bytes of the entry after these, the code left out.
  u32 after = ArchiveInput.remaining;
  while (count) {
    if (Aes.streamAt == Aes.streamEnd) MakeKeystream(count + after);
    u32 take = Aes.streamEnd - Aes.streamAt;
    if (take > count) take = count;
    XorBytes(data, Aes.stream + Aes.streamAt, take);
    Aes.streamAt += take;
    data += take;
    count -= take;
  }
}

void FinishDecryption() {
  if (!Entry.aes.strength) return;
  // A damaged stream stops its decoder early: the rest counts all the same.
  while (RefillInput()) {
  }
  u8 stored[AES_CODE_SIZE], code[SHA1_SIZE];
  if (!ReadRecord(stored, AES_CODE_SIZE)) ReadError(READ_ENTRY_DATA);
  bool same = !CNG(CNG_FINISH_HASH, BCryptFinishHash)(Aes.code, code, SHA1_SIZE, 0) &&
              !CompareBytes(code, stored, AES_CODE_SIZE);
  if (!same) FailWith(MSG_BAD_AUTHENTICATION, Entry.shownPath);
  Aes.unchecked = false;
  WipeAesKeys();
  // AE-2 stores no CRC: the code has vouched for the data instead.
  u8* crc = Entry.header + LOCAL_CRC;
  if (Entry.aes.version == AES_VENDOR_AE2 && ReadU32(crc) == 0) CopyBytes(crc, &OutputStage.crc, sizeof OutputStage.crc);
}

void RemoveUncheckedFile() {
  if (Aes.unchecked) DeleteFileW(SystemPath(Entry.path));
}

void WipeAesKeys() {
  Aes.unchecked = false;
  if (Aes.key) CNG(CNG_DESTROY_KEY, BCryptDestroyKey)(Aes.key);
  if (Aes.code) CNG(CNG_DESTROY_HASH, BCryptDestroyHash)(Aes.code);
  Aes.key = 0;
  Aes.code = 0;
  WipeBytes(Aes.keyObject, sizeof Aes.keyObject);
  WipeBytes(Aes.hashObject, sizeof Aes.hashObject);
}
