/*
 * Reads and writes the parameter block that the stub carries, found by searching for the SFX
 * marker, with field offsets taken from the SfxParamsBlock layout. Under SFX_LARGE the end
 * record's offset and the total size are split across low and high 32-bit fields, which
 * SetEndAndTotal writes and EndRecordOffset and TotalSize join back. StubCrc sums the stub from
 * its start, or from its section table, up to the archive, with the CRC field's own four bytes
 * counted as zeros so that the CRC can be stored in that field afterwards. FlagNames turns the
 * flags into text for printing.
 */
#include "layout/params_block.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace {

// Offsets come from the struct, so reading and writing share one layout; DOS_LFANEW is where the
// DOS header keeps the PE header's offset.
enum : std::size_t {
  FIELD_CRC = offsetof(SfxParamsBlock, expectedCrc),
  FIELD_ARCHIVE = offsetof(SfxParamsBlock, archiveOffset),
  FIELD_CONFIG = offsetof(SfxParamsBlock, configOffset),
  FIELD_EOCD = offsetof(SfxParamsBlock, eocdOffset),
  FIELD_TOTAL = offsetof(SfxParamsBlock, totalSize),
  FIELD_FLAGS = offsetof(SfxParamsBlock, flags),
  FIELD_COMPLETE = offsetof(SfxParamsBlock, completeMark),
  FIELD_ENTRY = offsetof(SfxParamsBlock, expectedEntryPoint),
  FIELD_LARGE_EOCD = offsetof(SfxParamsBlock, largeEocdOffset),
  FIELD_LARGE_EOCD_HIGH = offsetof(SfxParamsBlock, largeEocdOffsetHigh),
  FIELD_TOTAL_HIGH = offsetof(SfxParamsBlock, totalSizeHigh),
  DOS_LFANEW = 0x3C,
};
// These three fields must sit where the stub's constants say.
static_assert(FIELD_CRC == std::size_t{SFX_CRC_FIELD} && FIELD_COMPLETE == std::size_t{SFX_COMPLETE_FIELD} &&
                  FIELD_ENTRY == std::size_t{SFX_ENTRY_POINT_FIELD},
              "field offsets agree with the stub's");

struct FlagName {
  std::uint32_t bit;
  const char* name;
};
// Flags are named in this table's order.
const FlagName FLAG_NAMES[] = {
    {SFX_OVERWRITE, "SFX_OVERWRITE"},
    {SFX_CAPTION, "SFX_CAPTION"},
    {SFX_PASSWORD, "SFX_PASSWORD"},
    {SFX_UNATTENDED, "SFX_UNATTENDED"},
    {SFX_CRC_FROM_SECTIONS, "SFX_CRC_FROM_SECTIONS"},
    {SFX_SPANNED, "SFX_SPANNED"},
    {SFX_SPANNED_EXE, "SFX_SPANNED_EXE"},
    {SFX_TITLE_CAPTION, "SFX_TITLE_CAPTION"},
    {SFX_PROMPT_ASK, "SFX_PROMPT_ASK"},
    {SFX_PROMPT_OKCANCEL, "SFX_PROMPT_OKCANCEL"},
    {SFX_RUN, "SFX_RUN"},
    {SFX_RUN_IN_TEMP, "SFX_RUN_IN_TEMP"},
    {SFX_LARGE, "SFX_LARGE"},
    {SFX_TEXTS_UTF8, "SFX_TEXTS_UTF8"},
};

// An empty or reversed range leaves crc unchanged.
std::uint32_t CrcOf(std::uint32_t crc, ByteView b, std::size_t from, std::size_t to) {
  return from < to ? Crc32(&b[from], to - from, crc) : crc;
}

}  // namespace

// Compared field by field, the high halves included.
bool SfxParamValues::operator==(const SfxParamValues& o) const {
  return expectedCrc == o.expectedCrc && archiveOffset == o.archiveOffset && configOffset == o.configOffset &&
         eocdOffset == o.eocdOffset && totalSize == o.totalSize && flags == o.flags &&
         completeMark == o.completeMark && expectedEntryPoint == o.expectedEntryPoint &&
         largeEocdOffset == o.largeEocdOffset && largeEocdOffsetHigh == o.largeEocdOffsetHigh &&
         totalSizeHigh == o.totalSizeHigh;
}

const Bytes& SfxMarker() {
  static const Bytes marker(std::begin(SFX_MARKER), std::end(SFX_MARKER));
  static_assert(sizeof(SfxParamsBlock::marker) == SFX_MARKER_SIZE, "marker size");
  return marker;
}

// Returns the first match, or file.size() when the marker is absent.
std::size_t FirstMarker(ByteView file) {
  const Bytes& marker = SfxMarker();
  return static_cast<std::size_t>(std::search(file.begin(), file.end(), marker.begin(), marker.end()) - file.begin());
}

// Gives nullopt both when there is no marker and when the block after it is cut short.
std::optional<SfxParamValues> FoundParams(ByteView file) {
  std::size_t at = FirstMarker(file);
  if (!HasRange(file, at, SFX_PARAMS_SIZE)) return std::nullopt;
  return ReadParams(file, at);
}

SfxParamValues ReadParams(ByteView file, std::size_t at) {
  if (!HasRange(file, at, SFX_PARAMS_SIZE)) throw BuildError("the parameter block is cut short");
  SfxParamValues v;
  v.expectedCrc = GetU32(file, at + FIELD_CRC);
  v.archiveOffset = GetU32(file, at + FIELD_ARCHIVE);
  v.configOffset = GetU32(file, at + FIELD_CONFIG);
  v.eocdOffset = GetU32(file, at + FIELD_EOCD);
  v.totalSize = GetU32(file, at + FIELD_TOTAL);
  v.flags = GetU32(file, at + FIELD_FLAGS);
  v.completeMark = GetU16(file, at + FIELD_COMPLETE);
  v.expectedEntryPoint = GetU32(file, at + FIELD_ENTRY);
  v.largeEocdOffset = GetU32(file, at + FIELD_LARGE_EOCD);
  v.largeEocdOffsetHigh = GetU32(file, at + FIELD_LARGE_EOCD_HIGH);
  v.totalSizeHigh = GetU32(file, at + FIELD_TOTAL_HIGH);
  return v;
}

// Refuses a block that would run past the end of file, so nothing is written when it does not fit.
void WriteParams(Bytes& file, std::size_t at, const SfxParamValues& v) {
  if (!HasRange(file, at, SFX_PARAMS_SIZE)) throw BuildError("the parameter block is cut short");
  PutU32(file, at + FIELD_CRC, v.expectedCrc);
  PutU32(file, at + FIELD_ARCHIVE, v.archiveOffset);
  PutU32(file, at + FIELD_CONFIG, v.configOffset);
  PutU32(file, at + FIELD_EOCD, v.eocdOffset);
  PutU32(file, at + FIELD_TOTAL, v.totalSize);
  PutU32(file, at + FIELD_FLAGS, v.flags);
  PutU16(file, at + FIELD_COMPLETE, v.completeMark);
  PutU32(file, at + FIELD_ENTRY, v.expectedEntryPoint);
  PutU32(file, at + FIELD_LARGE_EOCD, v.largeEocdOffset);
  PutU32(file, at + FIELD_LARGE_EOCD_HIGH, v.largeEocdOffsetHigh);
  PutU32(file, at + FIELD_TOTAL_HIGH, v.totalSizeHigh);
}

std::uint64_t EndRecordOffset(const SfxParamValues& p) {
  // Without SFX_LARGE the high fields are ignored, whatever they hold.
  if (!(p.flags & SFX_LARGE)) return p.eocdOffset;
  return p.largeEocdOffset | std::uint64_t{p.largeEocdOffsetHigh} << 32;
}

// Example: totalSize 0x10 and totalSizeHigh 1 under SFX_LARGE give 0x100000010.
std::uint64_t TotalSize(const SfxParamValues& p) {
  return p.totalSize | (p.flags & SFX_LARGE ? std::uint64_t{p.totalSizeHigh} << 32 : 0);
}

// The large fields are cleared first, so values left from an earlier call never linger. Example: a
// total of 0x140000000 bytes is past UINT32_MAX, so SFX_LARGE is set, totalSize keeps 0x40000000,
// totalSizeHigh gets 1 and eocdOffset becomes SFX_LARGE_EOCD_MARK.
void SetEndAndTotal(SfxParamValues& p, std::uint64_t endOffset, std::uint64_t total) {
  p.flags &= ~std::uint32_t{SFX_LARGE};
  p.largeEocdOffset = p.largeEocdOffsetHigh = p.totalSizeHigh = 0;
  p.totalSize = static_cast<std::uint32_t>(total);
  if (endOffset <= FILE_OFFSET_MAX && total <= UINT32_MAX) {
    p.eocdOffset = static_cast<std::uint32_t>(endOffset);
    return;
  }
  p.flags |= SFX_LARGE;
  p.eocdOffset = SFX_LARGE_EOCD_MARK;
  p.largeEocdOffset = static_cast<std::uint32_t>(endOffset);
  p.largeEocdOffsetHigh = static_cast<std::uint32_t>(endOffset >> 32);
  p.totalSizeHigh = static_cast<std::uint32_t>(total >> 32);
}

std::uint32_t StubCrc(ByteView file, std::size_t paramsAt, std::uint32_t archiveOffset, bool fromSections) {
  // With fromSections the sum starts at the section table, found from the PE header's offset at
  // DOS_LFANEW; otherwise it starts at 0.
  std::size_t start = fromSections ? std::size_t{GetU32(file, DOS_LFANEW)} + SFX_SECTION_TABLE_FROM_PE : 0;
  std::size_t field = paramsAt + FIELD_CRC;
  if (archiveOffset > file.size() || start > archiveOffset)
    throw BuildError("the CRC range is out of place");
  // The four bytes of the field count as zeros wherever they meet the range.
  auto clamp = [&](std::size_t x) { return std::max(start, std::min<std::size_t>(x, archiveOffset)); };
  static const Bytes zeros(4, 0);
  std::uint32_t crc = 0;
  crc = CrcOf(crc, file, start, clamp(field));
  crc = CrcOf(crc, zeros, 0, clamp(field + 4) - clamp(field));
  return CrcOf(crc, file, clamp(field + 4), archiveOffset);
}

// Each known bit is cleared once named, so whatever remains is printed as Hex32 after the names.
std::string FlagNames(std::uint32_t flags) {
  std::string names;
  for (const FlagName& f : FLAG_NAMES) {
    if (!(flags & f.bit)) continue;
    names += names.empty() ? "" : " ";
    names += f.name;
    flags &= ~f.bit;
  }
  if (flags) names += (names.empty() ? "" : " ") + Hex32(flags);
  return names;
}
