// Traditional PKWARE decryption: the three keys, their update and keystream,
// and the per-entry check of the 12-byte encryption header.
#pragma once
#include "base/base.h"

enum { ENCRYPTION_HEADER_SIZE = 12, PASSWORD_MAX = 254 };

extern u32 CryptKeys[3];
extern char* Password;  // typed password, or 0 before the first OK

void InitKeys(const char* password);
void UpdateKeys(u8 plain);
u8 DecryptByte();
// Decrypts count bytes in place, in file order.
void DecryptBytes(u8* data, u32 count);
// Zeroes the keys: an extraction has ended, or the process does.
void WipeKeys();
// 1 when the password fits the current entry (keys left ready for its data).
int CheckEncryptionHeader();
