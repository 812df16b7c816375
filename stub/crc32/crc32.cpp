// crc32: Crc32Update over the braids (crc32.h). Portable: the native
// programs use it too. Includes base/ and crc32/.
#include "crc32/crc32.h"

static inline u32 Load32(const u8* p) {
  u32 v;
  __builtin_memcpy(&v, p, 4);
  return v;
}

// The register after four more bytes (those of w, already XORed into it).
static inline u32 FourSteps(u32 w) {
  for (int k = 0; k < 4; k++) w = (w >> 8) ^ CrcTables.bytes[w & 0xFF];
  return w;
}

// A braid's next register from its word, given as its two 32-bit halves.
// Inlined though -Os would call it five times a step: the calls, and the
// braids saved around them, halve the CRC's speed on i686. Inlined it costs
// some 340 bytes, the whole file at -O2 some 440.
__attribute__((always_inline)) static inline u32 BraidWord(u32 low, u32 high) {
  const u32(*t)[CRC_TABLE_SIZE] = CrcTables.braids;
  return t[0][low & 0xFF] ^ t[1][(low >> 8) & 0xFF] ^ t[2][(low >> 16) & 0xFF] ^ t[3][low >> 24] ^
         t[4][high & 0xFF] ^ t[5][(high >> 8) & 0xFF] ^ t[6][(high >> 16) & 0xFF] ^ t[7][high >> 24];
}

u32 Crc32Update(u32 crc, const u8* data, u32 length) {
  crc = ~crc;
  u32 steps = length / CRC_BRAID_STEP;
  if (steps > 1) {
    // Each braid takes every fifth word; the last step folds them into one.
    length -= steps * CRC_BRAID_STEP;
    u32 c0 = crc, c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    for (; steps > 1; steps--, data += CRC_BRAID_STEP) {
      u32 w0 = c0 ^ Load32(data), w1 = c1 ^ Load32(data + 8), w2 = c2 ^ Load32(data + 16);
      u32 w3 = c3 ^ Load32(data + 24), w4 = c4 ^ Load32(data + 32);
      c0 = BraidWord(w0, Load32(data + 4));
      c1 = BraidWord(w1, Load32(data + 12));
      c2 = BraidWord(w2, Load32(data + 20));
      c3 = BraidWord(w3, Load32(data + 28));
      c4 = BraidWord(w4, Load32(data + 36));
    }
    const u32 braids[CRC_BRAIDS] = {c0, c1, c2, c3, c4};
    crc = 0;
    for (u32 i = 0; i < CRC_BRAIDS; i++, data += CRC_BRAID_WORD)
      crc = FourSteps(FourSteps(braids[i] ^ crc ^ Load32(data)) ^ Load32(data + 4));
  }
  while (length--) crc = CrcByteStep(crc, *data++);
  return ~crc;
}
