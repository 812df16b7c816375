// ZIP64 records, read so that an archive whose numbers fit in plain records
// can be written again in them: the end record's numbers from the ZIP64 end
// record, and a header's marked numbers from its ZIP64 extra field.
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"

// The end record's numbers; with a ZIP64 end record in front of it, all of
// them are that record's, as unzip reads them.
struct EndNumbers {
  std::uint64_t thisDisk, centralDisk, entriesOnDisk, entriesTotal, centralSize, centralOffset;
  std::size_t directoryEnd;  // where the central directory ends: at the ZIP64 end record, else the end record
  bool zip64;
};
// Refusals, of a damaged or missing ZIP64 end record, start with label.
EndNumbers ReadEndNumbers(ByteView zip, std::size_t end, const std::string& label);

// A run of bytes in the archive.
struct ByteRange {
  std::size_t at, length;
};

// The data of the first extra field of the given id in a header's extra
// fields, cut at their end; false when there is none.
bool FindExtraField(ByteView zip, ByteRange extra, std::uint16_t id, ByteRange& data);
// The first ZIP64 extra field (0x0001).
bool FindZip64Extra(ByteView zip, ByteRange extra, ByteRange& data);

// A number of a header that may be marked (all bits set) as held in the
// ZIP64 extra field, which holds the marked ones in the order of the
// header's fields.
struct Zip64Number {
  const char* what;     // "uncompressed size"
  std::uint64_t value;  // the header's, then the extra field's once read
  unsigned width;       // in the extra field: 8, or 4 for the disk number
  bool marked;
};

// Reads the marked numbers from the field's data; returns the first one it
// is too short to hold, or nullptr.
const Zip64Number* ReadMarkedNumbers(ByteView zip, ByteRange data, Zip64Number* numbers, std::size_t count);
