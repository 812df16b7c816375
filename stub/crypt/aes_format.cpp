// crypt: the AES format's pure parts (aes_format.h). Portable: the builder
// lays out its AES entries with the same functions. Includes base/, zip/ and
// crypt/.
#include "crypt/aes_format.h"

bool ReadAesField(const u8* data, AesField* field) {
  field->version = data[0];
  field->strength = data[4];
  field->method = ReadU16(data + 5);
  bool known = (data[0] == AES_VENDOR_AE1 || data[0] == AES_VENDOR_AE2) && data[1] == 0 && data[2] == 'A' &&
               data[3] == 'E' && data[4] >= AES_STRENGTH_128 && data[4] <= AES_STRENGTH_256;
  if (!known) field->strength = 0;
  return known;
}

void FillCounterBlocks(u8* blocks, u64 first, u32 count) {
  for (u32 i = 0; i < count; i++) {
    u64 n = first + i;
    // After eight bytes the number has been shifted out: the rest are zeros.
    for (u32 k = 0; k < AES_BLOCK_SIZE; k++, n >>= 8) *blocks++ = (u8)n;
  }
}

void XorBytes(u8* data, const u8* stream, u32 count) {
  for (u32 i = 0; i < count; i++) data[i] ^= stream[i];
}
