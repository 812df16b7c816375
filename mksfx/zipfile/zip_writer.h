// Writing a ZIP archive into memory, one entry after the other, then its
// central directory and end record.
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "common/file_io.h"
#include "zip/zip_layout.h"

enum : std::uint16_t {
  VERSION_STORED = 10,
  VERSION_DEFLATED = 20,  // also encryption and folders
  VERSION_ZIP64 = 45,     // what records in ZIP64 form need
  VERSION_AES = 51,       // AES encryption
  MADE_BY_FAT = 20,       // host 0 (FAT), ZIP version 2.0
  DOS_ATTRIBUTE_FOLDER = 0x10,
  DOS_ATTRIBUTE_ARCHIVE = 0x20,
};

struct ZipEntryFields {
  std::string name;  // the bytes stored
  std::uint16_t versionMadeBy = MADE_BY_FAT, versionNeeded = VERSION_STORED;
  std::uint16_t flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0, uncompressedSize = 0;
  Bytes localExtra, centralExtra, comment;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
};

struct ZipWriter {
  Bytes bytes;    // local records so far
  Bytes central;  // their central headers
  std::size_t count = 0;
};

// Sets the stored name, flagged as UTF-8 when it is not ASCII. Such an entry
// made on a FAT host is marked as made on NTFS, which keeps the same DOS
// attributes: Info-ZIP unzip reads a FAT host's names in the OEM code page
// even when they are flagged as UTF-8.
void SetStoredName(ZipEntryFields& e, const std::string& name);

// Appends the local header, then compressedSize bytes of data. With bit 3 in
// flags a signed data descriptor follows, and the local header holds the real
// CRC and sizes all the same. Sizes a plain record cannot hold are marked and
// given in a ZIP64 extra field, first in the header's extra fields, and the
// descriptor after such a header has 8-byte sizes; so is the local header's
// offset in the central header.
void AppendZipEntry(ZipWriter& zip, const ZipEntryFields& e, const std::uint8_t* data);

// The same written to out at its current position, which is the local
// header's offset; the central header goes into zip.central.
// data is the entry's compressedSize bytes.
void WriteZipEntry(ArchiveOutput& out, ZipWriter& zip, const ZipEntryFields& e, ByteView data);

// The same records for an archive written elsewhere as it goes: the local
// header (the data and descriptor follow it), then the central header, which
// goes into zip.central and points at localOffset. With wideSizes the local
// header marks both sizes and gives them in its ZIP64 extra field, whatever
// they are, so that it keeps its length when the sizes are known only after
// it was first written.
Bytes LocalHeader(const ZipEntryFields& e, bool wideSizes = false);
// The signed data descriptor of e, its sizes in 8 bytes with wideSizes (as
// after a local header with a ZIP64 extra field).
Bytes DataDescriptor(const ZipEntryFields& e, bool wideSizes);
void AddCentralHeader(ZipWriter& zip, const ZipEntryFields& e, std::uint64_t localOffset);
// The central directory of zip, placed at centralOffset, its ZIP64 end
// record and locator when needed, and the end record; endOffset gets the end
// record's place.
Bytes DirectoryAndEnd(const ZipWriter& zip, std::uint64_t centralOffset, const Bytes& comment,
                      std::uint64_t& endOffset);

// The finished archive, with a ZIP64 end record and its locator in front of
// the end record when the count, the directory's size or its offset does not
// fit there.
Bytes FinishZip(ZipWriter& zip, const Bytes& comment = {});

// extra without any field of the given id.
Bytes WithoutExtraField(const Bytes& extra, std::uint16_t id);
// The UTF-8 name that a valid Unicode path field in extra gives for
// storedName; false when there is none or its CRC does not match.
bool FindUnicodePath(const Bytes& extra, const std::string& storedName, std::string& utf8Name);
