/*
 * Produces raw DEFLATE data with libdeflate or zopfli, in pieces that can be joined into one
 * stream. A piece that is not the last has its final-block bit cleared and an empty stored block
 * appended, so that it ends on a byte boundary and the next piece can follow. To find that bit, a
 * small walker decodes the Huffman codes of each block without producing output. Compressors are
 * kept per thread and level for the rest of the run.
 */
#include "folder/deflate_encoders.h"

#include <libdeflate.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

enum { ZOPFLI_ITERATIONS = 15 };

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A compressor per thread and level, kept for the run: the top levels' take
// megabytes to set up.
libdeflate_compressor& CompressorFor(int level) {
  // level is used as the index, so it must lie in 0..LEVEL_TOP. A compressor that cannot be
  // allocated is a BuildError.
  thread_local Compressor compressors[LEVEL_TOP + 1];
  Compressor& c = compressors[level];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) throw BuildError("out of memory for the level " + std::to_string(level) + " compressor");
  return *c;
}

// What zopfli appends to with malloc and realloc.
struct ZopfliOutput {
  // zopfli allocates with malloc and realloc, so the buffer is released with free.
  unsigned char bit = 0;  // bits used in the last byte; 0 when it is full
  unsigned char* data = nullptr;
  std::size_t size = 0;
  ~ZopfliOutput() { std::free(data); }
};

// A walk over a DEFLATE stream that decodes its codes but not its data,
// enough to find where each block ends (after zlib's puff).
struct BlockWalk {
  const Bytes& in;
  std::uint64_t bit = 0;
  bool overrun = false;

  // Reads bits from the least significant one up, as DEFLATE packs them. Past the end of the input
  // it sets overrun and returns 0.
  unsigned Bits(unsigned count) {
    unsigned value = 0;
    for (unsigned i = 0; i < count; ++i, ++bit) {
      std::uint64_t byte = bit >> 3;
      if (byte >= in.size()) {
        overrun = true;
        return 0;
      }
      value |= ((in[byte] >> (bit & 7)) & 1u) << i;
    }
    return value;
  }
};

enum { MAX_CODE_BITS = 15, LITLEN_CODES = 288, DISTANCE_CODES = 30, END_OF_BLOCK = 256 };

// A canonical code: how many codes of each length, and the symbols in code
// order.
struct Code {
  std::uint16_t count[MAX_CODE_BITS + 1];
  std::uint16_t symbol[LITLEN_CODES];
};

// count[0] counts unused symbols, but it never enters the offsets, which start at length 1. For
// lengths {2,1,3,3}, the counts are 1, 1 and 2 for lengths 1 to 3, and symbol becomes [1, 0, 2,
// 3].
void Build(Code& c, const std::uint8_t* lengths, unsigned n) {
  std::uint16_t offsets[MAX_CODE_BITS + 1];
  std::fill(std::begin(c.count), std::end(c.count), 0);
  for (unsigned s = 0; s < n; ++s) ++c.count[lengths[s]];
  offsets[1] = 0;
  for (unsigned len = 1; len < MAX_CODE_BITS; ++len) offsets[len + 1] = offsets[len] + c.count[len];
  for (unsigned s = 0; s < n; ++s)
    if (lengths[s]) c.symbol[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
}

// The next symbol, or -1 for a pattern the code does not use.
int Decode(BlockWalk& w, const Code& c) {
  // Huffman codes arrive first bit first. code holds the bits read so far, first the first code of
  // this length and index that code's slot in symbol. With the lengths above, a single 0 bit gives
  // code 0 < first 0 + count 1, so the symbol is 1.
  int code = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= MAX_CODE_BITS; ++len) {
    code |= static_cast<int>(w.Bits(1));
    int count = c.count[len];
    if (code - count < first) return c.symbol[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
    if (w.overrun) return -1;
  }
  return -1;
}

const std::uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Literals and end-of-block need no extra bits. Length symbols 257 to 285 map to
// LENGTH_EXTRA[0..28], and 286 and 287 are refused. Extra bits are read only to step over them.
bool SkipCodes(BlockWalk& w, const Code& litLen, const Code& distance) {
  for (;;) {
    int symbol = Decode(w, litLen);
    if (symbol < 0 || w.overrun) return false;
    if (symbol == END_OF_BLOCK) return true;
    if (symbol < END_OF_BLOCK) continue;
    symbol -= END_OF_BLOCK + 1;
    if (symbol >= 29) return false;
    w.Bits(LENGTH_EXTRA[symbol]);
    int d = Decode(w, distance);
    if (d < 0 || d >= DISTANCE_CODES) return false;
    w.Bits(DISTANCE_EXTRA[d]);
  }
}

bool SkipDynamicBlock(BlockWalk& w) {
  static const std::uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  // A dynamic block's header: the number of literal/length codes, distance codes and code-length
  // codes. ORDER is DEFLATE's fixed order of the code-length code lengths.
  unsigned nLitLen = w.Bits(5) + 257, nDistance = w.Bits(5) + 1, nCodeLength = w.Bits(4) + 4;
  if (nLitLen > 286 || nDistance > DISTANCE_CODES) return false;
  std::uint8_t lengths[LITLEN_CODES + DISTANCE_CODES] = {};
  for (unsigned i = 0; i < nCodeLength; ++i) lengths[ORDER[i]] = static_cast<std::uint8_t>(w.Bits(3));
  Code codeLength, litLen, distance;
  Build(codeLength, lengths, 19);
  for (unsigned i = 0; i < nLitLen + nDistance;) {
    int symbol = Decode(w, codeLength);
    if (symbol < 0 || w.overrun) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    // Symbol 16 repeats the previous length 3 to 6 times, 17 writes 3 to 10 zeros, and 18 writes
    // 11 to 138 zeros. A repeat that runs past the declared count is refused.
    std::uint8_t repeated = 0;
    unsigned times;
    if (symbol == 16) {
      if (i == 0) return false;
      repeated = lengths[i - 1];
      times = 3 + w.Bits(2);
    } else {
      times = symbol == 17 ? 3 + w.Bits(3) : 11 + w.Bits(7);
    }
    if (i + times > nLitLen + nDistance) return false;
    while (times--) lengths[i++] = repeated;
  }
  Build(litLen, lengths, nLitLen);
  Build(distance, lengths + nLitLen, nDistance);
  return SkipCodes(w, litLen, distance);
}

bool SkipFixedBlock(BlockWalk& w) {
  static const struct Fixed {
    Code litLen, distance;
    Fixed() {
      std::uint8_t lengths[LITLEN_CODES];
      // The fixed code lengths DEFLATE defines. The static local builds them once.
      std::fill(lengths, lengths + 144, 8);
      std::fill(lengths + 144, lengths + 256, 9);
      std::fill(lengths + 256, lengths + 280, 7);
      std::fill(lengths + 280, lengths + LITLEN_CODES, 8);
      Build(litLen, lengths, LITLEN_CODES);
      std::fill(lengths, lengths + DISTANCE_CODES, 5);
      Build(distance, lengths, DISTANCE_CODES);
    }
  } fixed;
  return SkipCodes(w, fixed.litLen, fixed.distance);
}

bool SkipStoredBlock(BlockWalk& w) {
  // A stored block starts at the next byte: bit 13 becomes 16. LEN must match the complement of
  // NLEN, and the data that is skipped must lie within the input.
  w.bit = (w.bit + 7) & ~std::uint64_t{7};
  unsigned length = w.Bits(16), complement = w.Bits(16);
  if (w.overrun || length != (~complement & 0xFFFF)) return false;
  w.bit += std::uint64_t{length} * 8;
  return w.bit <= w.in.size() * 8;
}

}  // namespace

// Walks from bit 0 block by block; type 3, a malformed block or running out of input gives false.
// finalHeader is the bit offset of the final block's BFINAL bit, and end is the bit just past that
// block.
bool FindFinalBlock(const Bytes& stream, std::uint64_t& finalHeader, std::uint64_t& end) {
  BlockWalk w{stream};
  for (;;) {
    std::uint64_t header = w.bit;
    bool final = w.Bits(1) != 0;
    unsigned type = w.Bits(2);
    bool whole = type == 0 ? SkipStoredBlock(w) : type == 1 ? SkipFixedBlock(w) : type == 2 && SkipDynamicBlock(w);
    if (!whole || w.overrun) return false;
    if (final) {
      finalHeader = header;
      end = w.bit;
      return true;
    }
  }
}

// The buffer is sized by libdeflate's bound, and it is cut to what was made. A result of 0,
// meaning nothing was made, becomes an error.
Bytes DeflatePiece(const std::uint8_t* in, std::size_t size, int level, bool last) {
  libdeflate_compressor& c = CompressorFor(level);
  Bytes stream(libdeflate_deflate_compress_bound(&c, size));
  stream.resize(libdeflate_deflate_compress(&c, in, size, stream.data(), stream.size()));
  if (stream.empty()) throw BuildError("libdeflate could not deflate a piece of a file");
  if (!last) LeavePieceOpen(stream);
  return stream;
}

void LeavePieceOpen(Bytes& stream) {
  std::uint64_t finalHeader = 0, end = 0;
  if (!FindFinalBlock(stream, finalHeader, end)) throw BuildError("an encoder made a stream that is not whole");
  // Clearing BFINAL makes the last block an ordinary one. The empty stored block takes the three
  // bits from end on (BFINAL 0, type 00), then padding to a byte, then LEN 0 and NLEN 0xFFFF. With
  // end 22, the header takes bits 22 to 24, so 4 bytes are kept and byte 3 is set to 0; with end
  // 21, it fits in bits 21 to 23 of byte 2.
  stream[finalHeader >> 3] &= static_cast<std::uint8_t>(~(1u << (finalHeader & 7)));
  // The stored block's three header bits are zeros, then it goes on at the
  // next byte: a length of 0 and its complement.
  stream.resize(static_cast<std::size_t>((end + 3 + 7) >> 3));
  if (end & 7) stream[end >> 3] &= static_cast<std::uint8_t>((1u << (end & 7)) - 1);
  if (((end + 3 + 7) >> 3) > ((end + 7) >> 3)) stream.back() = 0;
  for (std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) stream.push_back(b);
}

// Gives libdeflate only limit - 1 bytes, so success means the output is smaller than limit: with
// limit 100, at most 99 bytes. libdeflate returns 0 when the output does not fit, and out is then
// back to its size before the call.
bool DeflateBelow(const std::uint8_t* in, std::size_t size, int level, std::size_t limit, Bytes& out) {
  if (limit == 0) return false;
  std::size_t before = out.size();
  out.resize(before + limit - 1);
  std::size_t made = libdeflate_deflate_compress(&CompressorFor(level), in, size, out.data() + before, limit - 1);
  out.resize(before + made);
  return made > 0;
}

// Rounds up: one byte more than a whole ZOPFLI_PART makes two parts, and size 0 makes none.
std::size_t ZopfliPartCount(std::size_t size) { return (size + ZOPFLI_PART - 1) / ZOPFLI_PART; }

// zopfli receives the whole input and the range [start, end), so earlier parts can serve as the
// window for back-references. The range is coded with dynamic blocks, marked final only for the
// last part. Any other part is followed by a non-final stored block over no bytes, so the next
// part can be appended.
Bytes ZopfliPart(const std::uint8_t* in, std::size_t size, std::size_t part) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = ZOPFLI_ITERATIONS;
  std::size_t start = part * ZOPFLI_PART, end = std::min(size, start + ZOPFLI_PART);
  bool last = end == size;
  ZopfliOutput out;
  ZopfliDeflatePart(&options, 2, last, in, start, end, &out.bit, &out.data, &out.size);
  if (!last) ZopfliDeflatePart(&options, 0, 0, in, end, end, &out.bit, &out.data, &out.size);
  return Bytes(out.data, out.data + out.size);
}
