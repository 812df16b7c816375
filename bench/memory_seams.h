// The decoder's source and sink for memory-to-memory decoding, shared by the
// benchmarks: all input at hand from the start, output straight into place.
#pragma once
#include <cstring>

#include "inflate/inflate.h"

inline bool NoRefill(InflateSource*) { return false; }

// Decodes a whole stream straight into out, which must hold all of it
// (outSize bytes), as the stub unpacks its resources.
inline InflateResult InflateToMemory(InflateState* state, const uint8_t* in, size_t size, uint8_t* out,
                                     size_t outSize) {
  InflateSource source = {in, (u32)size, NoRefill};
  u32 length;
  InflateResult result = InflateToArea(state, &source, out, (u32)outSize, &length);
  return result == InflateResult::Ok && length != outSize ? InflateResult::SinkStopped : result;
}
