// The decoder driven the ways the stub drives it: from memory into a bounded
// area (the packed resources), and as an archive entry through refills of a
// given size into spans with their CRC (the entry's data). Plus the CRC
// tables, which every user builds first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/base.h"
#include "crypt/crypt.h"
#include "crc32/crc32.h"
#include "inflate/inflate.h"

namespace harness {

using Bytes = std::vector<uint8_t>;

// A fresh, zero-filled decoder state for the next decodes (one state serves
// every stream until the next Reset), and the CRC tables.
void Reset();
InflateState* Decoder();

struct Decoded {
  InflateResult result = InflateResult::Ok;
  Bytes output;                  // what the sink took
  std::vector<uint32_t> spans;   // the size of each span it took
  uint32_t crc = 0;              // CRC-32 of the output, span by span
  // Input bytes the decoder used: those its source handed out, less the
  // whole bytes still held in its bit buffer.
  uint32_t consumed = 0;
  // Bits the decoder holds that it has not used; fewer than 8 after a whole
  // stream, so that the source stands right after the stream's last byte.
  uint32_t held = 0;
  uint32_t refills = 0;          // refills that handed out bytes
  bool wrotePastArea = false;    // decoding into an area: a byte after its end changed
};

const size_t NoLimit = std::numeric_limits<size_t>::max();

// The whole stream in one buffer, as a packed resource; the sink refuses a
// span that would take its output past limit bytes.
Decoded InflateInMemory(const uint8_t* data, size_t size, size_t limit = NoLimit);
Decoded InflateInMemory(const Bytes& stream, size_t limit = NoLimit);

// The whole stream in one buffer, decoded straight into an area of areaSize
// bytes, as the stub unpacks its resources: on Ok the output is the area's
// first bytes, as many as the decoder tells, in one span. The area lies in
// a larger buffer whose bytes after it are watched.
Decoded InflateIntoArea(const uint8_t* data, size_t size, uint32_t areaSize);
Decoded InflateIntoArea(const Bytes& stream, uint32_t areaSize);

// As an archive entry: the source refills block bytes at a time. A block of
// 1 keeps the decoder on its careful path, whose input is never enough for
// the fast one.
Decoded InflateAsEntry(const Bytes& stream, uint32_t block = 65536, size_t limit = NoLimit);

}  // namespace harness

// Names the result in test failures.
#include <ostream>
void PrintTo(InflateResult result, std::ostream* out);
