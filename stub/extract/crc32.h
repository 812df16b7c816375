// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), eight bytes a
// step through sliced tables. The tables are computed once at start-up into
// zero-filled data; the decryption keys step through the first of them.
#pragma once
#include "base/base.h"

enum { CRC_SLICES = 8, CRC_TABLE_SIZE = 256 };

// CrcTables[0][n]: the register holding n after eight bit steps;
// CrcTables[k][n]: that register after k further zero bytes.
extern u32 CrcTables[CRC_SLICES][CRC_TABLE_SIZE];

// Fills CrcTables. Call once before any other use, and before any thread
// that uses them starts: afterwards they are only read.
void BuildCrcTables();

// The CRC-32 of length more bytes after those that gave crc (0 for none), as
// zlib's crc32() counts it.
[[nodiscard]] u32 Crc32Update(u32 crc, const u8* data, u32 length);

// One step of the register over one byte, as the decryption keys take it.
inline u32 CrcByteStep(u32 crc, u8 byte) { return (crc >> 8) ^ CrcTables[0][(crc ^ byte) & 0xFF]; }
