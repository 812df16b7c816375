// The decoder's source and sink for memory-to-memory decoding, shared by the
// benchmarks: all input at hand from the start, output copied out span by span.
#pragma once
#include <cstring>

#include "inflate/inflate.h"

inline bool NoRefill(InflateSource*) { return false; }

struct CopySink {
  InflateSink sink;
  uint8_t* next;
};

inline bool CopyOut(InflateSink* sink, const u8* data, u32 length) {
  CopySink* s = reinterpret_cast<CopySink*>(sink);
  memcpy(s->next, data, length);
  s->next += length;
  return true;
}

// Decodes a whole stream into out, which must hold all of it.
inline InflateResult InflateToMemory(InflateState* state, const uint8_t* in, size_t size, uint8_t* out) {
  InflateSource source = {in, (u32)size, NoRefill};
  CopySink sink = {{CopyOut}, out};
  return Inflate(state, &source, &sink.sink);
}
