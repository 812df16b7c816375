/*
 * Produces raw DEFLATE streams from libdeflate and zopfli as byte vectors, so decoder tests and
 * fuzz seeds can use real encoder output.
 */
#include "encoders.h"

#include <libdeflate.h>
#include <zopfli/deflate.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace harness {

Bytes DeflateWithLibdeflate(const Bytes& data, int level) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::runtime_error("libdeflate_alloc_compressor");
  Bytes out(libdeflate_deflate_compress_bound(c, data.size()));
  // The compress bound sizes the buffer for the worst case, and the result is shrunk to the length
  // actually written.
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes DeflateWithZopfli(const Bytes& data, size_t partSize) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char bit = 0, *out = nullptr;
  size_t size = 0, start = 0;
  do {
    // Cuts the data into parts of partSize bytes, with the last part shorter. For example, 10
    // bytes with partSize 4 give [0,4), [4,8) and [8,10). With the default SIZE_MAX the comparison
    // is never true, so everything goes in one part.
    size_t end = data.size() - start > partSize ? start + partSize : data.size();
    bool last = end == data.size();
    ZopfliDeflatePart(&options, 2, last, data.data(), start, end, &bit, &out, &size);
    // An empty range with block type 0 appends an empty stored block. This ends each part on a
    // byte boundary before the next part begins.
    if (!last) ZopfliDeflatePart(&options, 0, 0, data.data(), end, end, &bit, &out, &size);
    start = end;
  } while (start < data.size());
  Bytes stream(out, out + size);
  free(out);
  return stream;
}

}  // namespace harness
