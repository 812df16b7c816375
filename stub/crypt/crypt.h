// Traditional PKWARE decryption: the three keys, their update and keystream,
// and the per-entry check of the 12-byte encryption header. The key functions
// are pure: they work on keys the caller owns.
#pragma once
#include "base/base.h"

enum { ENCRYPTION_HEADER_SIZE = 12, PASSWORD_MAX = 254 };

struct ZipKeys {
  u32 key0, key1, key2;
};

extern char* Password;  // typed password, or 0 before the first OK

// The keys start from the password's bytes. The CRC tables must be built.
void InitKeys(ZipKeys* keys, const char* password);
void UpdateKeys(ZipKeys* keys, u8 plain);
u8 DecryptByte(const ZipKeys* keys);
// Decrypts count bytes in place, in file order.
void DecryptBytes(ZipKeys* keys, u8* data, u32 count);
// Zeroes the keys: an extraction has ended, or the process does.
void WipeKeys(ZipKeys* keys);
// 1 when the password fits the current entry (keys left ready for its data).
int CheckEncryptionHeader();
