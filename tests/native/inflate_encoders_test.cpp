// The decoder on the streams of the builder's encoders: libdeflate at every
// level and zopfli, whole and cut into parts as the builder cuts a large
// file, on text, binary and random data, fed to it every way the stub feeds
// it.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "decode_helpers.h"
#include "encoders.h"
#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

void ExpectDecodes(const Bytes& deflated, const Bytes& data) {
  Decoded d = DecodeEveryWay(deflated);
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_TRUE(d.output == data);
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
                           return std::string(KindName(std::get<0>(info.param))) + "Level" +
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
                                            ::testing::Values(SIZE_MAX, size_t{40001})),
                         [](const ::testing::TestParamInfo<PartCase>& info) {
                           return std::string(KindName(std::get<0>(info.param))) +
                                  (std::get<1>(info.param) == SIZE_MAX ? "Whole" : "InParts");
                         });

}  // namespace
