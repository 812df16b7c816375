// Writing a checked archive out again at its place in the output file:
// local records in file order, the central directory, the end record.
#pragma once
#include <cstdint>
#include <vector>

#include "common/bytes.h"
#include "zipfile/zip_reader.h"

struct RelocatedArchive {
  // Offsets in the output file, where the extractor will meet each record.
  std::vector<std::uint32_t> localOffsets;    // in the order they follow each other
  std::vector<std::uint32_t> centralOffsets;  // likewise
  std::uint32_t endOffset;
  std::uint32_t zip64EndOffset;               // its ZIP64 end record, 0 for none
};

// Appends the archive to out, whose size is the file offset at which the
// archive's first byte lies. Every entry's data is copied byte for byte. A
// local header with bit 3 set gets the real CRC and sizes, and its descriptor
// the 16-byte signed form, so that the extractor, which trusts the local
// header and skips 16 bytes, reads it right.
RelocatedArchive RelocateArchive(const Bytes& zip, const ZipArchive& archive, Bytes& out);
