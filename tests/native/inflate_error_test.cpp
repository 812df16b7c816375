// Damaged and hand-made streams: each error the decoder reports, and the
// borderline codes it accepts, as zlib and puff accept them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "decode_helpers.h"
#include "deflate_writer.h"
#include "harness.h"

using namespace harness;
using namespace deflate_writer;

namespace {

// A complete literal/length code: 'a' = 0, end of block = 10, length 3 = 11.
std::vector<int> SmallLiterals() { return SparseLengths(258, {{'a', 1}, {256, 2}, {257, 2}}); }

// These match only streams whose literal/length code gives 'a', end of block and length 3 the
// lengths 1, 2 and 2, as SmallLiterals does.
void PutA(BitWriter& w) { w.PutCode(0b0, 1); }
void PutEnd(BitWriter& w) { w.PutCode(0b10, 2); }
void PutLength3(BitWriter& w) { w.PutCode(0b11, 2); }

// A dynamic block with the given codes holding 'a', then a length 3 with
// the distance code word given (or none), then the end of the block.
Bytes DynamicWithMatch(const std::vector<int>& literals, const std::vector<int>& distances, int distanceCode,
                       int distanceBits) {
  BitWriter w;
  PutDynamicBlock(w, true, literals, distances);
  PutA(w);
  PutLength3(w);
  // Symbol 0 means distance 1, so a valid case yields "aaaa"; with distanceBits 0 nothing is
  // written and the match has no distance code at all.
  w.PutCode((uint32_t)distanceCode, distanceBits);
  PutEnd(w);
  return w.Finish();
}

// The fields are counts less 257 and 1: 30 and 31 ask for 287 or 288 literal/length codes and 31
// or 32 distance codes, past deflate's 286 and 30.
Bytes DynamicHeaderOnly(int nlField, int ndField) {
  BitWriter w;
  PutDynamicHeader(w, true, nlField, ndField, 15, UsualLengthCode(), {});
  return w.Finish();
}

// Only the code-length code given (lengths by symbol), then some zeros.
Bytes WithLengthCode(const std::vector<int>& lengthCode, const std::vector<LengthStep>& steps = {}) {
  BitWriter w;
  PutDynamicHeader(w, true, 0, 0, 15, lengthCode, steps);
  // The zeros give the decoder input to read, so it meets the code-length code's fault before the
  // input ends.
  w.Put(0, 32);
  return w.Finish();
}

struct ErrorCase {
  const char* name;
  std::function<Bytes()> stream;
  InflateResult result;
};

const ErrorCase ErrorCases[] = {
    {"stored block whose complement does not match",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 0);
       w.Align();
       w.Put(5, 16);
       // The complement of 4 rather than 5: 0xFFFF ^ 5 would be 0xFFFA, this is 0xFFFB.
       w.Put(0xFFFF ^ 4, 16);
       w.Put(0x6867666564ull & 0xFFFFFFFF, 32);
       return w.Finish();
     },
     InflateResult::BadStoredLength},
    {"block type 3",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 3);
       return w.Finish();
     },
     InflateResult::BadBlockType},
    {"literal/length count field 30", [] { return DynamicHeaderOnly(30, 0); }, InflateResult::TooManyCodes},
    {"literal/length count field 31", [] { return DynamicHeaderOnly(31, 0); }, InflateResult::TooManyCodes},
    {"distance count field 30", [] { return DynamicHeaderOnly(0, 30); }, InflateResult::TooManyCodes},
    {"distance count field 31", [] { return DynamicHeaderOnly(0, 31); }, InflateResult::TooManyCodes},
    {"fixed literal/length code 286",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 1);
       // 286 and 287 have places in the fixed code but stand for no length.
       PutFixedSymbol(w, 286);
       return w.Finish();
     },
     InflateResult::BadLitLenSymbol},
    {"fixed literal/length code 287",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 1);
       PutFixedSymbol(w, 'a');
       PutFixedSymbol(w, 287);
       return w.Finish();
     },
     InflateResult::BadLitLenSymbol},
    {"fixed distance code 30",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 1);
       PutFixedSymbol(w, 'a');
       PutFixedSymbol(w, 257);
       // Fixed distance codes are 5 bits wide; 30 and 31 have no distance.
       w.PutCode(30, 5);
       return w.Finish();
     },
     InflateResult::BadDistanceSymbol},
    {"fixed distance code 31",
     [] {
       BitWriter w;
       PutBlockHeader(w, true, 1);
       PutFixedSymbol(w, 'a');
       PutFixedSymbol(w, 257);
       w.PutCode(31, 5);
       return w.Finish();
     },
     InflateResult::BadDistanceSymbol},
    {"incomplete literal/length code",
     [] {
       BitWriter w;
       // Two 2-bit codes fill only 1/4 + 1/4 = 1/2 of the code space.
       PutDynamicBlock(w, true, SparseLengths(257, {{'a', 2}, {256, 2}}), {1});
       return w.Finish();
     },
     InflateResult::BadLitLenCode},
    {"incomplete distance code", [] { return DynamicWithMatch(SmallLiterals(), {2, 2}, 0, 2); }, InflateResult::BadDistanceCode},
    {"one-bit distance code read with its unused pattern",
     [] { return DynamicWithMatch(SmallLiterals(), {1}, 1, 1); }, InflateResult::BadDistanceSymbol},
    {"incomplete code-length code", [] { return WithLengthCode(SparseLengths(19, {{0, 2}, {8, 2}})); }, InflateResult::BadCodeLengthCode},
    {"code-length code with all lengths zero", [] { return WithLengthCode(std::vector<int>(19, 0)); }, InflateResult::BadCodeLengthCode},
    {"literal/length code with all lengths zero",
     [] {
       BitWriter w;
       PutDynamicBlock(w, true, std::vector<int>(257, 0), {1});
       // No symbol gets a code, so the end of block is missing; the trailing zeros keep the input
       // from ending first.
       w.Put(0, 16);
       return w.Finish();
     },
     InflateResult::NoEndOfBlock},
    {"length code in a block without distance codes",
     [] { return DynamicWithMatch(SmallLiterals(), {0}, 0, 0); }, InflateResult::BadDistanceSymbol},
    {"code-length repeat past the end of the lengths",
     [] {
       // Each step gives 127 + 11 = 138 zeros, 414 in all, where zero fields ask for 257 + 1 = 258
       // lengths.
       return WithLengthCode(UsualLengthCode(), {{18, 127}, {18, 127}, {18, 127}});
     },
     InflateResult::BadLengthRepeat},
    {"code-length repeat one past the end of the lengths",
     [] {
       // 258 literal/length lengths, then 1 and a repeat of it 3 times where
       // only 3 distance lengths are wanted in all.
       std::vector<LengthStep> steps = {{18, 97 - 11}, {1}, {18, 138 - 11}, {18, 20 - 11}, {2}, {2}, {1}, {16, 0}};
       BitWriter w;
       // 97 + 1 + 138 + 20 + 2 = 258 literal/length lengths; then a distance length of 1 and a
       // repeat of 3 reach 262 where 261 are wanted, and 'a' and the end follow so only the repeat
       // is at fault.
       PutDynamicHeader(w, true, 258 - 257, 3 - 1, 15, UsualLengthCode(), steps);
       PutA(w);
       PutEnd(w);
       return w.Finish();
     },
     InflateResult::BadLengthRepeat},
    {"oversubscribed code-length code", [] { return WithLengthCode(SparseLengths(19, {{0, 1}, {8, 1}, {7, 1}})); },
     InflateResult::BadCodeLengthCode},
    {"oversubscribed literal/length code",
     [] {
       BitWriter w;
       // Three 1-bit codes take 3/2 of the code space.
       PutDynamicBlock(w, true, SparseLengths(257, {{'a', 1}, {'b', 1}, {256, 1}}), {1});
       return w.Finish();
     },
     InflateResult::BadLitLenCode},
    {"repeat of the previous length with none before it",
     [] { return WithLengthCode(UsualLengthCode(), {{16, 0}}); }, InflateResult::BadLengthRepeat},
    {"code-length code of a lone one-bit code", [] { return WithLengthCode(SparseLengths(19, {{0, 1}})); },
     InflateResult::BadCodeLengthCode},
    {"literal/length code without an end-of-block code",
     [] {
       BitWriter w;
       // 'a' at 1 bit and two 2-bit codes are complete, so the only fault is that symbol 256 has
       // no length.
       PutDynamicBlock(w, true, SparseLengths(258, {{'a', 1}, {'b', 2}, {257, 2}}), {1});
       return w.Finish();
     },
     InflateResult::NoEndOfBlock},
    {"lone one-bit end-of-block code read with its unused pattern",
     [] {
       BitWriter w;
       PutDynamicBlock(w, true, SparseLengths(257, {{256, 1}}), {0});
       // A lone 1-bit code uses pattern 0 and leaves 1 over; reading 1 must fail.
       w.PutCode(1, 1);
       return w.Finish();
     },
     InflateResult::BadLitLenSymbol},
    {"oversubscribed distance code", [] { return DynamicWithMatch(SmallLiterals(), {1, 1, 1}, 0, 1); }, InflateResult::BadDistanceCode},
};

class InflateError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(InflateError, ReportsItsResult) {
  Decoded d = DecodeEveryWay(GetParam().stream());
  EXPECT_EQ(d.result, GetParam().result);
}

// Turns a case's name into capitalized words of letters and digits: "block type 3" gives
// "BlockType3"; names must stay distinct afterwards, as gtest rejects duplicates.
std::string ErrorCaseName(const ::testing::TestParamInfo<ErrorCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p; p++) {
    // The cast keeps isalnum and toupper defined for bytes above 127.
    if (isalnum((unsigned char)*p)) {
      name += upper ? (char)toupper((unsigned char)*p) : *p;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(DamagedStreams, InflateError, ::testing::ValuesIn(ErrorCases), ErrorCaseName);

TEST(InflateBorderline, OneBitDistanceCodeIsAccepted) {
  // The lone 1-bit distance code read as 0 is distance 1: 'a' and three copies give "aaaa".
  Decoded d = DecodeEveryWay(DynamicWithMatch(SmallLiterals(), {1}, 0, 1));
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, BytesOf("aaaa"));
}

TEST(InflateBorderline, LoneOneBitEndOfBlockCodeIsAccepted) {
  BitWriter w;
  // Not the last block; its only code is the end of block, so all output comes from the stored
  // block after it.
  PutDynamicBlock(w, false, SparseLengths(257, {{256, 1}}), {0});
  w.PutCode(0, 1);
  PutStored(w, true, BytesOf("after"));
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, BytesOf("after"));
}

TEST(InflateBorderline, BlockWithoutDistanceCodesHoldingOnlyLiterals) {
  BitWriter w;
  // Distance lengths {0} leave no distance code, accepted while the block holds no match.
  PutDynamicBlock(w, true, SmallLiterals(), {0});
  PutA(w);
  PutA(w);
  PutEnd(w);
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, BytesOf("aa"));
}

TEST(InflateBorderline, RepeatsRunAcrossTheBoundaryBetweenTheTwoCodes) {
  // 260 literal/length and 3 distance lengths: 'a' 1, end 2, length 3 2,
  // and one distance code (symbol 2, distance 3) of 1 bit. The zeros of
  // symbols 258, 259 and distances 0, 1 come from one repeat.
  std::vector<LengthStep> steps = {{18, 97 - 11}, {1}, {18, 138 - 11}, {18, 20 - 11}, {2}, {2}, {17, 4 - 3}, {1}};
  BitWriter w;
  PutDynamicHeader(w, true, 260 - 257, 3 - 1, 15, UsualLengthCode(), steps);
  PutA(w);
  PutA(w);
  PutA(w);
  PutLength3(w);
  // "aaa" and a copy of 3 from distance 3 give "aaaaaa".
  w.PutCode(0, 1);
  PutEnd(w);
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, BytesOf("aaaaaa"));
}

TEST(InflateBorderline, RepeatAfterARunOfZerosRepeatsZero) {
  // 'a' gets 1 bit; then a run of zeros (code 17 or 18) and a repeat of the
  // previous length (code 16), which must give zeros and not 1s.
  struct Case {
    LengthStep zeros;
    int count;
  } cases[] = {{{17, 0}, 3}, {{18, 0}, 11}};
  for (const Case& c : cases) {
    // For code 17 (3 zeros) rest is 256 - 98 - 3 - 3 - 138 = 14, written as {18, 3}; for code 18
    // (11 zeros) it is 6, written as {17, 3}.
    int rest = 256 - 98 - c.count - 3 - 138;  // zeros after one more run of 138, up to symbol 255
    LengthStep last = rest >= 11 ? LengthStep{18, (uint32_t)(rest - 11)} : LengthStep{17, (uint32_t)(rest - 3)};
    std::vector<LengthStep> steps = {{18, 97 - 11}, {1}, c.zeros, {16, 0}, {18, 127}, last, {2}, {2}, {1}};
    BitWriter w;
    PutDynamicHeader(w, true, 258 - 257, 0, 15, UsualLengthCode(), steps);
    PutA(w);
    PutEnd(w);
    Decoded d = DecodeEveryWay(w.Finish());
    // Had the repeat given 1s, three more symbols would have 1-bit codes beside 'a',
    // oversubscribing the code.
    EXPECT_EQ(d.result, InflateResult::Ok) << "after code " << c.zeros.symbol;
    EXPECT_EQ(d.output, BytesOf("a")) << "after code " << c.zeros.symbol;
  }
}

}  // namespace
