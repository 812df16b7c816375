// Raw deflate streams of the encoders the builder packs with, for the
// decoder's tests and the fuzzer's seeds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "sample_data.h"

namespace harness {

// libdeflate's stream at level (1 to 12).
Bytes DeflateWithLibdeflate(const Bytes& data, int level);
// zopfli's stream, cut as the builder cuts a large file: parts of partSize
// bytes, each with the bytes before it as its window, every part but the last
// ending with an empty stored block.
Bytes DeflateWithZopfli(const Bytes& data, size_t partSize = SIZE_MAX);

}  // namespace harness
