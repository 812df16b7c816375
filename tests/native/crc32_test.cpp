// CRC-32 of the ZIP format: the table, known values, and block-wise updates.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

uint32_t CrcOf(const std::string& text) {
  CrcValue = 0xFFFFFFFF;
  CrcUpdate((const u8*)text.data(), (u32)text.size());
  return ~CrcValue;
}

TEST(Crc32, TableHoldsTheReflectedRegisterStepOfEveryByte) {
  BuildCrcTable();
  EXPECT_EQ(CrcTable[0], 0u);
  for (u32 n = 0; n < 256; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ ((c & 1) ? 0xEDB88320u : 0);
    EXPECT_EQ(CrcTable[n], c) << "entry " << n;
  }
  EXPECT_EQ(CrcTable[1], 0x77073096u);
  EXPECT_EQ(CrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, KnownValues) {
  BuildCrcTable();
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

TEST(Crc32, LengthZeroLeavesTheRegisterAlone) {
  BuildCrcTable();
  CrcValue = 0x12345678;
  CrcUpdate((const u8*)"x", 0);
  EXPECT_EQ(CrcValue, 0x12345678u);
}

TEST(Crc32, SeveralBlocksGiveTheCrcOfOnePass) {
  BuildCrcTable();
  Bytes data = MakeBinary(10000, 5);
  for (u32 block : {1u, 7u, 2048u, 4096u}) {
    CrcValue = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += block)
      CrcUpdate(data.data() + at, (u32)std::min<size_t>(block, data.size() - at));
    EXPECT_EQ(~CrcValue, Crc32(data)) << "blocks of " << block;
  }
}

}  // namespace
