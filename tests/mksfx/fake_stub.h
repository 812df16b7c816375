// Minimal PE32 and PE32+ images that stand in for the extractor: the headers,
// a .text section and a .data section holding the parameter block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

struct FakeStubShape {
  bool pe32Plus = false;
  std::uint32_t peOffset = 0x80;       // e_lfanew; 0x2A0 leaves no room for a third section header
  int markers = 1;                     // parameter blocks placed in .data
  std::uint32_t entryPoint = 0x1010;
  std::uint32_t fileAlignment = 0x200;
};

// File layout of every fake stub.
enum : std::uint32_t {
  FAKE_HEADERS_SIZE = 0x400,
  FAKE_TEXT_RAW = 0x400,
  FAKE_DATA_RAW = 0x600,
  FAKE_PARAMS_AT = 0x620,     // first parameter block
  FAKE_SECOND_PARAMS_AT = 0x700,
  FAKE_STUB_SIZE = 0x800,
  FAKE_SECTION_ALIGNMENT = 0x1000,
};

Bytes MakeFakeStub(const FakeStubShape& shape = {});

// What the tests read of a PE image, independently of the builder.
struct PeView {
  std::uint32_t peOffset, entryPoint, sectionAlignment, sizeOfImage, sizeOfInitializedData, checksum;
  std::uint16_t numberOfSections;
  std::size_t optionalHeader, directoryTable, sectionTable;  // offsets in the file
  struct Section {
    std::string name;
    std::uint32_t virtualSize, virtualAddress, rawSize, rawPointer, characteristics;
  };
  std::vector<Section> sections;
};
PeView ReadPe(const Bytes& image);

extern const Bytes kSfxMarker;  // the parameter block's marker
