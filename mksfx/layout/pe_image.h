// Reading the headers of a PE32 or PE32+ image, appending one section, and
// the image's checksum.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/file_io.h"

struct PeSection {
  std::string name;  // up to 8 bytes, NULs stripped
  std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

struct PeDirectory {
  std::uint32_t address, size;  // an RVA, but a file offset for the certificate table
};

struct PeHeaders {
  std::size_t peOffset;            // e_lfanew: "PE\0\0"
  std::size_t optionalOffset;      // the optional header
  std::size_t directoriesOffset;   // the first data directory entry
  bool pe32Plus;
  std::uint32_t entryPoint;        // AddressOfEntryPoint
  std::uint32_t sectionAlignment, fileAlignment, sizeOfImage, sizeOfHeaders;
  std::size_t sectionTableOffset;  // first section header
  std::vector<PeSection> sections;
  std::vector<PeDirectory> directories;  // as many as the header declares and holds, at most 16
};

enum : std::uint32_t {
  PE_SECTION_HEADER_SIZE = 40,
  PE_ENTRY_POINT_FROM_PE = 40,  // AddressOfEntryPoint, counted from "PE\0\0"
  PE_DIRECTORY_ENTRY_SIZE = 8,
  PE_RESOURCE_DIRECTORY = 2,
  PE_CERTIFICATE_DIRECTORY = 4,  // a file offset, not an address
  PE_BASE_RELOCATION_DIRECTORY = 5,
  // Offsets inside the optional header; the same for PE32 and PE32+.
  PE_OPT_SIZE_OF_INITIALIZED_DATA = 8,
  PE_OPT_SIZE_OF_IMAGE = 56,
  PE_OPT_CHECKSUM = 64,
};

// The directory entry, or {0, 0} when the header has none of that number.
PeDirectory DirectoryOf(const PeHeaders& pe, std::size_t index);

// The file offset of the size bytes at address rva, when they lie whole in
// one section's raw data.
bool FileOffsetOf(const PeHeaders& pe, std::uint32_t rva, std::uint32_t size, std::size_t& offset);

// Parses the headers; anything that is not a well-formed PE32/PE32+ image is
// a BuildError that starts with what (the file's role, e.g. "stub").
PeHeaders ReadPeHeaders(ByteView image, const std::string& what);

// Adds a section header after the last one and updates NumberOfSections and
// SizeOfImage. The section's raw data must already lie in image at rawPointer
// (rawSize bytes). Refuses, naming label, when the headers have no room for
// one more entry.
void AddSection(Bytes& image, const std::string& label, const std::string& name, std::uint32_t characteristics,
                std::uint32_t rawPointer, std::uint32_t rawSize);

// Replaces the raw data of section index by data, its virtual size the size
// of data, and points directory entry `directory` at it. The sections after
// it move up or down with its end; their contents must not depend on where
// they lie, so each may hold nothing but the base relocation table, and its
// directory entry moves along. SizeOfInitializedData and SizeOfImage follow.
// Refuses, naming label, a later section that holds anything else.
void ReplaceSectionData(Bytes& image, const std::string& label, std::size_t index, const Bytes& data,
                        std::size_t directory);

// The image checksum of the whole file as the system's CheckSumMappedFile
// computes it: 16-bit one's-complement sum of the file's words with the
// CheckSum field taken as zero, plus the file's length.
std::uint32_t PeChecksum(ByteView image, const PeHeaders& pe);
// The same over a file being written, read back in blocks; checksumAt is the
// field's offset.
std::uint32_t PeChecksumOf(ArchiveOutput& file, std::size_t checksumAt);

std::size_t ChecksumOffset(const PeHeaders& pe);
