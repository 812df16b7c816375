// Decoder edge cases on hand-made and zlib streams: stored blocks, the window
// boundary, long and wrapping matches, streams that share the window,
// exhausted input, the memory-mode bound and failed allocations.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "decode_helpers.h"
#include "deflate_writer.h"
#include "harness.h"
#include "sample_data.h"

using namespace harness;
using namespace deflate_writer;

namespace {

// Stored blocks holding data (at most 65535 bytes each), none of them last.
void PutStoredPrefix(BitWriter& w, const Bytes& data) {
  for (size_t at = 0; at < data.size(); at += 65535) {
    size_t n = std::min<size_t>(65535, data.size() - at);
    PutStored(w, false, Bytes(data.begin() + at, data.begin() + at + n));
  }
}

// Output of copying length bytes from distance back, byte by byte.
void AppendMatch(Bytes& out, int length, int distance) {
  for (int i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

TEST(InflateStream, StoredBlockOfLengthZeroProducesNothing) {
  BitWriter w;
  PutStored(w, false, {});
  PutStored(w, true, BytesOf("abc"));
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.output, BytesOf("abc"));
}

TEST(InflateStream, StreamOfExactlyOneWindowFlushesItOnceAndNothingAtTheEnd) {
  Bytes data = MakeText(WINDOW_SIZE, 21);
  Bytes stream = DeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  EXPECT_TRUE(DecodeEveryWay(stream).output == data);

  Reset();
  Decoded d = InflateAsEntry(stream);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(InflateState.windowPos, 0);
  EXPECT_EQ(WriteSizes(), std::vector<uint32_t>(16, STAGE_BLOCK));
  EXPECT_EQ(OutputStage.fill, 0);  // nothing left for the entry's last write
  EXPECT_TRUE(d.output == data);
  EXPECT_EQ(ProgressTotal(), (uint64_t)WINDOW_SIZE);
}

TEST(InflateStream, MatchOf258AtDistance1RepeatsTheByte) {
  BitWriter w;
  PutBlockHeader(w, true, 1);
  PutFixedSymbol(w, 'x');
  PutFixedMatch(w, 258, 1);
  PutFixedSymbol(w, 256);
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.output, Bytes(259, 'x'));
}

TEST(InflateStream, MatchesAcrossTheEndOfTheWindow) {
  struct Case {
    size_t before;  // bytes decoded before the match
    int length, distance;
  } cases[] = {
      {32773, 30, 20},             // source wraps, copied in two chunks, overlapping its output
      {32760, 30, 100},            // destination reaches the end and the window is flushed mid-match
      {2 * 32768 - 3, 258, 32768}, // the whole window back, across both ends
      {40000, 258, 32768},
      {32769, 5, 3},
      {32770, 200, 7},
  };
  for (const Case& c : cases) {
    Bytes expected = MakeRandom(c.before, (uint32_t)c.before);
    BitWriter w;
    PutStoredPrefix(w, expected);
    PutBlockHeader(w, true, 1);
    PutFixedMatch(w, c.length, c.distance);
    PutFixedSymbol(w, 256);
    AppendMatch(expected, c.length, c.distance);
    Decoded d = DecodeEveryWay(w.Finish());
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == expected) << "after " << c.before << ": length " << c.length << " distance " << c.distance;
  }
}

TEST(InflateStream, LongMatchesEndingAroundTheEndOfTheWindow) {
  Bytes random = MakeRandom(WINDOW_SIZE + 8, 77);
  for (size_t before = WINDOW_SIZE - 264; before <= WINDOW_SIZE + 2; before++) {
    Bytes expected(random.begin(), random.begin() + before);
    BitWriter w;
    PutStoredPrefix(w, expected);
    PutBlockHeader(w, true, 1);
    PutFixedMatch(w, 258, 1);
    PutFixedSymbol(w, 'z');
    PutFixedMatch(w, 4, 300);
    PutFixedSymbol(w, 'y');
    PutFixedSymbol(w, 256);
    AppendMatch(expected, 258, 1);
    expected.push_back('z');
    AppendMatch(expected, 4, 300);
    expected.push_back('y');
    Decoded d = DecodeEveryWay(w.Finish());
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == expected) << "after " << before;
  }
}

TEST(InflateStream, DistanceBeforeTheStreamCopiesWhatTheWindowHolds) {
  // A fresh window holds zeros; afterwards it holds the previous stream.
  BitWriter b;
  PutBlockHeader(b, true, 1);
  PutFixedSymbol(b, 'Q');
  PutFixedMatch(b, 10, 100);
  PutFixedSymbol(b, 256);
  Bytes second = b.Finish();

  Reset();
  Decoded fresh = InflateIntoMemory(second, 100);
  EXPECT_EQ(fresh.result, 0);
  Bytes zeros = BytesOf("Q");
  zeros.resize(11, 0);
  EXPECT_EQ(fresh.output, zeros);

  Reset();
  Bytes first = MakeRandom(40000, 9);
  BitWriter a;
  PutStoredPrefix(a, first);
  PutStored(a, true, {});
  EXPECT_TRUE(InflateAsEntry(a.Finish()).output == first);
  Decoded d = InflateIntoMemory(second, 100);
  EXPECT_EQ(d.result, 0);
  // Window index 32669 last held byte 32669 of the first stream.
  Bytes expected = BytesOf("Q");
  expected.insert(expected.end(), first.begin() + 32669, first.begin() + 32679);
  EXPECT_EQ(d.output, expected);
}

TEST(InflateStream, ExhaustedInputRepeatsTheLastPulledByte) {
  BitWriter w;
  PutStored(w, true, BytesOf("abcde"));
  Bytes stream = w.Finish();
  stream.resize(stream.size() - 3);  // "ab" of the five bytes left
  Decoded d = DecodeEveryWay(stream, true);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.output, BytesOf("abbbb"));
}

TEST(InflateStream, ReadsAtMostOneBytePastTheStream) {
  const char trailer[] = "TRAILER";
  for (int level : {1, 6, 9}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
      Bytes data = MakeText(20000 + level, (uint32_t)(level * 10 + strategy));
      Bytes stream = DeflateRaw(data, level, strategy);
      size_t size = stream.size();
      stream.insert(stream.end(), trailer, trailer + 7);
      Decoded d = DecodeEveryWay(stream);
      EXPECT_EQ(d.result, 0);
      EXPECT_TRUE(d.output == data);
      EXPECT_GE(d.consumed, size);
      EXPECT_LE(d.consumed, size + 1);
    }
  }
}

// Streams whose last lookup asks for bits past their last byte: 'a' (a
// one-bit code) pads them so that the lookup reaches into the next byte.
struct LookaheadCase {
  const char* lookup;
  std::function<Bytes()> stream;
};

const LookaheadCase LookaheadCases[] = {
    {"literal/length root",
     [] {
       // End of block 2 bits, longest code 9 bits: its lookup asks for 9.
       std::vector<int> literals = SparseLengths(265, {{'a', 1}, {256, 2}, {257, 3}});
       for (int s = 258; s < 263; s++) literals[s] = s - 254;  // 4..8 bits
       literals[263] = literals[264] = 9;
       BitWriter w;
       DynamicCodes codes = PutDynamicBlock(w, true, literals, {1});
       while (w.pendingBits) codes.Literal(w, 'a');
       codes.Literal(w, 256);
       return w.Finish();
     }},
    {"distance root",
     [] {
       // Literal/length codes of at most 2 bits; a one-bit distance code
       // whose lookup asks for 6, the longest distance code.
       BitWriter w;
       DynamicCodes codes =
           PutDynamicBlock(w, true, SparseLengths(258, {{'a', 1}, {256, 2}, {257, 2}}), {1, 2, 3, 4, 5, 6, 6});
       while (w.pendingBits != 2) codes.Literal(w, 'a');
       codes.Match(w, 3, 1);  // the distance code starts at bit 4 of a byte
       codes.Literal(w, 256);
       return w.Finish();
     }},
    {"sub-table",
     [] {
       // End of block 10 bits beside 12-bit codes: after the 9-bit root its
       // sub-table lookup asks for 3 bits where it uses 1.
       std::vector<int> literals(261, 0);
       const char letters[] = "abcdefghi";
       for (int i = 0; i < 9; i++) literals[(uint8_t)letters[i]] = i + 1;
       literals[256] = 10;
       for (int s = 257; s < 261; s++) literals[s] = 12;
       BitWriter w;
       DynamicCodes codes = PutDynamicBlock(w, true, literals, {1});
       while (w.pendingBits != 6) codes.Literal(w, 'a');
       codes.Literal(w, 256);  // ends on a byte boundary
       return w.Finish();
     }},
};

TEST(InflateStream, LookaheadOfTheLastLookupTakesOneBytePastTheStream) {
  for (const LookaheadCase& c : LookaheadCases) {
    Bytes stream = c.stream();
    Bytes followed = stream;
    followed.resize(stream.size() + 20, 0x5A);
    Reset();
    Decoded memory = InflateIntoMemory(followed, 1000);
    EXPECT_EQ(memory.result, 0) << c.lookup;
    EXPECT_EQ(memory.consumed, stream.size() + 1) << c.lookup;
    for (uint32_t block : {2048u, 5u, 1u}) {
      Reset();
      Decoded entry = InflateAsEntry(followed, block);
      EXPECT_EQ(entry.result, 0) << c.lookup;
      EXPECT_TRUE(entry.output == memory.output) << c.lookup;
      EXPECT_EQ(entry.consumed, stream.size() + 1) << c.lookup << ", refills of " << block;
    }
    // Without bytes after it the pull finds nothing, and nothing is taken.
    Reset();
    Decoded alone = InflateIntoMemory(stream, 1000);
    EXPECT_TRUE(alone.output == memory.output) << c.lookup;
    EXPECT_EQ(alone.consumed, stream.size()) << c.lookup;
  }
}

TEST(InflateStream, ShortDistancesRepeatTheirPattern) {
  Bytes prefix = BytesOf("0123456789");
  for (int distance = 1; distance <= 10; distance++) {
    for (int length : {3, 4, 7, 8, 9, 15, 16, 17, 23, 24, 25, 40, 100, 257, 258}) {
      BitWriter w;
      PutBlockHeader(w, true, 1);
      for (uint8_t b : prefix) PutFixedSymbol(w, b);
      PutFixedMatch(w, length, distance);
      PutFixedMatch(w, 3, 1);
      PutFixedSymbol(w, 256);
      Bytes expected = prefix;
      AppendMatch(expected, length, distance);
      AppendMatch(expected, 3, 1);
      Decoded d = DecodeEveryWay(w.Finish());
      EXPECT_EQ(d.result, 0);
      EXPECT_TRUE(d.output == expected) << "length " << length << " distance " << distance;
    }
  }
}

TEST(InflateStream, RefillsOfAnySizeGiveTheSameOutput) {
  Bytes data = MakeBinary(70000, 4);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    Bytes stream = DeflateRaw(data, 9, strategy);
    for (uint32_t block : {1u, 2u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 1000u, 2047u, 2048u}) {
      Reset();
      Decoded d = InflateAsEntry(stream, block);
      EXPECT_EQ(d.result, 0) << "refills of " << block;
      EXPECT_TRUE(d.output == data) << "refills of " << block;
      EXPECT_EQ(d.consumed, stream.size()) << "refills of " << block;
    }
  }
}

TEST(InflateStream, MemoryModeStopsAtTheEndOfTheArea) {
  Bytes data = MakeText(100000, 8);
  Bytes stream = DeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t capacity : {(size_t)0, (size_t)1, (size_t)2048, (size_t)50001, data.size() - 1, data.size()}) {
    Reset();
    const size_t guard = 4096;
    Bytes area(capacity + guard, 0xA5);
    Decoded d = InflateIntoMemory(stream.data(), stream.size(), area.data(), area.data() + capacity);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.overflow, capacity < data.size()) << "capacity " << capacity;
    EXPECT_TRUE(d.output == Bytes(data.begin(), data.begin() + capacity)) << "capacity " << capacity;
    EXPECT_EQ(Bytes(area.begin() + capacity, area.end()), Bytes(guard, 0xA5)) << "capacity " << capacity;
    EXPECT_TRUE(Written().empty());
    EXPECT_EQ(ProgressCalls(), 0u);
  }
}

TEST(InflateStream, FailedTableAllocationEndsWithNotEnoughMemoryAndLeaksNothing) {
  Bytes data = MakeText(60000, 12);
  Bytes dynamic = DeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  Bytes fixed = DeflateRaw(data, 6, Z_FIXED);
  for (const Bytes* stream : {&dynamic, &fixed}) {
    Reset();
    ASSERT_TRUE(InflateIntoMemory(*stream, data.size()).output == data);
    uint32_t allocations = AllocationCount();
    ASSERT_GT(allocations, 3u);
    for (uint32_t n = 1; n <= allocations; n++) {
      Reset();
      FailAllocation(n);
      EXPECT_THROW(InflateAsEntry(*stream), FatalErrorRaised) << "allocation " << n;
      EXPECT_EQ(LastFatalText(), "not enough memory");
      // The next stream starts afresh, and releases what the abandoned one held.
      Decoded d = InflateIntoMemory(*stream, data.size());
      EXPECT_EQ(d.result, 0);
      EXPECT_TRUE(d.output == data) << "allocation " << n;
      EXPECT_EQ(LiveAllocations(), 0) << "allocation " << n;
    }
  }
}

}  // namespace
