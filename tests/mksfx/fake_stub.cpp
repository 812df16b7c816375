/*
 * Builds a zero-filled FAKE_STUB_SIZE buffer that holds a two-section PE32 or PE32+ image, writing
 * each header field at its fixed offset. ReadPe reads a PeView back from such an image at the same
 * offsets through U16 and U32, so tests can check the fields a tool rewrote.
 */
#include "fake_stub.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "zip/sfx_layout.h"

// The marker spans the whole SFX_MARKER array, from std::begin to std::end.
const Bytes kSfxMarker(std::begin(SFX_MARKER), std::end(SFX_MARKER));

namespace {

// Each section's file data is one 0x200 block: .text at 0x400 and .data at 0x600, ending at
// FAKE_STUB_SIZE 0x800.
enum : std::uint32_t { TEXT_VA = 0x1000, DATA_VA = 0x2000, RAW_SECTION_SIZE = 0x200 };

// Writes one 40-byte section header. The name is copied without its terminator and the zeroed
// buffer pads it to 8 bytes. The raw size is always RAW_SECTION_SIZE.
void PutSection(Bytes& b, std::size_t at, const char* name, std::uint32_t virtualSize, std::uint32_t va,
                std::uint32_t raw, std::uint32_t flags) {
  std::memcpy(&b[at], name, std::strlen(name));
  SetU32(b, at + 8, virtualSize);
  SetU32(b, at + 12, va);
  SetU32(b, at + 16, RAW_SECTION_SIZE);
  SetU32(b, at + 20, raw);
  SetU32(b, at + 36, flags);
}

void PutParamsBlock(Bytes& b, std::size_t at) {
  std::copy(kSfxMarker.begin(), kSfxMarker.end(), b.begin() + at);
  SetU32(b, at + offsetof(SfxParamsBlock, reserved2), 8);  // as the real stub starts out
}

}  // namespace

Bytes MakeFakeStub(const FakeStubShape& shape) {
  Bytes b(FAKE_STUB_SIZE, 0);
  b[0] = 'M';
  b[1] = 'Z';
  SetU32(b, 0x3C, shape.peOffset);
  // The optional header follows the 4-byte signature and the 20-byte COFF header.
  std::size_t pe = shape.peOffset, opt = pe + 24;
  std::memcpy(&b[pe], "PE\0\0", 4);
  SetU16(b, pe + 4, shape.pe32Plus ? 0x8664 : 0x014C);
  SetU16(b, pe + 6, 2);
  SetU16(b, pe + 20, shape.pe32Plus ? 240 : 224);
  SetU16(b, pe + 22, shape.pe32Plus ? 0x0022 : 0x0102);
  SetU16(b, opt, shape.pe32Plus ? 0x20B : 0x10B);
  SetU32(b, opt + 16, shape.entryPoint);
  SetU32(b, opt + 20, TEXT_VA);
  // PE32+ holds an 8-byte ImageBase at 24. PE32 has BaseOfData there and a 4-byte ImageBase at 28.
  if (shape.pe32Plus) {
    SetU32(b, opt + 24, 0x00400000);  // ImageBase, low half
  } else {
    SetU32(b, opt + 28, 0x00400000);
  }
  SetU32(b, opt + 32, FAKE_SECTION_ALIGNMENT);
  SetU32(b, opt + 36, shape.fileAlignment);
  SetU16(b, opt + 40, 4);  // operating system version
  SetU16(b, opt + 48, 4);  // subsystem version
  SetU32(b, opt + 56, 0x3000);
  SetU32(b, opt + 60, FAKE_HEADERS_SIZE);
  SetU16(b, opt + 68, 2);  // GUI
  // The 16 data directories of 8 bytes fill the rest of the 224-byte or 240-byte optional header:
  // 96 + 128 or 112 + 128.
  SetU32(b, opt + (shape.pe32Plus ? 108 : 92), 16);
  std::size_t table = opt + (shape.pe32Plus ? 240 : 224);
  PutSection(b, table, ".text", 0x10, TEXT_VA, FAKE_TEXT_RAW, 0x60000020);
  PutSection(b, table + 40, ".data", 0x180, DATA_VA, FAKE_DATA_RAW, 0xC0000040);
  for (std::size_t i = 0; i < 16; ++i) b[FAKE_TEXT_RAW + i] = 0xC3;
  if (shape.markers >= 1) PutParamsBlock(b, FAKE_PARAMS_AT);
  if (shape.markers >= 2) PutParamsBlock(b, FAKE_SECOND_PARAMS_AT);
  return b;
}

PeView ReadPe(const Bytes& image) {
  PeView v{};
  v.peOffset = U32(image, 0x3C);
  std::size_t opt = v.peOffset + 24;
  v.numberOfSections = U16(image, v.peOffset + 6);
  v.entryPoint = U32(image, opt + 16);
  v.sectionAlignment = U32(image, opt + 32);
  v.sizeOfImage = U32(image, opt + 56);
  // The builder writes neither this field nor the checksum, so both read 0 from a fresh stub.
  v.sizeOfInitializedData = U32(image, opt + 8);
  v.checksum = U32(image, opt + 64);
  v.optionalHeader = opt;
  v.directoryTable = opt + (U16(image, opt) == 0x20B ? 112 : 96);
  v.sectionTable = opt + U16(image, v.peOffset + 20);
  for (std::size_t i = 0; i < v.numberOfSections; ++i) {
    std::size_t at = v.sectionTable + 40 * i;
    PeView::Section s;
    // Only section headers are bounds-checked here.
    if (at + 40 > image.size()) throw std::out_of_range("section table");
    s.name.assign(image.begin() + at, image.begin() + at + 8);
    s.virtualSize = U32(image, at + 8);
    s.virtualAddress = U32(image, at + 12);
    s.rawSize = U32(image, at + 16);
    s.rawPointer = U32(image, at + 20);
    s.characteristics = U32(image, at + 36);
    v.sections.push_back(s);
  }
  return v;
}
