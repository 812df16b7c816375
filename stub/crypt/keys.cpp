#include "crypt/crypt.h"

#include "extract/crc32.h"

u32 CryptKeys[3];

static u32 CrcStep(u32 key, u8 b) { return (key >> 8) ^ CrcTable[(key ^ b) & 0xFF]; }

void InitKeys(const char* password) {
  CryptKeys[0] = 0x12345678;
  CryptKeys[1] = 0x23456789;
  CryptKeys[2] = 0x34567890;
  while (*password) UpdateKeys((u8)*password++);
}

void UpdateKeys(u8 plain) {
  CryptKeys[0] = CrcStep(CryptKeys[0], plain);
  CryptKeys[1] = (CryptKeys[1] + (CryptKeys[0] & 0xFF)) * 134775813u + 1;
  CryptKeys[2] = CrcStep(CryptKeys[2], (u8)(CryptKeys[1] >> 24));
}

u8 DecryptByte() {
  u32 t = (CryptKeys[2] & 0xFFFF) | 2;  // u32: the product needs 32 unsigned bits
  return (u8)((t * (t ^ 1)) >> 8);
}

void DecryptBytes(u8* data, u32 count) {
  for (u32 i = 0; i < count; i++) {
    data[i] ^= DecryptByte();
    UpdateKeys(data[i]);
  }
}

void WipeKeys() {
  volatile u32* key = CryptKeys;  // stores that nothing reads are still made
  for (int i = 0; i < 3; i++) key[i] = 0;
}
