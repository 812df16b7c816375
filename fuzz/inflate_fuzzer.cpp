// Fuzzes the decoder in memory mode with a bounded output area. Whenever
// zlib accepts the same raw stream, the decoder must agree with it byte for
// byte, read at most the one byte of lookahead past the stream, and give the
// same bytes again as an archive entry through small refills.
#include <cstdint>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

const size_t OutputLimit = 256 << 10;
// A damaged stream may decode on forever from the last byte it pulled; it is
// abandoned after this many pulls past its end, as a write failure or the
// CRC check ends it in the real program.
const uint32_t PullLimit = 64;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Allocated once, each exactly OutputLimit bytes, so that a write past the
  // end of the area is caught.
  static uint8_t* const area = new uint8_t[OutputLimit];
  static uint8_t* const zlibOutput = new uint8_t[OutputLimit];
  size_t produced, used;
  bool zlibAccepts = InflateRawWithZlib(data, size, zlibOutput, OutputLimit, &produced, &used);

  Reset();
  LimitPullsPastEnd(PullLimit);
  Decoded d;
  bool abandoned = false;
  try {
    d = InflateIntoMemory(data, size, area, area + OutputLimit);
  } catch (const InputOverrun&) {
    abandoned = true;
  }
  if (!zlibAccepts) return 0;

  Bytes expected(zlibOutput, zlibOutput + produced);
  Check(!abandoned);
  Check(d.result == 0);
  Check(d.output == expected);
  Check(d.consumed >= used && d.consumed <= used + 1);

  Reset();
  LimitPullsPastEnd(PullLimit);
  Bytes stream(data, data + size);
  Decoded entry = InflateAsEntry(stream, 1 + (uint32_t)(size % 13));
  Check(entry.result == 0);
  Check(entry.output == expected);
  Check(entry.consumed == d.consumed);
  Check(entry.crc == Crc32(expected));
  return 0;
}
