// Deterministic sample inputs and zlib's raw deflate of them, for the tests,
// the fuzzer's seeds and the benchmark.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace harness {

using Bytes = std::vector<uint8_t>;

Bytes MakeText(size_t size, uint32_t seed);    // English-like words, lines
Bytes MakeBinary(size_t size, uint32_t seed);  // fixed-size records, tables
Bytes MakeRandom(size_t size, uint32_t seed);  // incompressible

// The decoder tests' samples: 150,000 bytes of each kind, several windows and
// several blocks, made once.
enum DataKind { TEXT, BINARY, RANDOM };
const Bytes& Sample(DataKind kind);
const char* KindName(DataKind kind);  // "Text", "Binary", "Random"

// Raw deflate (no zlib or gzip wrapper) at the level and zlib strategy given.
Bytes DeflateRaw(const Bytes& data, int level, int strategy);
// Raw inflate with zlib into [out, out + limit); false when zlib rejects the
// stream or its output does not fit. *produced: the bytes it wrote; *used:
// the input bytes up to the end of the stream.
bool InflateRawWithZlib(const uint8_t* data, size_t size, uint8_t* out, size_t limit, size_t* produced,
                        size_t* used);

uint32_t Crc32(const Bytes& data);  // zlib's CRC-32, as the archive stores it

}  // namespace harness
