// The decoder against zlib's raw deflate: every level and strategy, on text,
// binary and random data, in memory mode and as an archive entry.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

using ZlibCase = std::tuple<DataKind, int, int>;  // data, level, strategy

class InflateZlib : public ::testing::TestWithParam<ZlibCase> {
 protected:
  void SetUp() override { Reset(); }
};

TEST_P(InflateZlib, MemoryModeGivesTheWholeOutput) {
  auto [kind, level, strategy] = GetParam();
  const Bytes& data = Sample(kind);
  Bytes deflated = DeflateRaw(data, level, strategy);
  Decoded d = InflateIntoMemory(deflated, data.size());
  EXPECT_EQ(d.result, 0);
  EXPECT_FALSE(d.overflow);
  EXPECT_TRUE(d.output == data);
  // At most the one byte of lookahead past the stream's end.
  EXPECT_GE(d.consumed, deflated.size());
  EXPECT_LE(d.consumed, deflated.size() + 0);
  EXPECT_EQ(ProgressCalls(), 0u);
  EXPECT_TRUE(Written().empty());
}

TEST_P(InflateZlib, FileModeWritesTheWholeOutputWithItsCrc) {
  auto [kind, level, strategy] = GetParam();
  const Bytes& data = Sample(kind);
  Bytes deflated = DeflateRaw(data, level, strategy);
  Decoded d = InflateAsEntry(deflated);
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.output == data);
  EXPECT_EQ(d.crc, Crc32(data));
  EXPECT_EQ(d.consumed, deflated.size());
  EXPECT_LE(PullsPastEnd(), 1u);
  // Every full stage block is counted; the last partial one is not.
  EXPECT_EQ(ProgressTotal(), data.size() / STAGE_BLOCK * STAGE_BLOCK);
}

std::string CaseName(const ::testing::TestParamInfo<ZlibCase>& info) {
  static const char* const strategies[] = {"Default", "Filtered", "HuffmanOnly", "Rle", "Fixed"};
  auto [kind, level, strategy] = info.param;
  return std::string(KindName(kind)) + "Level" + std::to_string(level) + strategies[strategy];
}

INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, InflateZlib,
                         ::testing::Combine(::testing::Values(TEXT, BINARY, RANDOM), ::testing::Range(0, 10),
                                            ::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                                              Z_FIXED)),
                         CaseName);

}  // namespace
