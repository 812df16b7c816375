// Writing a checked archive out again at its place in the output file:
// local records in file order, the central directory, the end record.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"
#include "zipfile/zip_reader.h"

struct RelocatedArchive {
  // Offsets in the output file, where the extractor will meet each record.
  std::vector<std::uint64_t> localOffsets;    // in the order they follow each other
  std::vector<std::uint64_t> centralOffsets;  // likewise
  std::uint64_t endOffset;
  std::uint64_t zip64EndOffset;               // its ZIP64 end record, 0 for none
};

// Whether the archive, copied as it is (see RelocateArchive) to file offset
// at, keeps every offset and its own end within the 4 GiB that its plain
// records can point into. One that does not is written anew, with ZIP64
// records where a value needs them.
bool CopyFitsAt(const ZipArchive& archive, std::uint64_t at);

// Writes the archive to out from its current position, which is the file
// offset at which the archive's first byte lies; refuses, as "the
// self-extractor would be larger than 4 GiB", one that CopyFitsAt refuses.
// Every entry's data is copied byte for byte. A local header with bit 3 set
// gets the real CRC and sizes, and its descriptor the 16-byte signed form, so
// that the extractor, which trusts the local header and skips 16 bytes,
// reads it right. The central directory is gathered in memory, the records
// and their data are not. entryDone, when given, hears of each local record
// written, by its place in file order.
RelocatedArchive RelocateArchive(ByteView zip, const ZipArchive& archive, ArchiveOutput& out,
                                 const std::function<void(std::size_t)>& entryDone = {});
