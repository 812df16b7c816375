// Decode tables: canonical codes, sub-tables, invalid-code entries, results.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "deflate_writer.h"
#include "harness.h"

using namespace harness;
using deflate_writer::CanonicalCodes;

namespace {

const u16 LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const u16 LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
const u16 DistanceBase[30] = {1,   2,   3,   4,    5,    7,    9,    13,   17,   25,   33,    49,    65,    97,    129,
                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const u16 DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; i++) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

// What the decoder finds for input bits (first bit in bit 0): the entry it
// ends on, the bits it consumes, whether the code is invalid.
struct Found {
  DecodeEntry entry;
  int bits;
  bool invalid;
};

Found Follow(const DecodeEntry* root, int lookupBits, uint32_t input) {
  const DecodeEntry* e = root + (input & ((1u << lookupBits) - 1));
  int used = 0;
  while (e->op > 16) {
    if (e->op == 99) return {*e, used + e->bits, true};
    used += e->bits;
    input >>= e->bits;
    e = e->link + (input & ((1u << (e->op - 16)) - 1));
  }
  return {*e, used + e->bits, false};
}

Found FollowCode(const DecodeEntry* root, int lookupBits, uint32_t code, int length) {
  return Follow(root, lookupBits, Reversed(code, length));
}

int ChainLength(const DecodeEntry* root) {
  int n = 0;
  for (const DecodeEntry* t = root; t; t = t[-1].link) n++;
  return n;
}

struct Built {
  int result;
  DecodeEntry* root;
  s32 bits;
};

Built Build(const std::vector<int>& lengths, int simple, const u16* bases, const u16* extras, s32 bits) {
  std::vector<u16> l(lengths.begin(), lengths.end());
  Built b{0, nullptr, bits};
  b.result = BuildDecodeTable(l.data(), (u16)l.size(), (u16)simple, bases, extras, &b.root, &b.bits);
  return b;
}

std::vector<int> FixedLiteralLengths() {
  std::vector<int> l(288);
  for (int s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// Fixed literal/length code words as RFC 1951 lists them.
uint32_t FixedLiteralCode(int s) {
  return s < 144 ? 0x30 + s : s < 256 ? 0x190 + s - 144 : s < 280 ? s - 256 : 0xC0 + s - 280;
}

class DecodeTable : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { EXPECT_EQ(LiveAllocations(), 0); }
};

TEST_F(DecodeTable, FixedLiteralCodeHas128RootEntriesWithLinksToSubTables) {
  Built b = Build(FixedLiteralLengths(), 257, LengthBase, LengthExtra, 7);
  ASSERT_EQ(b.result, HUFT_COMPLETE);
  EXPECT_EQ(b.bits, 7);
  // 24 seven-bit codes sit in the root; the other 104 slots link sub-tables
  // of 2 entries (8-bit codes) or 4 entries (9-bit codes).
  int direct = 0, links1 = 0, links2 = 0;
  for (int i = 0; i < 128; i++) {
    const DecodeEntry& e = b.root[i];
    if (e.op == 17 || e.op == 18) {
      EXPECT_EQ(e.bits, 7);
      (e.op == 17 ? links1 : links2)++;
    } else {
      EXPECT_EQ(e.bits, 7);
      direct++;
    }
  }
  EXPECT_EQ(direct, 24);
  EXPECT_EQ(links1, 76);
  EXPECT_EQ(links2, 28);
  EXPECT_EQ(ChainLength(b.root), 105);
  EXPECT_EQ(LiveAllocations(), 105);

  for (int s = 0; s < 288; s++) {
    int length = FixedLiteralLengths()[s];
    Found f = FollowCode(b.root, b.bits, FixedLiteralCode(s), length);
    EXPECT_EQ(f.bits, length) << "symbol " << s;
    if (s >= 286) {
      EXPECT_TRUE(f.invalid) << "symbol " << s;
    } else if (s >= 257) {
      EXPECT_EQ(f.entry.op, LengthExtra[s - 257]) << "symbol " << s;
      EXPECT_EQ(f.entry.value, LengthBase[s - 257]) << "symbol " << s;
    } else {
      EXPECT_EQ(f.entry.op, s == 256 ? 15 : 16) << "symbol " << s;
      EXPECT_EQ(f.entry.value, s) << "symbol " << s;
    }
  }
  FreeDecodeTable(b.root);
}

TEST_F(DecodeTable, FixedDistanceCodeIsIncompleteWithPatterns30And31Invalid) {
  Built b = Build(std::vector<int>(30, 5), 0, DistanceBase, DistanceExtra, 5);
  ASSERT_EQ(b.result, HUFT_INCOMPLETE);
  EXPECT_EQ(b.bits, 5);
  EXPECT_EQ(ChainLength(b.root), 1);
  for (uint32_t code = 0; code < 32; code++) {
    const DecodeEntry& e = b.root[Reversed(code, 5)];
    EXPECT_EQ(e.bits, 5);
    if (code >= 30) {
      EXPECT_EQ(e.op, 99) << "pattern " << code;
    } else {
      EXPECT_EQ(e.op, DistanceExtra[code]) << "pattern " << code;
      EXPECT_EQ(e.value, DistanceBase[code]) << "pattern " << code;
    }
  }
  FreeDecodeTable(b.root);
}

TEST_F(DecodeTable, OversubscribedCodeGivesNoTable) {
  Built b = Build({1, 1, 1}, 3, nullptr, nullptr, 7);
  EXPECT_EQ(b.result, HUFT_OVERSUBSCRIBED);
  EXPECT_EQ(b.root, nullptr);
  EXPECT_EQ(AllocationCount(), 0u);
  FreeDecodeTable(b.root);  // no table: nothing to do
}

TEST_F(DecodeTable, SingleOneBitCodeIsCompleteWithOneInvalidEntry) {
  const u16 bases[] = {1, 2}, extras[] = {0, 0};
  Built b = Build({0, 1}, 0, bases, extras, 6);
  ASSERT_EQ(b.result, HUFT_COMPLETE);
  EXPECT_EQ(b.bits, 1);
  EXPECT_EQ(ChainLength(b.root), 1);
  EXPECT_EQ(b.root[0].op, 0);
  EXPECT_EQ(b.root[0].bits, 1);
  EXPECT_EQ(b.root[0].value, 2);
  // The unused pattern repeats the value of the entry before it.
  EXPECT_EQ(b.root[1].op, 99);
  EXPECT_EQ(b.root[1].bits, 1);
  EXPECT_EQ(b.root[1].value, 2);
  FreeDecodeTable(b.root);
}

TEST_F(DecodeTable, AllZeroLengthsGiveNoTableAndNoLookupBits) {
  Built b = Build(std::vector<int>(19, 0), 19, nullptr, nullptr, 7);
  EXPECT_EQ(b.result, HUFT_COMPLETE);
  EXPECT_EQ(b.root, nullptr);
  EXPECT_EQ(b.bits, 0);
  EXPECT_EQ(AllocationCount(), 0u);
}

TEST_F(DecodeTable, ResultsForCompleteIncompleteAndOversubscribedCodes) {
  struct Case {
    std::vector<int> lengths;
    int result;
  } cases[] = {
      {{2, 2, 2, 2}, HUFT_COMPLETE},        {{2, 2, 2}, HUFT_INCOMPLETE},        {{1, 2, 2}, HUFT_COMPLETE},
      {{1, 2}, HUFT_INCOMPLETE},            {{0, 2, 0}, HUFT_INCOMPLETE},        {{1, 1}, HUFT_COMPLETE},
      {{0, 0, 1}, HUFT_COMPLETE},           {{1, 2, 2, 2}, HUFT_OVERSUBSCRIBED}, {{3, 3, 3, 3, 3, 3, 3, 3, 3}, HUFT_OVERSUBSCRIBED},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, HUFT_COMPLETE},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, HUFT_INCOMPLETE},
  };
  for (const Case& c : cases) {
    Built b = Build(c.lengths, (int)c.lengths.size(), nullptr, nullptr, 7);
    EXPECT_EQ(b.result, c.result) << ::testing::PrintToString(c.lengths);
    EXPECT_EQ(b.root == nullptr, c.result == HUFT_OVERSUBSCRIBED) << ::testing::PrintToString(c.lengths);
    // Every pattern of the longest length ends on an entry; unused ones are
    // invalid codes, and only in an incomplete code.
    int longest = *std::max_element(c.lengths.begin(), c.lengths.end());
    int invalid = 0;
    for (uint32_t input = 0; b.root && input < (1u << longest); input++) {
      Found f = Follow(b.root, b.bits, input);
      if (f.invalid) {
        invalid++;
        continue;
      }
      int s = f.entry.value;
      EXPECT_EQ(f.bits, c.lengths[s]);
      EXPECT_EQ(Reversed(CanonicalCodes(c.lengths)[s], c.lengths[s]), input & ((1u << f.bits) - 1));
    }
    uint32_t kraft = 0;  // in units of 2^-16
    for (int len : c.lengths)
      if (len) kraft += 1u << (16 - len);
    if (b.root) {
      EXPECT_EQ(invalid > 0, kraft < (1u << 16)) << ::testing::PrintToString(c.lengths);
    }
    FreeDecodeTable(b.root);
  }
}

TEST_F(DecodeTable, LookupBitsAreClampedToTheShortestAndLongestLength) {
  std::vector<int> lengths = {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 7};
  struct Case {
    s32 requested, used;
  } cases[] = {{9, 7}, {7, 7}, {5, 5}, {1, 3}, {0, 3}};
  for (const Case& c : cases) {
    Built b = Build(lengths, 12, nullptr, nullptr, c.requested);
    EXPECT_EQ(b.result, HUFT_COMPLETE);
    EXPECT_EQ(b.bits, c.used) << "requested " << c.requested;
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (int s = 0; s < 12; s++) {
      Found f = FollowCode(b.root, b.bits, codes[s], lengths[s]);
      EXPECT_EQ(f.entry.value, s);
      EXPECT_EQ(f.bits, lengths[s]);
    }
    FreeDecodeTable(b.root);
  }
}

TEST_F(DecodeTable, CodesAreAssignedInCanonicalOrder) {
  // RFC 1951's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H.
  Built b = Build({3, 3, 3, 3, 3, 2, 4, 4}, 8, nullptr, nullptr, 7);
  ASSERT_EQ(b.result, HUFT_COMPLETE);
  struct Case {
    int symbol;
    uint32_t code;
    int length;
  } cases[] = {{5, 0b00, 2},   {0, 0b010, 3},  {1, 0b011, 3},   {2, 0b100, 3},
               {3, 0b101, 3},  {4, 0b110, 3},  {6, 0b1110, 4},  {7, 0b1111, 4}};
  for (const Case& c : cases) {
    Found f = FollowCode(b.root, b.bits, c.code, c.length);
    EXPECT_EQ(f.entry.op, 16);
    EXPECT_EQ(f.entry.value, c.symbol);
    EXPECT_EQ(f.bits, c.length);
  }
  FreeDecodeTable(b.root);
}

// Lengths of a random complete code: leaves split at random, none deeper
// than 15 bits.
std::vector<int> RandomCompleteLengths(int symbols, std::mt19937& rng) {
  std::vector<int> leaves = {0};
  while ((int)leaves.size() < symbols) {
    size_t i = rng() % leaves.size();
    if (leaves[i] >= 15) continue;
    int depth = ++leaves[i];
    leaves.push_back(depth);
  }
  std::shuffle(leaves.begin(), leaves.end(), rng);
  return leaves;
}

TEST_F(DecodeTable, DeepCodesResolveThroughSeveralLevels) {
  std::mt19937 rng(7);
  for (int round = 0; round < 40; round++) {
    int symbols = round % 2 ? 30 : 286;
    s32 requested = round % 2 ? 6 : 9;
    std::vector<int> lengths = RandomCompleteLengths(symbols, rng);
    Built b = Build(lengths, symbols, nullptr, nullptr, requested);
    ASSERT_EQ(b.result, HUFT_COMPLETE);
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (int s = 0; s < symbols; s++) {
      Found f = FollowCode(b.root, b.bits, codes[s], lengths[s]);
      ASSERT_FALSE(f.invalid);
      ASSERT_EQ(f.entry.value, s) << "round " << round;
      ASSERT_EQ(f.bits, lengths[s]) << "round " << round;
    }
    FreeDecodeTable(b.root);
  }
}

// Largest table size, in index bits, among the sub-tables linked below.
int WidestSubTable(const DecodeEntry* table, int size) {
  int widest = 0;
  for (int i = 0; i < size; i++) {
    if (table[i].op > 16 && table[i].op != 99) {
      int bits = table[i].op - 16;
      widest = std::max({widest, bits, WidestSubTable(table[i].link, 1 << bits)});
    }
  }
  return widest;
}

TEST_F(DecodeTable, SubTablesNeverExceedTheLookupBits) {
  // Six short codes, then a jump to 13 bits: an incomplete code whose first
  // long code lies more than two lookups deep.
  Built b = Build({1, 2, 3, 4, 5, 6, 13, 13}, 8, nullptr, nullptr, 6);
  EXPECT_EQ(b.result, HUFT_INCOMPLETE);
  EXPECT_EQ(b.bits, 6);
  EXPECT_LE(WidestSubTable(b.root, 1 << b.bits), 6);
  FreeDecodeTable(b.root);
  // A complete code with codes of every length up to 15.
  b = Build({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, 16, nullptr, nullptr, 6);
  EXPECT_EQ(b.result, HUFT_COMPLETE);
  EXPECT_EQ(WidestSubTable(b.root, 1 << b.bits), 6);
  FreeDecodeTable(b.root);
}

TEST_F(DecodeTable, FailedAllocationReleasesTheBuildAndEndsWithNotEnoughMemory) {
  std::vector<u16> lengths(288);
  std::vector<int> fixed = FixedLiteralLengths();
  std::copy(fixed.begin(), fixed.end(), lengths.begin());
  for (uint32_t n : {1u, 2u, 50u, 105u}) {
    FailAllocation(n);
    DecodeEntry* root = nullptr;
    s32 bits = 7;
    EXPECT_THROW(BuildDecodeTable(lengths.data(), 288, 257, LengthBase, LengthExtra, &root, &bits),
                 FatalErrorRaised);
    EXPECT_EQ(LastFatalText(), "not enough memory");
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(LiveAllocations(), 0) << "allocation " << n;
  }
}

}  // namespace
