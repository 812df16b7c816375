// The decoder against zlib's raw deflate: every level and strategy, on text,
// binary and random data, from memory and as an archive entry (with large
// refills, and with single bytes that keep it on its careful path).
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <tuple>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

using ZlibCase = std::tuple<DataKind, int, int>;  // data, level, strategy

// Each parameter set is a sample kind, a zlib level from 0 to 9 and one of five strategies. SetUp
// calls Reset so that every case starts from the harness's fresh state, not from what the case
// before it left behind.
class InflateZlib : public ::testing::TestWithParam<ZlibCase> {
 protected:
  void SetUp() override { Reset(); }
};

TEST_P(InflateZlib, FromMemoryGivesTheWholeOutput) {
  auto [kind, level, strategy] = GetParam();
  const Bytes& data = Sample(kind);
  // The decoder's result is checked three ways. The output must match the sample exactly, and the
  // consumed count must equal the whole deflated size, so input left unread also fails.
  Bytes deflated = DeflateRaw(data, level, strategy);
  Decoded d = InflateInMemory(deflated, data.size());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_TRUE(d.output == data);
  EXPECT_EQ(d.consumed, deflated.size());
}

TEST_P(InflateZlib, AsAnEntryGivesTheWholeOutputInWindowsWithItsCrc) {
  auto [kind, level, strategy] = GetParam();
  const Bytes& data = Sample(kind);
  Bytes deflated = DeflateRaw(data, level, strategy);
  // The same stream is fed in 65536-byte refills and then in 1-byte refills. With 1-byte refills,
  // every read beyond the first byte needs a refill.
  for (uint32_t block : {65536u, 1u}) {
    Decoded d = InflateAsEntry(deflated, block);
    EXPECT_EQ(d.result, InflateResult::Ok) << "refills of " << block;
    EXPECT_TRUE(d.output == data) << "refills of " << block;
    EXPECT_EQ(d.crc, Crc32(data)) << "refills of " << block;
    EXPECT_EQ(d.consumed, deflated.size()) << "refills of " << block;
    // The expected spans are full INFLATE_SPAN pieces followed by any remainder. For example, with
    // a span of 32768 and 70000 bytes of data, the spans are 32768, 32768 and 4464; empty data
    // gives no spans.
    std::vector<uint32_t> spans(data.size() / INFLATE_SPAN, INFLATE_SPAN);
    if (data.size() % INFLATE_SPAN) spans.push_back(data.size() % INFLATE_SPAN);
    EXPECT_EQ(d.spans, spans) << "refills of " << block;
  }
}

// The strategy name is indexed by zlib's own constants, which run 0 to 4 from Z_DEFAULT_STRATEGY
// to Z_FIXED. A case's name reads, for example, "Level6Filtered" after the kind's name.
std::string CaseName(const ::testing::TestParamInfo<ZlibCase>& info) {
  static const char* const strategies[] = {"Default", "Filtered", "HuffmanOnly", "Rle", "Fixed"};
  auto [kind, level, strategy] = info.param;
  return std::string(KindName(kind)) + "Level" + std::to_string(level) + strategies[strategy];
}

// Combine gives 3 × 10 × 5 = 150 cases for each of the two tests.
INSTANTIATE_TEST_SUITE_P(AllLevelsAndStrategies, InflateZlib,
                         ::testing::Combine(::testing::Values(TEXT, BINARY, RANDOM), ::testing::Range(0, 10),
                                            ::testing::Values(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                                                              Z_FIXED)),
                         CaseName);

}  // namespace
