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
  thread_local Compressor compressors[LEVEL_TOP + 1];
  Compressor& c = compressors[level];
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  if (!c) throw BuildError("out of memory for the level " + std::to_string(level) + " compressor");
  return *c;
}

// What zopfli appends to with malloc and realloc.
struct ZopfliOutput {
  unsigned char bit = 0;  // bits used in the last byte; 0 when it is full
  unsigned char* data = nullptr;
  std::size_t size = 0;
  ~ZopfliOutput() { std::free(data); }
};

}  // namespace

bool DeflateBelow(const std::uint8_t* in, std::size_t size, int level, std::size_t limit, Bytes& out) {
  if (limit == 0) return false;
  std::size_t before = out.size();
  out.resize(before + limit - 1);
  std::size_t made = libdeflate_deflate_compress(&CompressorFor(level), in, size, out.data() + before, limit - 1);
  out.resize(before + made);
  return made > 0;
}

std::size_t ZopfliPartCount(std::size_t size) { return (size + ZOPFLI_PART - 1) / ZOPFLI_PART; }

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
