// Reading the headers of a PE32 or PE32+ image and appending one section.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

struct PeSection {
  std::string name;  // up to 8 bytes, NULs stripped
  std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
};

struct PeHeaders {
  std::size_t peOffset;            // e_lfanew: "PE\0\0"
  bool pe32Plus;
  std::uint32_t entryPoint;        // AddressOfEntryPoint
  std::uint32_t sectionAlignment, fileAlignment, sizeOfImage, sizeOfHeaders;
  std::size_t sectionTableOffset;  // first section header
  std::vector<PeSection> sections;
  // The certificate table of an Authenticode signature: a file offset (not
  // an address) and a size; both 0 when the image is not signed.
  std::uint32_t certificateOffset, certificateSize;
};

enum : std::uint32_t {
  PE_SECTION_HEADER_SIZE = 40,
  PE_ENTRY_POINT_FROM_PE = 40,  // AddressOfEntryPoint, counted from "PE\0\0"
};

// Parses the headers; anything that is not a well-formed PE32/PE32+ image is
// a BuildError that starts with what (the file's role, e.g. "stub").
PeHeaders ReadPeHeaders(const Bytes& image, const std::string& what);

// Adds a section header after the last one and updates NumberOfSections and
// SizeOfImage. The section's raw data must already lie in image at rawPointer
// (rawSize bytes). Refuses, naming label, when the headers have no room for
// one more entry.
void AddSection(Bytes& image, const std::string& label, const std::string& name, std::uint32_t characteristics,
                std::uint32_t rawPointer, std::uint32_t rawSize);
