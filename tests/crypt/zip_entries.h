// Reads the entries of a plain ZIP file for the known-answer tests: sizes
// from the central directory (a piped archive leaves them out of its local
// headers), everything the decryption looks at from each local header.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
  std::string name;
  uint16_t flags = 0, method = 0;
  uint16_t localTime = 0;  // DOS time of the local header
  uint32_t localCrc = 0;   // CRC field of the local header (0 when it comes later)
  uint32_t crc = 0, compressedSize = 0, uncompressedSize = 0;  // central directory
  size_t dataAt = 0;  // first byte after the local header, its name and extra field
};

// Entries in central-directory order; throws std::runtime_error on a record
// that does not fit the file.
std::vector<ZipEntry> ReadZipEntries(const std::vector<uint8_t>& zip);
