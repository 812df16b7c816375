// Fuzzes the decoder four ways on every input and holds them to each other
// and to zlib's raw inflate:
//   - from memory, all input at once (the fast path wherever it fits);
//   - as an archive entry through single-byte refills (the careful path only);
//   - as an entry through refills of a size the input chooses (both, with
//     buffer ends anywhere);
//   - from memory straight into an area, within which it writes.
// All give the same result, output and input used. Where zlib accepts
// the stream ours does too, with zlib's bytes and zlib's count of input used;
// where zlib rejects it, ours rejects it too. Both follow RFC 1951 with the
// same reading of what it leaves open: an incomplete code is refused, except
// a literal/length or distance code of one one-bit code (RFC 1951 3.2.7 for
// distances; zlib and puff for both); an empty distance code is accepted
// until a match needs it; a repeat of the previous code length needs one, and
// a literal/length code needs an end-of-block code. No exception is known.
// Each output stops at OutputLimit, where zlib stops too.
//
// The input's CRC-32 by slices, in two pieces split where the input says,
// equals zlib's crc32().
#include <zlib.h>

#include <cstdint>

#include "harness.h"
#include "sample_data.h"

using namespace harness;

namespace {

const size_t OutputLimit = 256 << 10;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

bool Same(const Decoded& a, const Decoded& b) {
  return a.result == b.result && a.output == b.output && a.consumed == b.consumed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static uint8_t* const zlibOutput = new uint8_t[OutputLimit];
  size_t produced, used;
  bool zlibAccepts = InflateRawWithZlib(data, size, zlibOutput, OutputLimit, &produced, &used);

  // One decoder state for every input, as the stub keeps one for every entry.
  Decoded fast = InflateInMemory(data, size, OutputLimit);
  Bytes stream(data, data + size);
  Check(Same(fast, InflateAsEntry(stream, 1, OutputLimit)));
  Check(Same(fast, InflateAsEntry(stream, 9 + (uint32_t)(size % 57), OutputLimit)));

  // Straight into an area with room for what the others may hold before they
  // stop: the same, unless the others' sink stopped them.
  Decoded area = InflateIntoArea(data, size, (uint32_t)(OutputLimit + INFLATE_SPAN));
  Check(!area.wrotePastArea);
  Check(fast.result == InflateResult::SinkStopped ||
        (area.result == fast.result && area.consumed == fast.consumed &&
         (fast.result != InflateResult::Ok || area.output == fast.output)));

  Check((fast.result == InflateResult::Ok) == zlibAccepts);
  if (zlibAccepts) {
    Check(fast.output == Bytes(zlibOutput, zlibOutput + produced));
    Check(fast.consumed == used);
  }

  size_t split = size ? data[0] % (size + 1) : 0;
  u32 crc = Crc32Update(Crc32Update(0, data, (u32)split), data + split, (u32)(size - split));
  Check(crc == (u32)crc32(0, data, (uInt)size));
  return 0;
}
