// Decoding one stream in every way the stub feeds the decoder: all at once
// from memory (the fast path wherever it fits), the same with other bytes
// after the stream, and as an archive entry through refills of several sizes
// down to single bytes, which keep the decoder on its careful path, and
// straight into an area. Every way must give the same result, output and
// input used.
#pragma once
#include <gtest/gtest.h>

#include <cstring>

#include "harness.h"

inline harness::Decoded DecodeEveryWay(const harness::Bytes& stream) {
  using namespace harness;
  Reset();
  Decoded memory = InflateInMemory(stream);
  if (memory.result == InflateResult::Ok) {
    EXPECT_LT(memory.held, 8u) << "a whole stream leaves less than a byte in the bit buffer";
  }
  // Bytes after a whole stream change nothing; after a cut one they would be
  // taken for its rest.
  if (memory.result != InflateResult::InputEnded) {
    Bytes followed = stream;
    followed.resize(stream.size() + 64, 0xC3);
    Decoded padded = InflateInMemory(followed);
    EXPECT_EQ(padded.result, memory.result) << "with bytes after the stream";
    EXPECT_TRUE(padded.output == memory.output) << "with bytes after the stream";
    EXPECT_EQ(padded.consumed, memory.consumed) << "with bytes after the stream";
    if (padded.result == InflateResult::Ok) {
      EXPECT_LT(padded.held, 8u) << "with bytes after the stream";
    }
  }
  for (uint32_t block : {65536u, 3u, 1u}) {
    Decoded entry = InflateAsEntry(stream, block);
    EXPECT_EQ(entry.result, memory.result) << "refills of " << block;
    EXPECT_TRUE(entry.output == memory.output) << "refills of " << block;
    EXPECT_EQ(entry.consumed, memory.consumed) << "refills of " << block;
    if (entry.result == InflateResult::Ok) {
      EXPECT_LT(entry.held, 8u) << "refills of " << block;
    }
    EXPECT_EQ(entry.crc, Crc32Update(0, memory.output.data(), (u32)memory.output.size())) << "refills of " << block;
  }
  // Straight into an area just large enough for what the decoder writes
  // (before an error, up to a span more than the window passed on), and
  // into one a byte too small for a whole stream's output.
  uint32_t fits = (uint32_t)memory.output.size() + (memory.result == InflateResult::Ok ? 0 : INFLATE_SPAN);
  Decoded area = InflateIntoArea(stream, fits);
  EXPECT_EQ(area.result, memory.result) << "into an area";
  EXPECT_EQ(area.consumed, memory.consumed) << "into an area";
  EXPECT_FALSE(area.wrotePastArea) << "into an area";
  if (area.result == InflateResult::Ok) {
    EXPECT_TRUE(area.output == memory.output) << "into an area";
    if (fits) {
      Decoded small = InflateIntoArea(stream, fits - 1);
      EXPECT_EQ(small.result, InflateResult::SinkStopped) << "into an area a byte too small";
      EXPECT_FALSE(small.wrotePastArea) << "into an area a byte too small";
    }
  }
  return memory;
}

inline harness::Bytes BytesOf(const char* text) { return harness::Bytes(text, text + strlen(text)); }
