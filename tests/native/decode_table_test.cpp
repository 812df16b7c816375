// Decode tables: the fixed codes, canonical order, the shapes a list of code
// lengths makes, sub-tables, and the worst-case room the tables take.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "deflate_writer.h"
#include "harness.h"
#include "inflate/inflate_int.h"

using namespace harness;
using deflate_writer::CanonicalCodes;

namespace {

const u32 Unwritten = 0xFFFFFFFF;

uint32_t Reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; i++) r |= ((code >> i) & 1u) << (length - 1 - i);
  return r;
}

struct Built {
  TableShape shape;
  u32 rootBits = 0;
  std::vector<u32> table;
  size_t used = 0;  // entries up to the last one written

  // The entry the decoder ends on for a code (most significant bit first).
  u32 Find(uint32_t code, int length) const {
    uint32_t input = Reversed(code, length);
    u32 e = table[input & ((1u << rootBits) - 1)];
    if (e & ENTRY_SUBTABLE) e = table[EntryValue(e) + ((input >> rootBits) & ((1u << EntryTotalBits(e)) - 1))];
    return e;
  }
};

size_t AreaOf(CodeKind kind) {
  return kind == CODE_LITLEN ? INFLATE_LITLEN_ENOUGH
                             : kind == CODE_DISTANCE ? INFLATE_DISTANCE_ENOUGH : INFLATE_CODE_LENGTH_ENOUGH;
}

Built Build(const std::vector<int>& lengths, CodeKind kind, u32 rootBits) {
  Built b;
  b.rootBits = rootBits;
  b.table.assign(AreaOf(kind) + 64, Unwritten);
  std::vector<u8> l(lengths.begin(), lengths.end());
  b.shape = BuildDecodeTable(Decoder(), b.table.data(), (u32)AreaOf(kind), l.data(), (u32)l.size(), kind, rootBits);
  for (size_t i = b.table.size(); i > 0; i--)
    if (b.table[i - 1] != Unwritten) {
      b.used = i;
      break;
    }
  return b;
}

std::vector<int> FixedLitLenLengths() {
  std::vector<int> l(288);
  for (int s = 0; s < 288; s++) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  return l;
}

// RFC 1951 3.2.5: base and extra bits of each length and distance symbol.
const int LengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const int LengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const int DistanceBase[30] = {1,   2,   3,   4,    5,    7,    9,    13,   17,   25,   33,    49,    65,    97,    129,
                              193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const int DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

class DecodeTable : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
};

TEST_F(DecodeTable, FixedLitLenCodeResolvesEverySymbolInOneLookup) {
  InflateState* s = Decoder();
  BuildFixedTables(s);
  std::vector<int> lengths = FixedLitLenLengths();
  std::vector<uint32_t> codes = CanonicalCodes(lengths);
  for (int sym = 0; sym < 288; sym++) {
    u32 e = s->fixedLitLen[Reversed(codes[sym], lengths[sym])];
    EXPECT_EQ(EntryBits(e), (u32)lengths[sym]) << "symbol " << sym;
    if (sym < 256) {
      EXPECT_EQ(e & (ENTRY_LITERAL | ENTRY_END_OF_BLOCK | ENTRY_INVALID | ENTRY_SUBTABLE), ENTRY_LITERAL);
      EXPECT_EQ(EntryValue(e), (u32)sym);
    } else if (sym == 256) {
      EXPECT_EQ(e & (ENTRY_LITERAL | ENTRY_END_OF_BLOCK | ENTRY_INVALID | ENTRY_SUBTABLE), ENTRY_END_OF_BLOCK);
    } else if (sym < 286) {
      EXPECT_EQ(e & (ENTRY_LITERAL | ENTRY_END_OF_BLOCK | ENTRY_INVALID | ENTRY_SUBTABLE), 0u) << "symbol " << sym;
      EXPECT_EQ(EntryValue(e), (u32)LengthBase[sym - 257]) << "symbol " << sym;
      EXPECT_EQ(EntryTotalBits(e), (u32)(lengths[sym] + LengthExtra[sym - 257])) << "symbol " << sym;
    } else {
      EXPECT_TRUE(e & ENTRY_INVALID) << "symbol " << sym;
    }
  }
}

TEST_F(DecodeTable, FixedDistanceCodeHasPatterns30And31Invalid) {
  InflateState* s = Decoder();
  BuildFixedTables(s);
  for (uint32_t code = 0; code < 32; code++) {
    u32 e = s->fixedDistance[Reversed(code, 5)];
    EXPECT_EQ(EntryBits(e), 5u);
    if (code >= 30) {
      EXPECT_TRUE(e & ENTRY_INVALID) << "pattern " << code;
    } else {
      EXPECT_FALSE(e & ENTRY_INVALID) << "pattern " << code;
      EXPECT_EQ(EntryValue(e), (u32)DistanceBase[code]) << "pattern " << code;
      EXPECT_EQ(EntryTotalBits(e), 5u + DistanceExtra[code]) << "pattern " << code;
    }
  }
}

TEST_F(DecodeTable, ShapesOfCodes) {
  struct Case {
    std::vector<int> lengths;
    TableShape shape;
  } cases[] = {
      {{2, 2, 2, 2}, TABLE_COMPLETE},
      {{1, 2, 2}, TABLE_COMPLETE},
      {{1, 1}, TABLE_COMPLETE},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, TABLE_COMPLETE},
      {{0, 1}, TABLE_SINGLE_BIT},
      {{0, 0, 0}, TABLE_EMPTY},
      {{2, 2, 2}, TABLE_UNUSABLE},
      {{1, 2}, TABLE_UNUSABLE},
      {{0, 2, 0}, TABLE_UNUSABLE},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, TABLE_UNUSABLE},
      {{1, 1, 1}, TABLE_UNUSABLE},
      {{1, 2, 2, 2}, TABLE_UNUSABLE},
      {{3, 3, 3, 3, 3, 3, 3, 3, 3}, TABLE_UNUSABLE},
  };
  for (const Case& c : cases) {
    Built b = Build(c.lengths, CODE_DISTANCE, INFLATE_DISTANCE_BITS);
    EXPECT_EQ(b.shape, c.shape) << ::testing::PrintToString(c.lengths);
    if (c.shape == TABLE_UNUSABLE) {
      EXPECT_EQ(b.used, 0u) << "an unusable code writes nothing";
    }
  }
}

// The root table is whole: the code's one bit begins every other slot, and
// the slots of the other bit hold an invalid entry of one bit.
TEST_F(DecodeTable, LoneOneBitCodeHasItsOtherPatternInvalid) {
  Built b = Build({0, 1}, CODE_DISTANCE, INFLATE_DISTANCE_BITS);
  ASSERT_EQ(b.shape, TABLE_SINGLE_BIT);
  EXPECT_EQ(b.used, 1u << INFLATE_DISTANCE_BITS);
  for (u32 i = 0; i < b.used; i++) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(EntryBits(b.table[i]), 1u);
    if (i % 2 == 0) {
      EXPECT_EQ(b.table[i] & ENTRY_INVALID, 0u);
      EXPECT_EQ(EntryValue(b.table[i]), 2u);  // distance symbol 1
    } else {
      EXPECT_TRUE(b.table[i] & ENTRY_INVALID);
    }
  }
}

TEST_F(DecodeTable, EmptyCodeFindsAnInvalidEntryOfOneBitInEverySlot) {
  Built b = Build(std::vector<int>(30, 0), CODE_DISTANCE, INFLATE_DISTANCE_BITS);
  ASSERT_EQ(b.shape, TABLE_EMPTY);
  EXPECT_EQ(b.used, 1u << INFLATE_DISTANCE_BITS);
  for (u32 i = 0; i < b.used; i++) {
    EXPECT_TRUE(b.table[i] & ENTRY_INVALID) << "slot " << i;
    EXPECT_EQ(EntryBits(b.table[i]), 1u) << "slot " << i;
  }
}

// Whatever the longest code, the root table has the bits asked for, so the
// decoder indexes it by a constant mask: a code shorter than them fills
// every slot that its bits begin.
TEST_F(DecodeTable, RootTableHasTheBitsAskedForWhateverTheCodes) {
  Built b = Build({2, 2, 2, 2}, CODE_LITLEN, 10);
  ASSERT_EQ(b.shape, TABLE_COMPLETE);
  EXPECT_EQ(b.used, 1024u);
  for (u32 i = 0; i < 1024; i++) {
    EXPECT_EQ(EntryBits(b.table[i]), 2u) << "slot " << i;
    // Symbol 0 has code 00, 1 has 01 (reversed: 10), 2 has 10, 3 has 11.
    const u32 symbol = Reversed(i & 3, 2);
    EXPECT_EQ(EntryValue(b.table[i]), symbol) << "slot " << i;
  }
  EXPECT_EQ(Build({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15}, CODE_LITLEN, 10).used, 1024u + 32u);
}

TEST_F(DecodeTable, CodesOfOneLengthFollowSymbolOrder) {
  // RFC 1951 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give F = 00, A..E =
  // 010..110, G = 1110, H = 1111.
  Built b = Build({3, 3, 3, 3, 3, 2, 4, 4}, CODE_CODE_LENGTH, 7);
  ASSERT_EQ(b.shape, TABLE_COMPLETE);
  struct Code {
    uint32_t bits;
    int length, symbol;
  } expected[] = {{0b00, 2, 5},    {0b010, 3, 0},   {0b011, 3, 1},   {0b100, 3, 2},
                  {0b101, 3, 3},   {0b110, 3, 4},   {0b1110, 4, 6},  {0b1111, 4, 7}};
  for (const Code& c : expected) {
    u32 e = b.Find(c.bits, c.length);
    EXPECT_EQ(EntryValue(e), (u32)c.symbol) << "code of symbol " << c.symbol;
    EXPECT_EQ(EntryBits(e), (u32)c.length) << "code of symbol " << c.symbol;
  }
}

// A code whose sub-tables do not fit the area is refused, and nothing is
// written past the area (a guard: the areas are sized for the worst case).
TEST_F(DecodeTable, TablesThatWouldOverrunTheirAreaAreRefused) {
  std::vector<int> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
  std::vector<u8> l(lengths.begin(), lengths.end());
  std::vector<u32> table(1024 + 64, Unwritten);
  // The root of 10 bits takes 1024 entries; the one sub-table needs 32 more.
  EXPECT_EQ(BuildDecodeTable(Decoder(), table.data(), 1024 + 31, l.data(), (u32)l.size(), CODE_LITLEN, 10),
            TABLE_UNUSABLE);
  for (size_t i = 1024 + 31; i < table.size(); i++) ASSERT_EQ(table[i], Unwritten) << "entry " << i;
  EXPECT_EQ(BuildDecodeTable(Decoder(), table.data(), 1024 + 32, l.data(), (u32)l.size(), CODE_LITLEN, 10),
            TABLE_COMPLETE);
}

// Random complete codes over whole alphabets: every code resolves to its
// symbol with its bits, and the tables never take more room than the area
// sized for the worst case.
TEST_F(DecodeTable, RandomCodesResolveEverySymbolWithinTheirArea) {
  std::mt19937 random(1951);
  struct Alphabet {
    CodeKind kind;
    int symbols;
    u32 rootBits;
  } alphabets[] = {{CODE_LITLEN, 286, INFLATE_LITLEN_BITS},
                   {CODE_DISTANCE, 30, INFLATE_DISTANCE_BITS},
                   {CODE_CODE_LENGTH, 19, INFLATE_CODE_LENGTH_BITS}};
  for (const Alphabet& a : alphabets) {
    int longest = a.kind == CODE_CODE_LENGTH ? 7 : 15;
    size_t mostUsed = 0;
    for (int round = 0; round < 3000; round++) {
      // Split the code space at random until every symbol has a code or
      // none is left to split, then give the codes to random symbols.
      std::vector<int> leaves = {0};
      size_t wanted = 2 + random() % (a.symbols - 1);
      while (leaves.size() < wanted) {
        std::vector<size_t> splittable;
        for (size_t i = 0; i < leaves.size(); i++)
          if (leaves[i] < longest) splittable.push_back(i);
        if (splittable.empty()) break;
        // Deep codes are where the sub-tables are: prefer the longest.
        size_t pick = splittable[random() % splittable.size()];
        if (random() % 2) {
          for (size_t i : splittable)
            if (leaves[i] > leaves[pick]) pick = i;
        }
        leaves[pick]++;
        leaves.push_back(leaves[pick]);
      }
      std::vector<int> lengths(a.symbols, 0);
      std::vector<int> order(a.symbols);
      for (int i = 0; i < a.symbols; i++) order[i] = i;
      std::shuffle(order.begin(), order.end(), random);
      for (size_t i = 0; i < leaves.size(); i++) lengths[order[i]] = leaves[i];

      Built b = Build(lengths, a.kind, a.rootBits);
      ASSERT_EQ(b.shape, TABLE_COMPLETE);
      ASSERT_LE(b.used, AreaOf(a.kind));
      mostUsed = std::max(mostUsed, b.used);
      std::vector<uint32_t> codes = CanonicalCodes(lengths);
      for (int sym = 0; sym < a.symbols; sym++) {
        if (!lengths[sym]) continue;
        u32 e = b.Find(codes[sym], lengths[sym]);
        ASSERT_EQ(EntryBits(e), (u32)lengths[sym]) << "symbol " << sym;
        u32 value = a.kind == CODE_CODE_LENGTH ? (u32)sym
                    : a.kind == CODE_DISTANCE  ? (u32)DistanceBase[sym]
                    : sym < 256                ? (u32)sym
                    : sym == 256               ? 0u
                                               : (u32)LengthBase[sym - 257];
        ASSERT_EQ(EntryValue(e), value) << "symbol " << sym;
      }
    }
    RecordProperty(std::string("most entries used, kind ") + std::to_string(a.kind), (int)mostUsed);
  }
}

}  // namespace
