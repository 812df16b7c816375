// crypt: the keys and the header check (crypt.h). Portable: the builder
// encrypts with the same key schedule. Includes base/, zip/, crc32/ and crypt/.
#include "crypt/crypt.h"

#include "crc32/crc32.h"

void InitKeys(ZipKeys* keys, const char* password) {
  keys->key0 = 0x12345678;
  keys->key1 = 0x23456789;
  keys->key2 = 0x34567890;
  while (*password) UpdateKeys(keys, (u8)*password++);
}

void UpdateKeys(ZipKeys* keys, u8 plain) {
  keys->key0 = CrcByteStep(keys->key0, plain);
  keys->key1 = (keys->key1 + (keys->key0 & 0xFF)) * 134775813u + 1;
  keys->key2 = CrcByteStep(keys->key2, (u8)(keys->key1 >> 24));
}

u8 DecryptByte(const ZipKeys* keys) {
  u32 t = (keys->key2 & 0xFFFF) | 2;  // u32: the product needs 32 unsigned bits
  return (u8)((t * (t ^ 1)) >> 8);
}

void DecryptBytes(ZipKeys* keys, u8* data, u32 count) {
  for (u32 i = 0; i < count; i++) {
    data[i] ^= DecryptByte(keys);
    UpdateKeys(keys, data[i]);
  }
}

void WipeKeys(ZipKeys* keys) {
  volatile ZipKeys* wiped = keys;  // stores that nothing reads are still made
  wiped->key0 = 0;
  wiped->key1 = 0;
  wiped->key2 = 0;
}

bool EncryptionHeaderFits(ZipKeys* keys, const char* password, u8* header, const u8* localHeader) {
  InitKeys(keys, password);
  DecryptBytes(keys, header, ENCRYPTION_HEADER_SIZE);
  // With a data descriptor the CRC is not known when the header is written,
  // so the check byte comes from the modification time instead.
  bool descriptor = ReadU16(localHeader + LOCAL_FLAGS) & FLAG_DESCRIPTOR;
  u8 check = descriptor ? localHeader[LOCAL_TIME + 1] : localHeader[LOCAL_CRC + 3];
  return header[ENCRYPTION_HEADER_SIZE - 1] == check;
}
