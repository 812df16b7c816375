/*
 * Reads and writes little-endian integers in byte buffers, with every access bounds-checked
 * through HasRange, so that short or truncated data throws BuildError naming the offset instead of
 * reading past the end. Around these sit helpers for copying, appending, zero-padding, searching
 * and computing a CRC-32 through libdeflate.
 */
#include "common/bytes.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdio>

bool HasRange(ByteView b, std::size_t at, std::size_t length) {
  // at is checked first, so size - at cannot wrap; written this way, at + length is never formed
  // and cannot overflow. For size 10, at 8 and a huge length, 8 <= 10 holds but the length is more
  // than 2, so the range is refused.
  return at <= b.size() && length <= b.size() - at;
}

bool HasSignature(ByteView b, std::size_t at, std::uint32_t sig) { return HasRange(b, at, 4) && GetU32(b, at) == sig; }

static void RequireRange(ByteView b, std::size_t at, std::size_t length) {
  if (!HasRange(b, at, length))
    throw BuildError("unexpected end of data at offset " + std::to_string(at));
}

std::uint16_t GetU16(ByteView b, std::size_t at) {
  RequireRange(b, at, 2);
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t GetU32(ByteView b, std::size_t at) {
  RequireRange(b, at, 4);
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t GetU64(ByteView b, std::size_t at) {
  RequireRange(b, at, 8);
  // The low word comes first; each half is checked again inside GetU32.
  return GetU32(b, at) | std::uint64_t{GetU32(b, at + 4)} << 32;
}

void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
  RequireRange(b, at, 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
  RequireRange(b, at, 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes Slice(ByteView b, std::size_t at, std::size_t length) {
  RequireRange(b, at, length);
  return Bytes(b.begin() + at, b.begin() + at + length);
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

void AppendRange(Bytes& to, ByteView from, std::size_t at, std::size_t length) {
  RequireRange(from, at, length);
  to.insert(to.end(), from.begin() + at, from.begin() + at + length);
}

// The new bytes are zeros; with size 1000 and multiple 512 the buffer grows to 1024. multiple must
// not be zero, because RoundUp divides by it.
void PadWithZeros(Bytes& b, std::size_t multiple) { b.resize(RoundUp(b.size(), multiple), 0); }

std::vector<std::size_t> FindAll(ByteView b, const Bytes& needle, std::size_t end) {
  std::vector<std::size_t> found;
  end = std::min(end, b.size());
  auto last = b.begin() + end;
  // Each search restarts one byte after the last match, so overlapping matches are all found: "aa"
  // in "aaa" is found at 0 and at 1. Matches must lie wholly before end, which is capped at the
  // size.
  for (auto it = std::search(b.begin(), last, needle.begin(), needle.end()); it != last;
       it = std::search(it + 1, last, needle.begin(), needle.end()))
    found.push_back(static_cast<std::size_t>(it - b.begin()));
  return found;
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple) {
  // RoundUp(1000, 512) = 1511 / 512 * 512 = 2 * 512 = 1024; a value that is already a multiple
  // stays as it is.
  return (value + multiple - 1) / multiple * multiple;
}

std::string Hex32(std::uint32_t value) {
  // Room for "0x", eight hex digits and the terminating NUL.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc) {
  // crc is the running value: libdeflate takes the previous CRC, so calls over consecutive pieces
  // can be chained, starting from 0.
  return libdeflate_crc32(crc, data, length);
}
