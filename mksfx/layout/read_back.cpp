/*
 * Checks self-extractors the way their extractor reads them. CheckWrittenReadsBack compares a
 * freshly built file with the values the builder meant: the last PE section, the configuration
 * block, the parameter block, then a forward walk of the archive's records. TestSelfExtractor and
 * CheckFoundLayout start from an existing file instead: they find its parameter block and check
 * what it points to, and TestSelfExtractor joins a spanned set's disks first and then tests every
 * entry. Internal checks throw ReadBackFault through Expect, and each public function turns that
 * into a BuildError with its own prefix.
 */
#include "layout/read_back.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "layout/params_block.h"
#include "layout/pe_image.h"
#include "layout/span_read.h"
#include "zip/zip_layout.h"
#include "zipfile/entry_test.h"
#include "zipfile/zip64.h"
#include "zipfile/zip_reader.h"

namespace {

// What is off, told by each caller in its own words.
struct ReadBackFault {
  std::string what;
};

[[noreturn]] void Off(const std::string& what) { throw ReadBackFault{what}; }

void Expect(bool ok, const std::string& what) {
  if (!ok) Off(what);
}

struct Walked {
  // Offsets are positions in the view walked; local grows in walk order and so is ascending, and
  // localFields lets each central header be matched to the local header it names.
  std::vector<std::uint64_t> local, central;
  std::uint64_t end = 0;
  std::size_t after = 0;  // first byte after the end record's comment
  std::size_t zip64End = 0;  // where the ZIP64 locator says the ZIP64 end record is
  std::vector<std::uint64_t> pointed;  // the local headers the central headers point to
  std::map<std::uint64_t, std::tuple<std::uint32_t, std::uint64_t, std::uint64_t>> localFields;  // crc, sizes
};

std::uint64_t Offset(std::size_t at) { return at; }

void WalkLocal(ByteView f, std::size_t& at, Walked& w) {
  // Each local header's offset is recorded before reading on, so a central header later in the
  // walk can find it.
  Expect(HasRange(f, at, LOCAL_HEADER_SIZE), "a local header is cut short at " + std::to_string(at));
  w.local.push_back(Offset(at));
  std::uint16_t flags = GetU16(f, at + LOCAL_FLAGS);
  std::uint32_t crc = GetU32(f, at + LOCAL_CRC);
  std::uint64_t compressed = GetU32(f, at + LOCAL_COMPRESSED), uncompressed = GetU32(f, at + LOCAL_UNCOMPRESSED);
  std::size_t nameLength = GetU16(f, at + LOCAL_NAME_LENGTH);
  Expect(nameLength <= ZIP_NAME_MAX, "a local name longer than 200 bytes at " + std::to_string(at));
  std::size_t nameAt = at + LOCAL_HEADER_SIZE;
  ByteRange extra{nameAt + nameLength, GetU16(f, at + LOCAL_EXTRA_LENGTH)}, zip64{};
  // As the extractor reads them: the marked sizes from the ZIP64 extra field.
  bool wide = FindZip64Extra(f, extra, zip64);
  // Uncompressed before compressed is the order in which the ZIP64 extra field stores the marked
  // values. A size is marked when its 32-bit field holds ZIP64_SENTINEL32; a marked size without a
  // ZIP64 extra field, or one the field does not give, stops the walk.
  Zip64Number numbers[] = {{"uncompressed size", uncompressed, 8, uncompressed == ZIP64_SENTINEL32},
                           {"compressed size", compressed, 8, compressed == ZIP64_SENTINEL32}};
  Expect((wide || !(numbers[0].marked || numbers[1].marked)) && !ReadMarkedNumbers(f, zip64, numbers, 2),
         "a local header marks a size its ZIP64 extra field does not give, at " + std::to_string(at));
  compressed = numbers[1].value;
  uncompressed = numbers[0].value;
  // Stored with the 64-bit sizes when marked, so the central header is compared against the same
  // values.
  w.localFields[Offset(at)] = {crc, compressed, uncompressed};
  at = extra.at + extra.length;
  // A folder's name ends in a slash or backslash. Its data is stepped over only when it has
  // compressed bytes but no uncompressed size: compressed 2 and uncompressed 0 move at by 2, while
  // compressed 0 moves it by nothing. Other entries always step over their compressed bytes.
  bool folder = nameLength > 0 && (f[nameAt + nameLength - 1] == '/' || f[nameAt + nameLength - 1] == '\\');
  if (!folder || (uncompressed == 0 && compressed > 0)) at += compressed;
  // The descriptor is the ZIP64 size when the local header had a ZIP64 extra field, otherwise the
  // 32-bit size.
  if (flags & FLAG_DESCRIPTOR) at += wide ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE;
}

void WalkCentral(ByteView f, std::size_t& at, Walked& w) {
  Expect(HasRange(f, at, CENTRAL_HEADER_SIZE), "a central header is cut short at " + std::to_string(at));
  w.central.push_back(Offset(at));
  std::size_t nameLength = GetU16(f, at + CENTRAL_NAME_LENGTH);
  Expect(nameLength <= ZIP_NAME_MAX, "a central name longer than 200 bytes at " + std::to_string(at));
  std::uint64_t compressed = GetU32(f, at + CENTRAL_COMPRESSED), uncompressed = GetU32(f, at + CENTRAL_UNCOMPRESSED);
  std::uint64_t offset = GetU32(f, at + CENTRAL_LOCAL_OFFSET);
  ByteRange extra{at + CENTRAL_HEADER_SIZE + nameLength, GetU16(f, at + CENTRAL_EXTRA_LENGTH)}, zip64{};
  Zip64Number numbers[] = {{"uncompressed size", uncompressed, 8, uncompressed == ZIP64_SENTINEL32},
                           {"compressed size", compressed, 8, compressed == ZIP64_SENTINEL32},
                           {"local header offset", offset, 8, offset == ZIP64_SENTINEL32}};
  // Without a ZIP64 extra field the 32-bit values stand, even a marked one.
  if (FindZip64Extra(f, extra, zip64)) ReadMarkedNumbers(f, zip64, numbers, 3);
  w.pointed.push_back(numbers[2].value);
  // Local headers precede the central directory in the walk, so the local header a central header
  // names is already in localFields; an offset naming none stops the walk.
  auto local = w.localFields.find(numbers[2].value);
  Expect(local != w.localFields.end(), "a central header points to no local header, at " + std::to_string(at));
  // The tuple order is crc, compressed, uncompressed, as in localFields, so numbers[1] comes
  // before numbers[0].
  Expect(local->second == std::make_tuple(GetU32(f, at + CENTRAL_CRC), numbers[1].value, numbers[0].value),
         "the local header at " + std::to_string(local->first) + " and its central header disagree");
  at += CENTRAL_HEADER_SIZE + nameLength + GetU16(f, at + CENTRAL_EXTRA_LENGTH) + GetU16(f, at + CENTRAL_COMMENT_LENGTH);
}

// Forwards from the archive's first byte, record by record, as the extractor
// goes: it trusts each local header's sizes and never looks back.
Walked WalkArchive(ByteView f, std::size_t at, std::size_t zip64End) {
  Walked w;
  w.zip64End = zip64End;
  // Each branch moves at past a whole record or ends the walk; any other signature stops it, so
  // stray bytes between records are caught.
  for (;;) {
    Expect(HasRange(f, at, 4), "the walk runs off the end of the file at " + std::to_string(at));
    std::uint32_t sig = GetU32(f, at);
    if (sig == ZIP_LOCAL_SIG) {
      WalkLocal(f, at, w);
    } else if (sig == ZIP_CENTRAL_SIG) {
      WalkCentral(f, at, w);
    } else if (sig == ZIP64_END_SIG && HasRange(f, at, ZIP64_END_SIZE)) {
      Expect(at == w.zip64End, "a ZIP64 end record out of place at " + std::to_string(at));
      at += 12 + GetU64(f, at + ZIP64_END_LENGTH);
    } else if (sig == ZIP64_LOCATOR_SIG) {
      at += ZIP64_LOCATOR_SIZE;
    } else if (sig == ZIP_END_SIG) {
      w.end = Offset(at);
      Expect(HasRange(f, at, END_RECORD_SIZE), "the end record is cut short");
      // after includes the comment, so after equal to the file's size means nothing follows the
      // archive.
      w.after = at + END_RECORD_SIZE + GetU16(f, at + END_COMMENT_LENGTH);
      Expect(w.after <= f.size(), "the archive comment runs off the end of the file");
      return w;
    } else {
      Off("an unexpected record " + Hex32(sig) + " at " + std::to_string(at));
    }
  }
}

// The program as the builder made it: its last section, the configuration
// block and the parameter block with the values p.
void CheckSection(ByteView f, const SfxParamValues& p) {
  PeHeaders pe = ReadPeHeaders(f, "the self-extractor");
  const PeSection& last = pe.sections.back();
  // Its data starts on an SFX_FILE_ALIGNMENT boundary at or before the configuration block and
  // ends exactly where the archive begins, so it holds the configuration block and less than one
  // alignment of bytes before it.
  Expect(last.name == SFX_SECTION_NAME && last.characteristics == SFX_SECTION_FLAGS &&
             last.rawPointer % SFX_FILE_ALIGNMENT == 0 && last.rawPointer <= p.configOffset &&
             last.rawPointer + std::uint64_t{last.rawSize} == p.archiveOffset &&
             p.archiveOffset - last.rawPointer < std::uint64_t{SFX_CONFIG_MAX} + SFX_FILE_ALIGNMENT &&
             last.virtualSize == last.rawSize,
         "the last section is not the configuration block's, ending where the archive begins");
  Expect(pe.sizeOfImage == RoundUp(std::uint64_t{last.virtualAddress} + last.virtualSize, pe.sectionAlignment),
         "SizeOfImage does not end with the last section");
  Expect(pe.entryPoint == p.expectedEntryPoint, "the entry point differs from the expected one");
  std::uint32_t checksum = GetU32(f, ChecksumOffset(pe));
  // A zero checksum is taken as none; any other must equal the sum over the whole file.
  Expect(checksum == 0 || checksum == PeChecksum(f, pe), "the image checksum does not match the file");
}

void CheckParams(ByteView f, std::size_t paramsAt, const SfxParamValues& p) {
  // FindAll, given archiveOffset, must report the marker at paramsAt alone; another copy before it
  // would be the one the extractor's first-marker search finds.
  Expect(FindAll(f, SfxMarker(), p.archiveOffset) == std::vector<std::size_t>{paramsAt},
         "the marker does not occur exactly once, in the parameter block");
  Expect(ReadParams(f, paramsAt) == p, "the parameter block holds other values than intended");
  // An expectedCrc of 0 means the stub carries no CRC to check.
  if (p.expectedCrc != 0)
    Expect(StubCrc(f, paramsAt, p.archiveOffset, p.flags & SFX_CRC_FROM_SECTIONS) == p.expectedCrc,
           "the stub CRC does not match");
  // EndRecordOffset includes the large fields under SFX_LARGE, so the check uses the offset the
  // stub will use.
  Expect(HasRange(f, EndRecordOffset(p), 4) && GetU32(f, EndRecordOffset(p)) == ZIP_END_SIG,
         "no end record at the recorded offset");
}

void CheckConfig(ByteView f, const SfxParamValues& p, const SfxTexts& texts) {
  // The block runs from configOffset up to the archive, must end in a NUL, and must split into the
  // same strings ConfigStrings builds from texts.
  Expect(p.configOffset <= p.archiveOffset && p.archiveOffset - p.configOffset <= SFX_CONFIG_MAX,
         "the configuration block is out of place");
  Bytes block = Slice(f, p.configOffset, p.archiveOffset - p.configOffset);
  Expect(!block.empty() && block.back() == 0 &&
             SplitConfigBlock(block) == ConfigStrings(texts),
         "the configuration block holds other texts than intended");
}

void CheckProgram(ByteView f, std::size_t paramsAt, const SfxParamValues& p, const SfxTexts& texts) {
  // Checks the section first, then the configuration and parameter blocks; the first fault ends
  // the run.
  CheckSection(f, p);
  CheckConfig(f, p, texts);
  CheckParams(f, paramsAt, p);
}

// The walk's end: the end record where the parameter block says, nothing
// after it.
void CheckWalkEnd(ByteView f, const Walked& w, const SfxParamValues& p) {
  Expect(w.end == EndRecordOffset(p), "the end record is not at eocdOffset");
  Expect(w.after == f.size(), "bytes after the archive");
}

// A ZIP64 end record, where the locator before the end record says.
std::size_t Zip64EndOf(ByteView f, std::size_t end) {
  // The locator takes the ZIP64_LOCATOR_SIZE bytes right before the end record, with the ZIP64 end
  // record's offset 8 bytes in. 0 is returned when there is no locator or the offset lies outside
  // the file.
  if (end < ZIP64_LOCATOR_SIZE || GetU32(f, end - ZIP64_LOCATOR_SIZE) != ZIP64_LOCATOR_SIG) return 0;
  std::uint64_t at = GetU64(f, end - ZIP64_LOCATOR_SIZE + 8);
  return at < f.size() ? static_cast<std::size_t>(at) : 0;
}

}  // namespace

void CheckWrittenReadsBack(ByteView file, const SfxProgram& program, const SfxTexts& texts) {
  try {
    const SfxParamValues& p = program.params;
    CheckProgram(file, program.paramsAt, p, texts);
    Walked w = WalkArchive(file, p.archiveOffset, Zip64EndOf(file, static_cast<std::size_t>(EndRecordOffset(p))));
    // The walk pushes local offsets in ascending order, so equality with the sorted pointed
    // offsets demands that every local header is pointed to by exactly one central header.
    std::vector<std::uint64_t> pointed = w.pointed;
    std::sort(pointed.begin(), pointed.end());
    Expect(pointed == w.local, "the local headers are not where the central directory says");
    CheckWalkEnd(file, w, p);
  } catch (const ReadBackFault& fault) {
    throw BuildError("the self-extractor does not read back as built: " + fault.what);
  }
}

namespace {

// Where the parameter block points, in a self-extractor in one file.
void CheckFoundOffsets(ByteView f, const SfxParamValues& p) {
  // archiveOffset may equal the file's size.
  Expect(p.archiveOffset <= f.size(), "the archive would start at " + std::to_string(p.archiveOffset) +
                                          ", past the end of the file (" + std::to_string(f.size()) + " bytes)");
  // configOffset != 0 and configOffset <= archiveOffset come first, so archiveOffset is at least 1
  // when f[archiveOffset - 1], the block's closing NUL, is read.
  Expect(p.configOffset != 0 && p.configOffset <= p.archiveOffset &&
             p.archiveOffset - p.configOffset <= SFX_CONFIG_MAX && f[p.archiveOffset - 1] == 0,
         "the configuration block is out of place");
  std::uint64_t end = EndRecordOffset(p);
  // end < f.size() comes before the narrowing casts, so a 64-bit offset past the file is refused
  // before being cut to size_t.
  Expect(end < f.size() && HasRange(f, static_cast<std::size_t>(end), END_RECORD_SIZE) &&
             GetU32(f, static_cast<std::size_t>(end)) == ZIP_END_SIG,
         "no end record at " + std::to_string(end) + ", where the parameter block says (the file has " +
             std::to_string(f.size()) + " bytes)");
}

// The program's own CRC, when it has one, as the extractor checks it.
void CheckFoundCrc(ByteView f, std::size_t paramsAt, const SfxParamValues& p) {
  if (p.expectedCrc != 0)
    Expect(StubCrc(f, paramsAt, p.archiveOffset, p.flags & SFX_CRC_FROM_SECTIONS) == p.expectedCrc,
           "its own CRC does not match: the program before the archive was changed");
}

// The parameter block and what it points to, as the extractor checks them
// at start-up.
SfxParamValues CheckFoundParams(ByteView f, const std::string& label) {
  std::size_t at = FirstMarker(f);
  // No marker, or an empty block, is a BuildError rather than a fault, so the message says the
  // file is not a self-extractor instead of damaged.
  if (at == f.size()) throw BuildError(label + ": not a self-extractor (no parameter block in it)");
  Expect(HasRange(f, at, SFX_PARAMS_SIZE), "the parameter block is cut short");
  SfxParamValues p = ReadParams(f, at);
  if (p.archiveOffset == 0) throw BuildError(label + ": not a self-extractor (a stub with an empty parameter block)");
  CheckFoundOffsets(f, p);
  CheckFoundCrc(f, at, p);
  return p;
}

// The records from the archive's first byte to the end record at end, and
// nothing after it; then the central directory as a reader takes it.
ZipArchive CheckFoundArchive(ByteView f, std::size_t start, std::size_t end, const std::string& label) {
  // The walk matches central headers to local headers as it goes; ReadZip then reads the central
  // directory for the entry list.
  Walked w = WalkArchive(f, start, Zip64EndOf(f, end));
  Expect(w.end == end, "the records from the archive's start lead to an end record at " + std::to_string(w.end) +
                           ", not at " + std::to_string(end) + " where the parameter block says");
  Expect(w.after == f.size(), std::to_string(f.size() - w.after) + " bytes after the archive");
  return ReadZip(f, label);
}

// The program and the archive of a spanned set, joined from its disks.
ZipArchive CheckSpannedSet(ByteView file, const std::string& label, JoinedSet& joined) {
  SpanDiskPlace place = SpanDiskPlaceOf(file, label);
  // A place with disk 0 is refused with the SPAN_SET_BESIDE advice rather than joined.
  if (place.disk == 0) throw BuildError(label + ": a file of a spanned set: test it" + SPAN_SET_BESIDE);
  // joined belongs to the caller, so the joined bytes outlive this call; the archive part starts
  // at offset 0 and its end record lies at joined.end.
  joined = JoinSpannedSet(file, label, place);
  try {
    std::size_t at = FirstMarker(joined.program);
    // Only the program's CRC is checked; the offsets in its parameter block are not compared with
    // the joined archive.
    CheckFoundCrc(joined.program, at, ReadParams(joined.program, at));
    return CheckFoundArchive(joined.archive, 0, joined.end, label);
  } catch (const ReadBackFault& fault) {
    throw BuildError(label + ": damaged: " + fault.what);
  }
}

}  // namespace

std::size_t TestSelfExtractor(ByteView file, const std::string& label, const std::string& password,
                              ProgressSink& progress, std::size_t& untested) {
  ZipArchive archive;
  JoinedSet joined;
  if (IsSpanDisk(file, label)) {
    archive = CheckSpannedSet(file, label, joined);
    // file now views joined.archive, which lives until this function returns, so the entries are
    // tested in the joined bytes.
    file = joined.archive;
  } else {
    try {
      SfxParamValues p = CheckFoundParams(file, label);
      archive = CheckFoundArchive(file, p.archiveOffset, static_cast<std::size_t>(EndRecordOffset(p)), label);
    } catch (const ReadBackFault& fault) {
      throw BuildError(label + ": damaged: " + fault.what);
    }
  }
  std::vector<std::string> names;
  for (const ZipEntry& e : archive.entries) names.push_back(e.name);
  EntryTestSettings settings;
  settings.password = password;
  // Every entry's name is passed; untested receives what TestEntries returns, while the return
  // value counts the archive's entries.
  untested = TestEntries(file, archive, label, names, settings, progress);
  return archive.entries.size();
}

void CheckFoundLayout(ByteView file, const std::string& label) {
  std::optional<SfxParamValues> p = FoundParams(file);
  // Files with no parameter block, stubs with an empty one and spanned sets pass without a word;
  // for the rest only the offsets are checked, not the CRC or the archive.
  if (!p || p->archiveOffset == 0 || (p->flags & SFX_SPANNED)) return;
  try {
    CheckFoundOffsets(file, *p);
  } catch (const ReadBackFault& fault) {
    throw BuildError(label + ": damaged: " + fault.what);
  }
}
