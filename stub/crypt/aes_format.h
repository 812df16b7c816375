// crypt: the AES encryption that zip tools share (WinZip's AE-1 and AE-2),
// its pure parts: the 0x9901 extra field, the sizes that follow from the
// strength, and the counter blocks whose encryption is the keystream. The
// cipher, the key derivation (PBKDF2-HMAC-SHA1) and the HMAC itself are the
// system's in the stub and a library's in the builder, never code of ours.
// Includes base/ and zip/.
#pragma once
#include "base/base.h"
#include "zip/zip_layout.h"

// An AES entry's data: a salt, the password verifier, the encrypted data,
// then the authentication code; the headers' sizes count all of it.
enum : unsigned int {
  AES_BLOCK_SIZE = 16,
  AES_VERIFIER_SIZE = 2,
  AES_CODE_SIZE = 10,        // the first bytes of HMAC-SHA1 over the encrypted data
  AES_ITERATIONS = 1000,     // of PBKDF2-HMAC-SHA1 over the password and the salt
  AES_FIELD_SIZE = 7,        // the 0x9901 extra field's data
  AES_KEY_MAX = 32,          // AES-256
  AES_SALT_MAX = 16,
  AES_DERIVED_MAX = 2 * AES_KEY_MAX + AES_VERIFIER_SIZE,
  SHA1_SIZE = 20,
  AES_VENDOR_AE1 = 1,        // keeps the CRC
  AES_VENDOR_AE2 = 2,        // stores 0 for the CRC: the code vouches for the data
  AES_STRENGTH_128 = 1,
  AES_STRENGTH_256 = 3,
};

// What an entry's 0x9901 field says; strength 0 for an entry without one.
struct AesField {
  u8 version;   // AES_VENDOR_AE1 or AES_VENDOR_AE2
  u8 strength;  // 1, 2, 3: AES-128, -192, -256
  u16 method;   // the real compression method of the data
};

// The derived bytes, in this order: the AES key, the HMAC key of the same
// length, the verifier.
inline u32 AesKeySize(u32 strength) { return 8 + 8 * strength; }
inline u32 AesSaltSize(u32 strength) { return 4 + 4 * strength; }
inline u32 AesDerivedSize(u32 strength) { return 2 * AesKeySize(strength) + AES_VERIFIER_SIZE; }
// The bytes in front of the encrypted data: salt and verifier.
inline u32 AesHeaderSize(u32 strength) { return AesSaltSize(strength) + AES_VERIFIER_SIZE; }

// Reads the AES_FIELD_SIZE bytes of a 0x9901 field's data; false, and
// strength 0, unless it names AE-1 or AE-2 and a known strength.
[[nodiscard]] bool ReadAesField(const u8* data, AesField* field);
// Writes count counter blocks from first on: 16-byte little-endian numbers,
// the first block of an entry being 1. Zip tools count in 64 bits; past
// 64 GiB of data the count needs more than 32.
void FillCounterBlocks(u8* blocks, u64 first, u32 count);
// data ^= stream, count bytes.
void XorBytes(u8* data, const u8* stream, u32 count);
