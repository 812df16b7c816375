// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320). Long runs go
// through five braided registers over 8-byte words, as zlib's crc32() does, so
// that the table lookups of neighbouring words do not wait for each other.
// The tables are computed once at start-up into zero-filled data; the
// decryption keys step through the byte table.
#pragma once
#include "base/base.h"

enum {
  CRC_TABLE_SIZE = 256,
  CRC_BRAIDS = 5,      // registers run side by side
  CRC_BRAID_WORD = 8,  // bytes each takes per step
};

// CrcTable[n]: the register holding n after eight bit steps.
extern u32 CrcTable[CRC_TABLE_SIZE];
// CrcBraidTables[k][n]: byte n at place k of a braid's word, carried past the
// rest of its word and the other braids' words of the same step.
extern u32 CrcBraidTables[CRC_BRAID_WORD][CRC_TABLE_SIZE];

// Fills the tables. Call once before any other use, and before any thread
// that uses them starts: afterwards they are only read.
void BuildCrcTables();

// The CRC-32 of length more bytes after those that gave crc (0 for none), as
// zlib's crc32() counts it.
[[nodiscard]] u32 Crc32Update(u32 crc, const u8* data, u32 length);

// One step of the register over one byte, as the decryption keys take it.
inline u32 CrcByteStep(u32 crc, u8 byte) { return (crc >> 8) ^ CrcTable[(crc ^ byte) & 0xFF]; }
