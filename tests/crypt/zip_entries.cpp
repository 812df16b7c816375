/*
 * Parses a ZIP file held in memory: finds the end-of-central-directory record, walks the central
 * directory it points to, and for each central header also reads the local header at the offset it
 * gives. Every read goes through U16 or U32, which bounds-check through Need, so a truncated or
 * inconsistent file throws std::runtime_error instead of reading past the vector. Sizes and CRC
 * come from the central directory; flags, method, time, local CRC and data offset come from the
 * local header.
 */
#include "zip_entries.h"

#include <stdexcept>

namespace {

using Bytes = std::vector<uint8_t>;

enum {
  LOCAL_SIZE = 30,     // fixed part of a local header
  CENTRAL_SIZE = 46,   // fixed part of a central directory header
  END_SIZE = 22,       // end-of-central-directory record without comment
};
const uint32_t LocalSignature = 0x04034B50, CentralSignature = 0x02014B50, EndSignature = 0x06054B50;

void Need(const Bytes& zip, size_t at, size_t count) {
  // Compares count with size minus at instead of adding them, so the sum cannot wrap; at is tested
  // first so the subtraction cannot underflow.
  if (at > zip.size() || count > zip.size() - at) throw std::runtime_error("record beyond the end of the file");
}

uint16_t U16(const Bytes& zip, size_t at) {
  Need(zip, at, 2);
  return (uint16_t)(zip[at] | zip[at + 1] << 8);
}

// Little-endian: bytes 50 4B 03 04 give low half 0x4B50 and high half 0x0403, so 0x04034B50, which
// is LocalSignature.
uint32_t U32(const Bytes& zip, size_t at) { return U16(zip, at) | (uint32_t)U16(zip, at + 2) << 16; }

size_t FindEnd(const Bytes& zip) {
  if (zip.size() < END_SIZE) throw std::runtime_error("no end record");
  // Scans backwards from the last offset where a 22-byte record fits, so a trailing comment is
  // stepped over; at-- > 0 tests before decrementing, so offset 0 is tried and the unsigned loop
  // still ends.
  for (size_t at = zip.size() - END_SIZE + 1; at-- > 0;)
    if (U32(zip, at) == EndSignature) return at;
  throw std::runtime_error("no end record");
}

void ReadLocal(const Bytes& zip, size_t at, ZipEntry* e) {
  if (U32(zip, at) != LocalSignature) throw std::runtime_error("no local header where the directory says");
  e->flags = U16(zip, at + 6);
  e->method = U16(zip, at + 8);
  e->localTime = U16(zip, at + 10);
  e->localCrc = U32(zip, at + 14);
  // Local name and extra lengths are used here, since they need not match the central directory's.
  e->dataAt = at + LOCAL_SIZE + U16(zip, at + 26) + U16(zip, at + 28);
  // Relies on compressedSize having been taken from the central directory before this call.
  Need(zip, e->dataAt, e->compressedSize);
}

}  // namespace

std::vector<ZipEntry> ReadZipEntries(const Bytes& zip) {
  size_t end = FindEnd(zip);
  uint16_t count = U16(zip, end + 10);
  size_t at = U32(zip, end + 16);
  std::vector<ZipEntry> entries;
  for (uint16_t i = 0; i < count; i++) {
    if (U32(zip, at) != CentralSignature) throw std::runtime_error("bad central directory header");
    ZipEntry e;
    e.crc = U32(zip, at + 16);
    e.compressedSize = U32(zip, at + 20);
    e.uncompressedSize = U32(zip, at + 24);
    uint16_t nameLength = U16(zip, at + 28);
    Need(zip, at + CENTRAL_SIZE, nameLength);
    e.name.assign(zip.begin() + at + CENTRAL_SIZE, zip.begin() + at + CENTRAL_SIZE + nameLength);
    ReadLocal(zip, U32(zip, at + 42), &e);
    entries.push_back(e);
    // The next header follows the name, extra field (length at 30) and comment (length at 32).
    at += CENTRAL_SIZE + nameLength + U16(zip, at + 30) + U16(zip, at + 32);
  }
  return entries;
}
