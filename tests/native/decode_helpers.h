// Decoding one stream in every way the stub feeds the decoder: from memory
// into memory, and as an archive entry through refills of several sizes
// (down to single bytes, which keeps the decoder on its bit-by-bit path).
// Every way must give the same result, output and input consumed.
#pragma once
#include <gtest/gtest.h>

#include "harness.h"

// A truncated stream is only decoded as given: bytes after it would be data.
inline harness::Decoded DecodeEveryWay(const harness::Bytes& stream, bool truncated = false) {
  using namespace harness;
  const size_t capacity = 1 << 20;
  Reset();
  Decoded memory = InflateIntoMemory(stream, capacity);
  EXPECT_EQ(LiveAllocations(), 0) << "memory mode";
  // The next stream's distances reach back from where this one ended.
  if (memory.result == 0) {
    EXPECT_EQ(InflateState.windowPos, memory.output.size() % WINDOW_SIZE);
  }
  // Followed by other bytes, a short stream is decoded straight from the
  // input buffer as well; it may then take its one byte of lookahead.
  if (!truncated) {
    Reset();
    Bytes padded = stream;
    padded.resize(stream.size() + 16, 0xC3);
    Decoded fast = InflateIntoMemory(padded, capacity);
    EXPECT_EQ(fast.result, memory.result) << "with bytes after the stream";
    EXPECT_TRUE(fast.output == memory.output) << "with bytes after the stream";
    if (fast.result == 0) {
      EXPECT_EQ(InflateState.windowPos, fast.output.size() % WINDOW_SIZE);
    }
    EXPECT_EQ(LiveAllocations(), 0) << "with bytes after the stream";
  }
  for (uint32_t block : {2048u, 3u, 1u}) {
    Reset();
    Decoded file = InflateAsEntry(stream, block);
    EXPECT_EQ(file.result, memory.result) << "refills of " << block;
    EXPECT_TRUE(file.output == memory.output) << "refills of " << block;
    EXPECT_EQ(file.consumed, memory.consumed) << "refills of " << block;
    if (file.result == 0) {
      EXPECT_EQ(InflateState.windowPos, file.output.size() % WINDOW_SIZE);
    }
    EXPECT_EQ(LiveAllocations(), 0) << "refills of " << block;
  }
  return memory;
}

inline harness::Bytes BytesOf(const char* text) { return harness::Bytes(text, text + strlen(text)); }
