/*
 * Builds repeatable sample inputs from a seeded xorshift generator (word-like text, record-like
 * binary and random bytes) and wraps zlib's raw deflate, raw inflate and CRC-32. The text and
 * binary generators append whole pieces until they hold at least size bytes, then cut to exactly
 * size, so a seed always gives the same bytes. Sample builds each 150,000-byte kind once, on first
 * use, in function-local statics. Both zlib wrappers pass window bits -15, which selects a raw
 * stream with no header or trailer.
 */
#include "sample_data.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace harness {
namespace {

// xorshift64*: small, fast, the same on every machine.
struct Random {
  uint64_t state;
  // The seed only reaches the constant's low 32 bits, and its high bits are not zero, so no seed
  // gives the all-zero state that xorshift never leaves.
  explicit Random(uint32_t seed) : state(0x9E3779B97F4A7C15ull ^ seed) {}
  uint32_t Next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return (uint32_t)((state * 0x2545F4914F6CDD1Dull) >> 32);
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

const char* const Words[] = {
    "the",     "of",      "and",    "to",      "in",       "a",         "is",      "that",   "for",
    "it",      "as",      "was",    "with",    "be",       "by",        "on",      "not",    "he",
    "this",    "are",     "or",     "his",     "from",     "at",        "which",   "but",    "have",
    "an",      "had",     "they",   "you",     "were",     "their",     "one",     "all",    "we",
    "can",     "her",     "has",    "there",   "been",     "if",        "more",    "when",   "will",
    "would",   "who",     "so",     "no",      "archive",  "folder",    "window",  "stream", "decoder",
    "extract", "program", "disk",   "message", "password", "progress",  "between", "through", "another",
    "system",  "because", "number", "people",  "without",  "important", "however", "during", "several"};
const size_t WordCount = sizeof(Words) / sizeof(Words[0]);

}  // namespace

Bytes MakeText(size_t size, uint32_t seed) {
  Random r(seed);
  Bytes out;
  out.reserve(size + 32);
  size_t line = 0;
  bool capital = true;
  while (out.size() < size) {
    // Skewed towards the first words, as in real text.
    uint32_t a = r.Below((uint32_t)WordCount), b = r.Below((uint32_t)WordCount);
    // The smaller of two uniform indices: with 72 words, index k has weight 143 - 2k, so "the"
    // comes up 143 times as often as "several".
    const char* word = Words[a < b ? a : b];
    size_t start = out.size();
    // One piece in 40 is a number below 100000 instead of a word; it is never capitalized, yet it
    // still uses up a pending capital.
    if (r.Below(40) == 0) {
      char number[16];
      int n = snprintf(number, sizeof number, "%u", r.Below(100000));
      out.insert(out.end(), number, number + n);
    } else {
      out.insert(out.end(), word, word + strlen(word));
      // Every word is lowercase ASCII, so moving its first byte from 'a' to 'A' uppercases it.
      if (capital) out[start] = (uint8_t)(out[start] - 'a' + 'A');
    }
    capital = false;
    uint32_t p = r.Below(16);
    if (p == 0) {
      out.push_back('.');
      capital = true;
    } else if (p == 1) {
      out.push_back(',');
    }
    // Counts the piece, its punctuation and the separator to come; the line ends once this exceeds
    // 64 plus a draw of 0 to 11.
    line += out.size() - start + 1;
    if (line > 64 + r.Below(12)) {
      out.push_back('\n');
      line = 0;
    } else {
      out.push_back(' ');
    }
  }
  out.resize(size);
  return out;
}

Bytes MakeBinary(size_t size, uint32_t seed) {
  Random r(seed);
  Bytes out;
  out.reserve(size + 64);
  uint32_t id = 1000, time = 0x5F000000;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
  };
  while (out.size() < size) {
    // Cases 0, 1 and 2 each come up one time in 8; the 32-byte record takes the other 5.
    switch (r.Below(8)) {
      case 0: {  // a run of one byte, as in padding or images
        size_t n = 8 + r.Below(120);
        // 8 to 127 copies of one byte, which is zero three times in four.
        out.insert(out.end(), n, (uint8_t)(r.Below(4) ? 0 : r.Next()));
        break;
      }
      case 1: {  // a table of small increasing numbers
        uint32_t v = r.Below(1000);
        for (int i = 0, n = 4 + (int)r.Below(12); i < n; i++) put32(v += r.Below(64));
        break;
      }
      case 2: {  // a few random bytes
        for (int i = 0, n = 1 + (int)r.Below(24); i < n; i++) out.push_back((uint8_t)r.Next());
        break;
      }
      default: {  // a 32-byte record: id, time, small values, a name
        put32(id++);
        put32(time += r.Below(300));
        for (int i = 0; i < 4; i++) {
          uint32_t v = r.Below(4) ? r.Below(256) : r.Below(65536);
          out.push_back((uint8_t)v);
          out.push_back((uint8_t)(v >> 8));
        }
        // The first 16 words have at most 4 letters and are zero-padded to 16 bytes, so the record
        // is 4 + 4 + 8 + 16 = 32 bytes.
        const char* name = Words[r.Below(16)];
        uint8_t field[16] = {};
        memcpy(field, name, strlen(name));
        out.insert(out.end(), field, field + 16);
        break;
      }
    }
  }
  out.resize(size);
  return out;
}

Bytes MakeRandom(size_t size, uint32_t seed) {
  Random r(seed);
  Bytes out(size);
  for (auto& b : out) b = (uint8_t)r.Next();
  return out;
}

const Bytes& Sample(DataKind kind) {
  enum : size_t { SAMPLE_SIZE = 150000 };
  static const Bytes text = MakeText(SAMPLE_SIZE, 1);
  static const Bytes binary = MakeBinary(SAMPLE_SIZE, 2);
  static const Bytes random = MakeRandom(SAMPLE_SIZE, 3);
  // Any kind other than TEXT or BINARY gives the random sample.
  return kind == TEXT ? text : kind == BINARY ? binary : random;
}

const char* KindName(DataKind kind) {
  static const char* const NAMES[] = {"Text", "Binary", "Random"};
  return NAMES[kind];
}

Bytes DeflateRaw(const Bytes& data, int level, int strategy) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // With deflateBound's room, one Z_FINISH call can end the stream; if it does not, the stream is
  // freed and an exception thrown.
  Bytes out(deflateBound(&z, (uLong)data.size()) + 16);
  z.next_in = const_cast<Bytes::value_type*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

bool InflateRawWithZlib(const uint8_t* data, size_t size, uint8_t* out, size_t limit, size_t* produced,
                        size_t* used) {
  z_stream z;
  memset(&z, 0, sizeof z);
  *produced = *used = 0;
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<uint8_t*>(data);
  z.avail_in = (uInt)size;
  z.next_out = out;
  z.avail_out = (uInt)limit;
  // One Z_FINISH call: if out fills before the stream ends, the result is not Z_STREAM_END and the
  // call returns false, though *produced still counts what was written.
  int rc = inflate(&z, Z_FINISH);
  *produced = z.total_out;
  *used = z.total_in;
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

uint32_t Crc32(const Bytes& data) { return (uint32_t)crc32(0, data.data(), (uInt)data.size()); }

}  // namespace harness
