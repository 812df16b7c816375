// Reading a ZIP archive through its central directory and checking that the
// extractor, which walks the local headers forwards, will read it the same way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "crypt/aes_format.h"

// What follows the data when bit 3 is set: nothing (the next record starts
// there), or a descriptor with or without its signature, with 4- or 8-byte
// sizes.
enum class Descriptor { None, Signed, Unsigned, Zip64Signed, Zip64Unsigned };

struct ZipEntry {
  std::string name;
  std::size_t centralOffset;  // of its central directory header in the input
  std::size_t localOffset;    // of its local header in the input
  std::size_t dataOffset;     // first byte of its data
  std::uint16_t flags, method;
  std::uint32_t crc;
  std::uint64_t compressedSize, uncompressedSize;
  Descriptor descriptor;      // what follows the data when bit 3 is set
  std::size_t centralSize;    // whole central header with name, extra, comment
  bool zip64;                 // a header holds ZIP64 markers or a ZIP64 extra field
  AesField aes;               // of an AES entry (method 99); strength 0 for others
};

struct ZipArchive {
  std::vector<ZipEntry> entries;   // central directory order
  std::size_t centralStart, centralSize;
  std::size_t endOffset;           // end record, comment included after it
  std::size_t endSize;
  bool zip64;                      // some record is in ZIP64 form
  bool zip64End;                   // a ZIP64 end record and its locator lie in front of the end record
};

// Reads and checks the archive; every refusal is a BuildError whose message
// starts with label (the input's name) and names the entry and the reason.
// Name lengths are left to the caller: a name may still be converted. The
// numbers of ZIP64 records are read into the plain fields. With bit 3 the central directory's CRC and sizes
// are the entry's, and its data descriptor, if any, must agree with them.
ZipArchive ReadZip(ByteView zip, const std::string& label);

// Why an entry whose name ends in a separator is refused when it holds data:
// the extractor skips a folder entry's data only when its size is 0.
inline const char FOLDER_WITH_DATA[] = "a folder entry with data, which the extractor would not skip";

bool UsesTraditionalEncryption(const ZipEntry& e);
// The bytes that the entry's encryption adds to its data.
std::size_t EncryptionOverhead(const ZipEntry& e);
std::uint64_t TotalUncompressedSize(const ZipArchive& a);
