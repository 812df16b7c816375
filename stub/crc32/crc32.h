// crc32: the CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), pure
// computation over the caller's bytes. Long runs go through five braided
// registers over 8-byte words, as zlib's crc32() does, so that the table
// lookups of neighbouring words do not wait for each other; the decryption
// keys step through the byte table. Includes base/ only.
#pragma once
#include "base/base.h"

enum {
  CRC_TABLE_SIZE = 256,
  CRC_BRAIDS = 5,                                // registers run side by side
  CRC_BRAID_WORD = 8,                            // bytes each takes per step
  CRC_BRAID_STEP = CRC_BRAIDS * CRC_BRAID_WORD,  // bytes the braids take per step
};

struct CrcTableSet {
  // bytes[n]: the register holding n after eight bit steps.
  u32 bytes[CRC_TABLE_SIZE];
  // braids[k][n]: byte n at place k of a braid's word, carried past the rest
  // of its word and the other braids' words of the same step.
  u32 braids[CRC_BRAID_WORD][CRC_TABLE_SIZE];
};

// The tables every CRC here reads. In the stub they are zero-filled data that
// BuildCrcTables fills once at start-up (9 KiB its file need not carry);
// everywhere else the compiler computes them, so that they are constants from
// the start and any number of threads may read them.
extern CrcTableSet CrcTables;
void BuildCrcTables();  // the stub's alone

constexpr void FillCrcTables(CrcTableSet& t) {
  for (u32 n = 0; n < CRC_TABLE_SIZE; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    t.bytes[n] = c;
  }
  // Place k is followed by CRC_BRAID_STEP - 1 - k bytes of its step: the
  // last place by the fewest.
  for (u32 n = 0; n < CRC_TABLE_SIZE; n++) {
    u32 c = t.bytes[n];
    for (u32 k = CRC_BRAID_STEP - 1; k-- > 0;) {
      c = (c >> 8) ^ t.bytes[c & 0xFF];
      if (k < CRC_BRAID_WORD) t.braids[k][n] = c;
    }
  }
}

// The CRC-32 of length more bytes after those that gave crc (0 for none), as
// zlib's crc32() counts it.
[[nodiscard]] u32 Crc32Update(u32 crc, const u8* data, u32 length);

// One step of the register over one byte, as the decryption keys take it.
inline u32 CrcByteStep(u32 crc, u8 byte) { return (crc >> 8) ^ CrcTables.bytes[(crc ^ byte) & 0xFF]; }
