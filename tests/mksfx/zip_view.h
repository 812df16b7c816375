// An independent reading of ZIP records for the tests: the central directory
// as unzip sees it, and the forward walk the extractor makes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

struct CentralRecord {
  std::string name;
  std::size_t at;  // of the central header
  std::uint16_t flags, method, time, date;
  std::uint32_t crc, compressedSize, uncompressedSize, localOffset;
  std::string extra;
};

struct CentralView {
  std::size_t endAt;         // end record
  std::size_t directoryEnd;  // where the central directory ends: a ZIP64 end record, else the end record
  std::uint32_t centralOffset, centralSize;
  std::string comment;
  std::vector<CentralRecord> records;
};

// Reads the end record found from the end of the file, and the ZIP64 end
// record and extra fields as far as they hold numbers that fit in 32 bits.
CentralView ReadCentral(const Bytes& zip);

struct LocalRecord {
  std::size_t at;
  std::string name;
  std::uint16_t flags, method;
  std::uint32_t crc, compressedSize, uncompressedSize;
  std::size_t dataAt;
  std::string extra;
};

// The extractor's walk from archiveOffset: local headers (trusting their
// sizes, skipping 16 bytes after the data when bit 3 is set), central
// headers, the end record. Fails the test when it meets anything else.
struct StubWalk {
  std::vector<LocalRecord> locals;
  std::vector<std::size_t> centrals;
  std::size_t endAt = 0, afterEnd = 0;
  bool ok = false;
  std::string problem;
};
StubWalk WalkAsStub(const Bytes& file, std::size_t archiveOffset);

// Local record of a plain ZIP file at offset at.
LocalRecord ReadLocal(const Bytes& zip, std::size_t at);

// The Info-ZIP Unicode path field (0x7075) in extra: its CRC of the stored
// name and the UTF-8 name. False when there is none.
bool FindUnicodePath(const std::string& extra, std::uint32_t& nameCrc, std::string& utf8);

// The name a person reads: the Unicode path's when there is one, else the stored bytes.
std::string ShownName(const CentralRecord& r);
