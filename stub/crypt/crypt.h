// crypt: traditional PKWARE decryption, pure computation: the three keys,
// their update and keystream, and the check of an entry's encryption header.
// Every function works on values its caller owns; reading the header is the
// archive's, asking for the password the user interface's. Includes base/,
// zip/ and crc32/.
#pragma once
#include "base/base.h"
#include "zip/zip_layout.h"

// The longest password the stub's prompt takes and the builder accepts.
enum { PASSWORD_MAX = 254 };

struct ZipKeys {
  u32 key0, key1, key2;
};

// The keys start from the password's bytes.
void InitKeys(ZipKeys* keys, const char* password);
void UpdateKeys(ZipKeys* keys, u8 plain);
u8 DecryptByte(const ZipKeys* keys);
// Decrypts count bytes in place, in file order.
void DecryptBytes(ZipKeys* keys, u8* data, u32 count);
// Zeroes the keys: an extraction has ended, or the process does.
void WipeKeys(ZipKeys* keys);

// Starts keys from password and decrypts the ENCRYPTION_HEADER_SIZE bytes of
// header with them; true when the password fits the entry whose local header
// is given (laid out as in the file, so that LOCAL_ offsets apply). The keys
// are then ready for its data.
[[nodiscard]] bool EncryptionHeaderFits(ZipKeys* keys, const char* password, u8* header, const u8* localHeader);
