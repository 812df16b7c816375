// The extractor's parameter block as the builder sees it in a file: finding
// it by its marker, reading and writing its fields, and the stub CRC.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/bytes.h"
#include "zip/sfx_layout.h"

struct SfxParamValues {
  std::uint32_t expectedCrc = 0;
  std::uint32_t archiveOffset = 0;
  std::uint32_t configOffset = 0;
  std::uint32_t eocdOffset = 0;
  std::uint32_t totalSize = 0;
  std::uint32_t flags = 0;
  std::uint16_t completeMark = 0;
  std::uint32_t expectedEntryPoint = 0;
  std::uint32_t largeEocdOffset = 0, largeEocdOffsetHigh = 0, totalSizeHigh = 0;  // with SFX_LARGE
  bool operator==(const SfxParamValues&) const;
};

enum : std::uint16_t { SFX_COMPLETE = 0xFFFF };

const Bytes& SfxMarker();

// Where the extractor takes its parameter block to be in file: at the first
// marker from the file's start (an archived file may hold more after it).
// file.size() when there is none; the search ends at the first, not at the
// end of a file of any size.
std::size_t FirstMarker(ByteView file);
// The values of that block; none when there is no marker or the file ends
// within the block.
std::optional<SfxParamValues> FoundParams(ByteView file);

// The end record's offset and the total size as a stub reads them: with
// SFX_LARGE from the large fields too.
std::uint64_t EndRecordOffset(const SfxParamValues& p);
std::uint64_t TotalSize(const SfxParamValues& p);
// Sets the end record's offset and the total size, with SFX_LARGE and its
// fields when the archive reaches past 2 GiB or unzips to 4 GiB or more.
void SetEndAndTotal(SfxParamValues& p, std::uint64_t endOffset, std::uint64_t total);

// Reads or writes the named fields of the block at offset at; the marker and
// reserved bytes are left as they are.
SfxParamValues ReadParams(ByteView file, std::size_t at);
void WriteParams(Bytes& file, std::size_t at, const SfxParamValues& v);

// CRC-32 over [start, archiveOffset) with the four expectedCrc bytes of the
// block at paramsAt taken as zero; start is 0, or the section table's offset
// as the extractor computes it when SFX_CRC_FROM_SECTIONS is set.
std::uint32_t StubCrc(ByteView file, std::size_t paramsAt, std::uint32_t archiveOffset, bool fromSections);

// "SFX_OVERWRITE SFX_CAPTION", unnamed bits as one hex value at the end.
std::string FlagNames(std::uint32_t flags);
