// The decoder on the streams of the builder's encoders: libdeflate at every
// level and zopfli, whole and cut into parts as the builder cuts a large
// file, on text, binary and random data, as an archive entry.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "encoders.h"
#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

enum DataKind { TEXT, BINARY, RANDOM };
const char* const KIND_NAMES[] = {"Text", "Binary", "Random"};
const size_t SampleSize = 100000;  // several windows and several blocks

const Bytes& Sample(DataKind kind) {
  static const Bytes text = MakeText(SampleSize, 11);
  static const Bytes binary = MakeBinary(SampleSize, 12);
  static const Bytes random = MakeRandom(SampleSize, 13);
  return kind == TEXT ? text : kind == BINARY ? binary : random;
}

void ExpectDecodes(const Bytes& deflated, const Bytes& data) {
  Reset();
  LimitPullsPastEnd(2);  // a stream that never ends fails instead of hanging
  Decoded d;
  ASSERT_NO_THROW(d = InflateAsEntry(deflated));
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.output == data);
  EXPECT_EQ(d.crc, Crc32(data));
  EXPECT_EQ(d.consumed, deflated.size());
}

using LevelCase = std::tuple<DataKind, int>;
class InflateLibdeflate : public ::testing::TestWithParam<LevelCase> {};

TEST_P(InflateLibdeflate, WritesTheWholeOutputWithItsCrc) {
  auto [kind, level] = GetParam();
  ExpectDecodes(DeflateWithLibdeflate(Sample(kind), level), Sample(kind));
}

INSTANTIATE_TEST_SUITE_P(EveryLevel, InflateLibdeflate,
                         ::testing::Combine(::testing::Values(TEXT, BINARY, RANDOM), ::testing::Range(1, 13)),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           return std::string(KIND_NAMES[std::get<0>(info.param)]) + "Level" +
                                  std::to_string(std::get<1>(info.param));
                         });

using PartCase = std::tuple<DataKind, size_t>;
class InflateZopfli : public ::testing::TestWithParam<PartCase> {};

TEST_P(InflateZopfli, WritesTheWholeOutputWithItsCrc) {
  auto [kind, partSize] = GetParam();
  ExpectDecodes(DeflateWithZopfli(Sample(kind), partSize), Sample(kind));
}

// Whole, and in parts that end inside a window and on odd bits.
INSTANTIATE_TEST_SUITE_P(WholeAndInParts, InflateZopfli,
                         ::testing::Combine(::testing::Values(TEXT, BINARY, RANDOM),
                                            ::testing::Values(SIZE_MAX, size_t{30001})),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           return std::string(KIND_NAMES[std::get<0>(info.param)]) +
                                  (std::get<1>(info.param) == SIZE_MAX ? "Whole" : "InParts");
                         });

}  // namespace
