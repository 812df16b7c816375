// CRC-32 of the ZIP format: the tables, known values, and the braided update
// against zlib's crc32() at every length and alignment that matters.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

uint32_t CrcOf(const std::string& text) { return Crc32Update(0, (const u8*)text.data(), (u32)text.size()); }

TEST(CrcBraids, ByteTableHoldsTheReflectedRegisterStepOfEveryByte) {
  EXPECT_EQ(CrcTables.bytes[0], 0u);
  for (u32 n = 0; n < 256; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    EXPECT_EQ(CrcTables.bytes[n], c) << "entry " << n;
  }
  EXPECT_EQ(CrcTables.bytes[1], 0x77073096u);
  EXPECT_EQ(CrcTables.bytes[255], 0x2D02EF8Du);
}

// A byte at place k of a braid's 8-byte word is followed by the rest of that
// word and by the four other braids' words before the braid's next word.
TEST(CrcBraids, BraidTablesCarryEachByteToTheBraidsNextWord) {
  const u32 step = CRC_BRAIDS * CRC_BRAID_WORD;
  for (u32 k = 0; k < CRC_BRAID_WORD; k++)
    for (u32 n = 0; n < 256; n++) {
      u32 c = CrcTables.bytes[n];
      for (u32 z = k + 1; z < step; z++) c = (c >> 8) ^ CrcTables.bytes[c & 0xFF];
      ASSERT_EQ(CrcTables.braids[k][n], c) << "place " << k << ", byte " << n;
    }
}

// The stub fills its zero-filled tables at start-up with the same function
// the compiler runs for the constants here.
TEST(CrcBraids, TablesBuiltAtRunTimeEqualTheConstants) {
  static CrcTableSet built;
  volatile bool fill = true;  // keeps the compiler from folding the call
  if (fill) FillCrcTables(built);
  EXPECT_EQ(std::memcmp(&built, &CrcTables, sizeof built), 0);
}

TEST(CrcBraids, KnownValues) {
  struct Case {
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000},
      {"a", 0xE8B7BE43},
      {"abc", 0x352441C2},
      {"123456789", 0xCBF43926},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339},
      {std::string(32, '\0'), 0x190A55AD},
  };
  for (const Case& c : cases) EXPECT_EQ(CrcOf(c.text), c.crc) << "\"" << c.text << "\"";
}

TEST(CrcBraids, EqualsZlibAtEveryLengthAndAlignment) {
  Bytes data = MakeRandom(1 << 20, 17);
  // Up to several steps of the braids (40 bytes each, from 80 bytes on) with
  // every tail of single bytes after them.
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t length = 0; length <= 300; length++) {
      const u8* p = data.data() + offset;
      ASSERT_EQ(Crc32Update(0, p, (u32)length), (uint32_t)crc32(0, p, (uInt)length))
          << "offset " << offset << ", length " << length;
      // Running on from a register that is not the start.
      ASSERT_EQ(Crc32Update(0x12345678, p, (u32)length), (uint32_t)crc32(0x12345678, p, (uInt)length))
          << "offset " << offset << ", length " << length;
    }
  }
  for (size_t length : {(size_t)4095, (size_t)65536, (size_t)65537, data.size() - 3}) {
    for (size_t offset : {0, 1, 3}) {
      const u8* p = data.data() + offset;
      EXPECT_EQ(Crc32Update(0, p, (u32)length), (uint32_t)crc32(0, p, (uInt)length))
          << "offset " << offset << ", length " << length;
    }
  }
}

TEST(CrcBraids, SeveralBlocksGiveTheCrcOfOnePass) {
  Bytes data = MakeBinary(100000, 5);
  for (u32 block : {1u, 7u, 2048u, 4096u, 65536u}) {
    u32 crc = 0;
    for (size_t at = 0; at < data.size(); at += block)
      crc = Crc32Update(crc, data.data() + at, (u32)std::min<size_t>(block, data.size() - at));
    EXPECT_EQ(crc, Crc32(data)) << "blocks of " << block;
  }
}

}  // namespace
