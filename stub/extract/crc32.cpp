#include "extract/crc32.h"

u32 CrcTable[256];
u32 CrcValue;

void BuildCrcTable() {
  for (u32 n = 0; n < 256; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    CrcTable[n] = c;
  }
}

void CrcUpdate(const u8* data, u32 length) {
  u32 c = CrcValue;
  while (length--) c = (c >> 8) ^ CrcTable[(c ^ *data++) & 0xFF];
  CrcValue = c;
}
