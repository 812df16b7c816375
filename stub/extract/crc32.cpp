/*
 * Computes the ZIP CRC-32 by slicing: BuildCrcTables fills the tables once, then Crc32Update folds
 * each step's two words through them and the last bytes one at a time.
 */
#include "extract/crc32.h"

u32 CrcTables[CRC_SLICES][CRC_TABLE_SIZE];

void BuildCrcTables() {
  for (u32 n = 0; n < CRC_TABLE_SIZE; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    CrcTables[0][n] = c;
  }
  // Table k holds byte n followed by k zero bytes, each built from table k-1, so table 0 must come
  // first.
  for (u32 n = 0; n < CRC_TABLE_SIZE; n++)
    for (u32 k = 1; k < CRC_SLICES; k++) CrcTables[k][n] = CrcByteStep(CrcTables[k - 1][n], 0);
}

static inline u32 Load32(const u8* p) {
  u32 v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

u32 Crc32Update(u32 crc, const u8* data, u32 length) {
  crc = ~crc;
  for (; length >= CRC_SLICES; length -= CRC_SLICES, data += CRC_SLICES) {
    u32 low = Load32(data) ^ crc, high = Load32(data + 4);
    // The step's first byte has seven bytes after it and takes table 7; its last byte has none and
    // takes table 0.
    crc = CrcTables[7][low & 0xFF] ^ CrcTables[6][(low >> 8) & 0xFF] ^ CrcTables[5][(low >> 16) & 0xFF] ^
          CrcTables[4][low >> 24] ^ CrcTables[3][high & 0xFF] ^ CrcTables[2][(high >> 8) & 0xFF] ^
          CrcTables[1][(high >> 16) & 0xFF] ^ CrcTables[0][high >> 24];
  }
  while (length--) crc = CrcByteStep(crc, *data++);
  return ~crc;
}
