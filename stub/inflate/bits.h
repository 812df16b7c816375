// Bit input of the decoder: bits are taken from the least significant end of
// the bit buffer, and a byte is pulled only when a request needs it, so the
// input is never read further than the stream asks.
#pragma once
#include "extract/input.h"
#include "inflate/inflate.h"

// Local copy of the bit buffer and bit count that a block routine works on.
struct BitInput {
  u32 buffer;
  u32 count;  // never above 23: a request is for at most 16 bits
};

// Makes at least n bits (n <= 16) available. At the end of the data the
// pulled byte keeps its previous value and its bits are used again.
inline void NeedBits(BitInput* in, u32 n) {
  while (in->count < n) {
    PullByte(&InflateState.pulledByte);
    in->buffer |= (u32)InflateState.pulledByte << in->count;
    in->count += 8;
  }
}

inline u32 PeekBits(const BitInput* in, u32 n) { return in->buffer & ((1u << n) - 1); }

inline void DropBits(BitInput* in, u32 n) {
  in->buffer >>= n;
  in->count -= n;
}
