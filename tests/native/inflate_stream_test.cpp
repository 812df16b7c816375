// Decoder edge cases on hand-made and zlib streams: stored blocks, output in
// whole windows, long and wrapping matches, distances reaching back too far,
// input that ends early or goes on after the stream, a bounded sink, output
// straight into an area, and one state serving stream after stream.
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

const uint32_t Window = INFLATE_SPAN;  // output passed on at a time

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

// Literals after the point of interest, so that the fast path has input
// enough to decode it.
void PutFixedTail(BitWriter& w) {
  for (int i = 0; i < 24; i++) PutFixedSymbol(w, 't');
  PutFixedSymbol(w, 256);
}

TEST(InflateStream, StoredBlockOfLengthZeroProducesNothing) {
  BitWriter w;
  PutStored(w, false, {});
  PutStored(w, true, BytesOf("abc"));
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, BytesOf("abc"));
}

TEST(InflateStream, OutputGoesToTheSinkInWholeWindowsAndTheRestAtTheEnd) {
  struct Case {
    uint32_t size;
    std::vector<uint32_t> spans;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {Window - 1, {Window - 1}},
      {Window, {Window}},
      {Window + 1, {Window, 1}},
      {3 * Window + 5, {Window, Window, Window, 5}},
  };
  for (const Case& c : cases) {
    Bytes data = MakeText(c.size, c.size);
    for (int level : {0, 6}) {
      Bytes stream = DeflateRaw(data, level, Z_DEFAULT_STRATEGY);
      Decoded d = DecodeEveryWay(stream);
      EXPECT_EQ(d.result, InflateResult::Ok);
      EXPECT_TRUE(d.output == data) << c.size << " bytes, level " << level;
      EXPECT_EQ(d.spans, c.spans) << c.size << " bytes, level " << level;
      EXPECT_EQ(InflateAsEntry(stream, 1).spans, c.spans) << c.size << " bytes, level " << level;
    }
  }
}

TEST(InflateStream, MatchOf258AtDistance1RepeatsTheByte) {
  BitWriter w;
  PutBlockHeader(w, true, 1);
  PutFixedSymbol(w, 'x');
  PutFixedMatch(w, 258, 1);
  PutFixedSymbol(w, 256);
  Decoded d = DecodeEveryWay(w.Finish());
  EXPECT_EQ(d.result, InflateResult::Ok);
  EXPECT_EQ(d.output, Bytes(259, 'x'));
}

TEST(InflateStream, MatchesAcrossTheEndOfTheWindow) {
  struct Case {
    size_t before;  // bytes decoded before the match
    int length, distance;
  } cases[] = {
      {Window + 5, 30, 20},                 // source wraps, copied in two parts, overlapping its output
      {Window - 10, 30, 100},               // destination reaches the end and the window is passed on mid-match
      {2 * Window - 3, 258, 32768},         // the whole reach back, across both ends
      {Window + 40000, 258, 32768},
      {Window + 1, 5, 3},
      {Window + 2, 200, 7},
      {Window + 100, 258, 32768},           // the source lies in the window's previous pass
  };
  for (const Case& c : cases) {
    Bytes expected = MakeRandom(c.before, (uint32_t)c.before);
    BitWriter w;
    PutStoredPrefix(w, expected);
    PutBlockHeader(w, true, 1);
    PutFixedMatch(w, c.length, c.distance);
    AppendMatch(expected, c.length, c.distance);
    for (int i = 0; i < 24; i++) {
      PutFixedSymbol(w, 't');
      expected.push_back('t');
    }
    PutFixedSymbol(w, 256);
    Decoded d = DecodeEveryWay(w.Finish());
    EXPECT_EQ(d.result, InflateResult::Ok);
    EXPECT_TRUE(d.output == expected) << "after " << c.before << ": length " << c.length << " distance " << c.distance;
  }
}

TEST(InflateStream, LongMatchesEndingAroundTheEndOfTheWindow) {
  Bytes random = MakeRandom(Window + 8, 77);
  for (size_t before = Window - 300; before <= Window + 2; before++) {
    Bytes expected(random.begin(), random.begin() + before);
    BitWriter w;
    PutStoredPrefix(w, expected);
    PutBlockHeader(w, true, 1);
    PutFixedMatch(w, 258, 1);
    PutFixedSymbol(w, 'z');
    PutFixedMatch(w, 4, 300);
    PutFixedSymbol(w, 'y');
    PutFixedMatch(w, 9, 9);
    PutFixedTail(w);
    AppendMatch(expected, 258, 1);
    expected.push_back('z');
    AppendMatch(expected, 4, 300);
    expected.push_back('y');
    AppendMatch(expected, 9, 9);
    expected.insert(expected.end(), 24, 't');
    Decoded d = DecodeEveryWay(w.Finish());
    EXPECT_EQ(d.result, InflateResult::Ok);
    EXPECT_TRUE(d.output == expected) << "after " << before;
  }
}

// ---- Distances that reach before the stream --------------------------------

struct FarCase {
  const char* name;
  Bytes before;      // bytes of stored blocks ahead of the fixed block
  Bytes literals;    // literals at the start of the fixed block
  int distance;      // of a match of length 3 after them
  InflateResult result;
};

const FarCase FarCases[] = {
    {"the first byte of the stream", {}, {}, 1, InflateResult::DistanceTooFar},
    {"one past the bytes produced", {}, BytesOf("abc"), 4, InflateResult::DistanceTooFar},
    {"exactly the bytes produced", {}, BytesOf("abc"), 3, InflateResult::Ok},
    {"one past a stored block", BytesOf("hello"), {}, 6, InflateResult::DistanceTooFar},
    {"back to the first byte of a stored block", BytesOf("hello"), {}, 5, InflateResult::Ok},
    {"one past a stored block and literals", BytesOf("hello"), BytesOf("ab"), 8, InflateResult::DistanceTooFar},
    {"32768 after 32767 bytes", MakeRandom(32767, 5), {}, 32768, InflateResult::DistanceTooFar},
    {"32768 after 32768 bytes", MakeRandom(32768, 5), {}, 32768, InflateResult::Ok},
};

TEST(InflateStream, DistanceBeforeTheFirstByteOfTheStreamIsRefused) {
  for (const FarCase& c : FarCases) {
    BitWriter w;
    Bytes expected = c.before;
    PutStoredPrefix(w, c.before);
    PutBlockHeader(w, true, 1);
    for (uint8_t b : c.literals) PutFixedSymbol(w, b);
    expected.insert(expected.end(), c.literals.begin(), c.literals.end());
    PutFixedMatch(w, 3, c.distance);
    PutFixedTail(w);
    Bytes stream = w.Finish();
    Decoded d = DecodeEveryWay(stream);
    EXPECT_EQ(d.result, c.result) << c.name;
    if (c.result == InflateResult::Ok) {
      AppendMatch(expected, 3, c.distance);
      expected.insert(expected.end(), 24, 't');
      EXPECT_TRUE(d.output == expected) << c.name;
    } else {
      // Nothing of the stream was passed on: the window never filled.
      EXPECT_TRUE(d.output.empty()) << c.name;
    }
  }
}

TEST(InflateStream, DistanceIntoTheStreamBeforeIsRefused) {
  // One state decodes a whole window of one stream, then a stream whose
  // match would reach into it.
  Reset();
  Bytes first = MakeRandom(40000, 9);
  ASSERT_TRUE(InflateInMemory(DeflateRaw(first, 0, Z_DEFAULT_STRATEGY)).output == first);
  BitWriter w;
  PutBlockHeader(w, true, 1);
  PutFixedSymbol(w, 'Q');
  PutFixedMatch(w, 10, 100);
  PutFixedTail(w);
  Bytes second = w.Finish();
  EXPECT_EQ(InflateInMemory(second).result, InflateResult::DistanceTooFar);
  EXPECT_EQ(InflateAsEntry(second, 1).result, InflateResult::DistanceTooFar);
}

// ---- Where the input ends ---------------------------------------------------

TEST(InflateStream, InputThatEndsInsideTheStreamIsInputEnded) {
  Bytes data = MakeText(100000, 31);
  for (int level : {0, 1, 6}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
      Bytes stream = DeflateRaw(data, level, strategy);
      for (size_t cut : {(size_t)0, (size_t)1, (size_t)2, (size_t)5, stream.size() / 2, stream.size() - 1}) {
        Decoded d = DecodeEveryWay(Bytes(stream.begin(), stream.begin() + cut));
        EXPECT_EQ(d.result, InflateResult::InputEnded) << "level " << level << ", cut at " << cut;
        EXPECT_EQ(d.output.size() % Window, 0u) << "only whole windows were passed on";
        EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), data.begin())) << "level " << level;
      }
    }
  }
}

TEST(InflateStream, InputIsTakenExactlyToTheEndOfTheStream) {
  const char trailer[] = "TRAILER";
  for (int level : {0, 1, 6, 9}) {
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
      Bytes data = MakeText(20000 + level, (uint32_t)(level * 10 + strategy));
      Bytes stream = DeflateRaw(data, level, strategy);
      size_t size = stream.size();
      stream.insert(stream.end(), trailer, trailer + 7);
      Decoded d = DecodeEveryWay(stream);
      EXPECT_EQ(d.result, InflateResult::Ok);
      EXPECT_TRUE(d.output == data);
      EXPECT_EQ(d.consumed, size) << "level " << level << ", strategy " << strategy;
    }
  }
}

// Streams whose last code is shorter than the root bits of its table, so
// that a lookup of the root bits would reach past the stream's last byte: 'a'
// (a one-bit code) pads them until it does.
struct LastCodeCase {
  const char* table;
  std::function<Bytes()> stream;
};

const LastCodeCase LastCodeCases[] = {
    {"literal/length root",
     [] {
       // End of block 2 bits, longest code 9 bits.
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
       // beside distance codes of 6 bits.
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
       // End of block 11 bits beside 12-bit codes: its sub-table has 2 bits
       // where it uses 1.
       std::vector<int> literals(261, 0);
       const char letters[] = "abcdefghij";
       for (int i = 0; i < 10; i++) literals[(uint8_t)letters[i]] = i + 1;
       literals[256] = 11;
       for (int s = 257; s < 259; s++) literals[s] = 12;
       BitWriter w;
       DynamicCodes codes = PutDynamicBlock(w, true, literals, {1});
       while (w.pendingBits != 5) codes.Literal(w, 'a');
       codes.Literal(w, 256);  // ends on a byte boundary
       return w.Finish();
     }},
};

TEST(InflateStream, LastCodeShorterThanTheLookupTakesNoBytePastTheStream) {
  for (const LastCodeCase& c : LastCodeCases) {
    Bytes stream = c.stream();
    Decoded d = DecodeEveryWay(stream);
    EXPECT_EQ(d.result, InflateResult::Ok) << c.table;
    EXPECT_EQ(d.consumed, stream.size()) << c.table;
    Bytes followed = stream;
    followed.resize(stream.size() + 20, 0x5A);
    for (uint32_t block : {65536u, 5u, 1u}) {
      Decoded entry = InflateAsEntry(followed, block);
      EXPECT_EQ(entry.result, InflateResult::Ok) << c.table;
      EXPECT_TRUE(entry.output == d.output) << c.table;
      EXPECT_EQ(entry.consumed, stream.size()) << c.table << ", refills of " << block;
      EXPECT_LT(entry.held, 8u) << c.table << ", refills of " << block;
    }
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
      PutFixedTail(w);
      Bytes expected = prefix;
      AppendMatch(expected, length, distance);
      AppendMatch(expected, 3, 1);
      expected.insert(expected.end(), 24, 't');
      Decoded d = DecodeEveryWay(w.Finish());
      EXPECT_EQ(d.result, InflateResult::Ok);
      EXPECT_TRUE(d.output == expected) << "length " << length << " distance " << distance;
    }
  }
}

TEST(InflateStream, RefillsOfAnySizeGiveTheSameOutput) {
  Bytes data = MakeBinary(200000, 4);
  for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
    Bytes stream = DeflateRaw(data, 9, strategy);
    for (uint32_t block : {1u, 2u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 23u, 24u, 25u, 1000u, 2047u, 2048u, 65536u}) {
      Decoded d = InflateAsEntry(stream, block);
      EXPECT_EQ(d.result, InflateResult::Ok) << "refills of " << block;
      EXPECT_TRUE(d.output == data) << "refills of " << block;
      EXPECT_EQ(d.consumed, stream.size()) << "refills of " << block;
    }
  }
}

TEST(InflateStream, SinkThatRefusesStopsTheDecoder) {
  Bytes data = MakeText(3 * Window + 100, 8);
  Bytes stream = DeflateRaw(data, 6, Z_DEFAULT_STRATEGY);
  for (size_t limit : {(size_t)0, (size_t)1, (size_t)Window - 1, (size_t)Window, (size_t)2 * Window + 7,
                       data.size() - 1, data.size()}) {
    Reset();
    Decoded d = InflateInMemory(stream, limit);
    EXPECT_EQ(d.result, limit < data.size() ? InflateResult::SinkStopped : InflateResult::Ok) << "limit " << limit;
    EXPECT_LE(d.output.size(), limit);
    EXPECT_TRUE(std::equal(d.output.begin(), d.output.end(), data.begin())) << "limit " << limit;
  }
}

TEST(InflateStream, AreaTakesTheWholeOutputOnceAndNoByteMore) {
  // Around the room a turn of the fast path needs, and across spans.
  for (uint32_t size : {0u, 1u, 200u, 276u, 277u, 278u, 279u, 600u, Window + 1, 3 * Window + 100}) {
    Bytes data = MakeText(size, 9);
    for (int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED}) {
      Bytes stream = DeflateRaw(data, 6, strategy);
      for (uint32_t extra : {0u, 1u, 300u}) {
        Decoded d = InflateIntoArea(stream, size + extra);
        EXPECT_EQ(d.result, InflateResult::Ok) << size << " bytes into " << size + extra;
        EXPECT_TRUE(d.output == data) << size << " bytes into " << size + extra;
        EXPECT_EQ(d.spans, size ? std::vector<uint32_t>{size} : std::vector<uint32_t>{}) << size << " bytes";
        EXPECT_EQ(d.consumed, stream.size()) << size << " bytes into " << size + extra;
        EXPECT_FALSE(d.wrotePastArea) << size << " bytes into " << size + extra;
      }
      for (uint32_t missing : {1u, 2u, 300u}) {
        if (missing > size) continue;
        Decoded d = InflateIntoArea(stream, size - missing);
        EXPECT_EQ(d.result, InflateResult::SinkStopped) << size << " bytes into " << size - missing;
        EXPECT_TRUE(d.output.empty()) << size << " bytes into " << size - missing;
        EXPECT_FALSE(d.wrotePastArea) << size << " bytes into " << size - missing;
      }
    }
  }
}

TEST(InflateStream, OneStateServesStreamAfterStream) {
  Bytes text = MakeText(90000, 40), binary = MakeBinary(70000, 41);
  Bytes fixed = DeflateRaw(text, 6, Z_FIXED), dynamic = DeflateRaw(binary, 9, Z_DEFAULT_STRATEGY);
  Reset();
  for (int round = 0; round < 3; round++) {
    EXPECT_TRUE(InflateInMemory(fixed).output == text) << "round " << round;
    EXPECT_TRUE(InflateAsEntry(dynamic, 1000).output == binary) << "round " << round;
    Decoded cut = InflateInMemory(Bytes(dynamic.begin(), dynamic.begin() + 1000));
    EXPECT_EQ(cut.result, InflateResult::InputEnded) << "round " << round;
  }
}

}  // namespace
