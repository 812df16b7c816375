/*
 * Reads an archive held in memory through its central directory and checks that reading the local
 * headers forwards would find the same entries. FindEndRecord finds the end record, and
 * ReadEndNumbers gives the directory's place and entry count. Each central header is then read in
 * turn and its entry kind checked. After that, each entry's local header is compared with its
 * central header, knowing where the next record starts. CheckNoOverlap last confirms that no
 * entry's data, descriptor included, reaches into another record. A Reader carries the input and
 * its label, so every refusal is a BuildError that names the input and, where known, the entry.
 */
#include "zipfile/zip_reader.h"

#include <algorithm>
#include <cstring>

#include "zipfile/entry_aes.h"
#include "zipfile/zip64.h"
#include "zip/zip_layout.h"

namespace {

struct Reader {
  ByteView zip;
  // A reference: the Reader must not outlive the label string passed to ReadZip.
  const std::string& label;

  // Never returns, so callers can use it in place of a return on their failing paths.
  [[noreturn]] void Fail(const std::string& why) const { throw BuildError(label + ": " + why); }
  [[noreturn]] void Fail(const ZipEntry& e, const std::string& why) const {
    Fail("entry \"" + e.name + "\": " + why);
  }
};

// The last end record whose comment fits in the file; one that ends the file
// exactly is preferred, so a comment holding "PK\5\6" does not mislead.
std::size_t FindEndRecord(const Reader& r) {
  ByteView zip = r.zip;
  if (zip.size() < END_RECORD_SIZE) r.Fail("not a ZIP archive (no end of central directory record)");
  // Only the last END_SEARCH_SPAN bytes are scanned; in a shorter input the search goes down to
  // offset 0.
  std::size_t lowest = zip.size() > END_SEARCH_SPAN ? zip.size() - END_SEARCH_SPAN : 0;
  std::size_t fitting = SIZE_MAX;
  // Scans backwards, from the last offset where a whole record still fits down to lowest
  // inclusive, since the test uses the value before the decrement.
  for (std::size_t at = zip.size() - END_RECORD_SIZE + 1; at-- > lowest;) {
    if (!HasSignature(zip, at, ZIP_END_SIG)) continue;
    std::size_t end = at + END_RECORD_SIZE + GetU16(zip, at + END_COMMENT_LENGTH);
    // A record whose comment reaches exactly the input's end wins at once.
    if (end == zip.size()) return at;
    // Otherwise the first match met, which is the last one in the file, is kept in case no record
    // ends the file exactly.
    if (end < zip.size() && fitting == SIZE_MAX) fitting = at;
  }
  if (fitting == SIZE_MAX) r.Fail("not a ZIP archive (no end of central directory record)");
  return fitting;
}

ByteRange ExtraOf(ByteView zip, std::size_t header, std::size_t fixedSize, std::size_t nameField,
                  std::size_t extraField) {
  // The extra field starts after the fixed header and the name; neither its start nor its length
  // is checked against the input here.
  return {header + fixedSize + GetU16(zip, header + nameField), GetU16(zip, header + extraField)};
}

// An offset from a ZIP64 record, which a position in memory holds.
std::size_t Plain(const Reader& r, const ZipEntry& e, const Zip64Number& n) {
  // Checking against the archive size before narrowing means the cast below cannot lose bits,
  // since that size already fits in size_t.
  if (n.value > r.zip.size())
    r.Fail(e, std::string("the ") + n.what + " in its ZIP64 extra field, " + std::to_string(n.value) +
                  ", lies beyond the archive's end");
  return static_cast<std::size_t>(n.value);
}

// Replaces the marked numbers by those of the header's ZIP64 extra field;
// true when the header has one.
bool ReadZip64Numbers(const Reader& r, ZipEntry& e, ByteRange extra, Zip64Number* numbers, std::size_t count,
                      const char* header) {
  ByteRange data{};
  bool found = FindZip64Extra(r.zip, extra, data);
  // A number is marked when its short field holds the ZIP64 sentinel.
  const Zip64Number* marked = std::find_if(numbers, numbers + count, [](const Zip64Number& n) { return n.marked; });
  // Sticky: once set by the central header, the local header's call keeps it set.
  e.zip64 = e.zip64 || found || marked != numbers + count;
  // With nothing marked, an extra field that is present is only reported, not read.
  if (marked == numbers + count) return found;
  // Without an extra field, the first marked number is the one reported as missing.
  const Zip64Number* missing = found ? ReadMarkedNumbers(r.zip, data, numbers, count) : marked;
  if (missing)
    r.Fail(e, std::string("the ") + header + " marks its " + missing->what + " as held in a ZIP64 extra field" +
                  (found ? " too short to hold it" : ", but has none"));
  return found;
}

ZipEntry ReadCentralHeader(const Reader& r, std::size_t at, std::size_t limit) {
  ByteView zip = r.zip;
  if (at + CENTRAL_HEADER_SIZE > limit || !HasSignature(zip, at, ZIP_CENTRAL_SIG))
    r.Fail("central directory damaged at offset " + std::to_string(at));
  ZipEntry e{};
  e.centralOffset = at;
  e.flags = GetU16(zip, at + CENTRAL_FLAGS);
  e.method = GetU16(zip, at + CENTRAL_METHOD);
  e.crc = GetU32(zip, at + CENTRAL_CRC);
  std::size_t nameLength = GetU16(zip, at + CENTRAL_NAME_LENGTH);
  // Counts name, extra field and comment, so that adding it to at reaches the next central header.
  e.centralSize = CENTRAL_HEADER_SIZE + nameLength + GetU16(zip, at + CENTRAL_EXTRA_LENGTH) +
                  GetU16(zip, at + CENTRAL_COMMENT_LENGTH);
  if (at + e.centralSize > limit) r.Fail("central directory damaged at offset " + std::to_string(at));
  e.name.assign(reinterpret_cast<const char*>(&zip[at + CENTRAL_HEADER_SIZE]), nameLength);
  std::uint32_t uncompressed = GetU32(zip, at + CENTRAL_UNCOMPRESSED), compressed = GetU32(zip, at + CENTRAL_COMPRESSED),
                offset = GetU32(zip, at + CENTRAL_LOCAL_OFFSET);
  std::uint16_t disk = GetU16(zip, at + CENTRAL_DISK_START);
  // Listed in the order the ZIP64 extra field stores them, with its widths: three 8-byte values
  // and a 4-byte disk number.
  Zip64Number numbers[] = {
      {"uncompressed size", uncompressed, 8, uncompressed == ZIP64_SENTINEL32},
      {"compressed size", compressed, 8, compressed == ZIP64_SENTINEL32},
      {"local header offset", offset, 8, offset == ZIP64_SENTINEL32},
      {"disk number", disk, 4, disk == ZIP64_SENTINEL16},
  };
  ReadZip64Numbers(r, e, ExtraOf(zip, at, CENTRAL_HEADER_SIZE, CENTRAL_NAME_LENGTH, CENTRAL_EXTRA_LENGTH), numbers, 4,
                   "central header");
  // This runs after the ZIP64 values are read, so a disk number given only in the extra field is
  // checked too.
  if (numbers[3].value != 0) r.Fail("archives split over several files are not supported");
  e.uncompressedSize = numbers[0].value;
  e.compressedSize = numbers[1].value;
  // This is still the recorded offset; ReadZip adds the shift for bytes in front of the archive.
  e.localOffset = Plain(r, e, numbers[2]);
  return e;
}

void CheckEntryKind(const Reader& r, ZipEntry& e) {
  if (e.flags & (FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADERS))
    r.Fail(e, "PKWARE's strong encryption is not supported (only AES and traditional PKWARE encryption)");
  std::uint16_t method = e.method;
  // For AES the header's method is a placeholder; the real compression method is in the AES field.
  if (method == METHOD_AES) {
    ByteRange extra = ExtraOf(r.zip, e.centralOffset, CENTRAL_HEADER_SIZE, CENTRAL_NAME_LENGTH, CENTRAL_EXTRA_LENGTH);
    if (!(e.flags & FLAG_ENCRYPTED) || !FindAesField(r.zip, extra, e.aes))
      r.Fail(e, "the AES method without an encryption flag and an AES extra field (0x9901) of AE-1 or AE-2");
    // From here on, only the inner method is checked against stored and deflated.
    method = e.aes.method;
  }
  if (method != METHOD_STORED && method != METHOD_DEFLATED)
    r.Fail(e, "compression method " + std::to_string(method) + " is not supported (only 0, stored, and 8, deflated)");
  if (e.name.empty()) r.Fail(e, "the name is empty");
  char last = e.name.back();
  bool folder = last == '/' || last == '\\';
  // A folder is a name ending in either slash; its uncompressed size must be 0.
  if (folder && e.uncompressedSize != 0) r.Fail(e, FOLDER_WITH_DATA);
}

void CheckLocalField(const Reader& r, const ZipEntry& e, std::uint64_t local, std::uint64_t central, const char* what) {
  if (local != central) r.Fail(e, std::string("local header and central directory disagree on the ") + what);
}

std::size_t DescriptorLength(Descriptor d) {
  switch (d) {
    case Descriptor::None: return 0;
    case Descriptor::Signed: return DESCRIPTOR_SIZE;
    case Descriptor::Unsigned: return UNSIGNED_DESCRIPTOR_SIZE;
    case Descriptor::Zip64Signed: return ZIP64_DESCRIPTOR_SIZE;
    case Descriptor::Zip64Unsigned: return UNSIGNED_ZIP64_DESCRIPTOR_SIZE;
  }
  return 0;
}

// The descriptor at the end of the data, when there is one, which must
// agree with the central directory. A local header with a ZIP64 extra field
// announces one with 8-byte sizes; the others are tried after it.
Descriptor ReadDescriptor(const Reader& r, const ZipEntry& e, std::size_t at, std::size_t next, bool zip64First) {
  // No bytes between the data's end and the next record means no descriptor is there.
  if (at == next) return Descriptor::None;
  ByteView zip = r.zip;
  auto matches = [&](Descriptor d) {
    bool withSignature = d == Descriptor::Signed || d == Descriptor::Zip64Signed;
    bool wide = d == Descriptor::Zip64Signed || d == Descriptor::Zip64Unsigned;
    std::size_t p = at + (withSignature ? 4 : 0), width = wide ? 8 : 4;
    // The whole candidate must lie inside the input, and a signed form must start with the
    // signature.
    if (!HasRange(zip, at, DescriptorLength(d)) || (withSignature && GetU32(zip, at) != ZIP_DESCRIPTOR_SIG))
      return false;
    auto size = [&](std::size_t q) { return wide ? GetU64(zip, q) : GetU32(zip, q); };
    // The CRC is always 4 bytes; the two sizes follow it, each 4 or 8 bytes wide.
    return GetU32(zip, p) == e.crc && size(p + 4) == e.compressedSize && size(p + 4 + width) == e.uncompressedSize;
  };
  const Descriptor plain[] = {Descriptor::Signed, Descriptor::Unsigned, Descriptor::Zip64Signed,
                              Descriptor::Zip64Unsigned};
  const Descriptor wide[] = {Descriptor::Zip64Signed, Descriptor::Zip64Unsigned, Descriptor::Signed,
                             Descriptor::Unsigned};
  // The first form whose CRC and sizes match wins; failing all four is fatal.
  for (Descriptor d : zip64First ? wide : plain)
    if (matches(d)) return d;
  r.Fail(e, "the data descriptor does not match the central directory");
}

// next is where the following record starts, the local header of the next
// entry in the file or the central directory.
void ReadLocalHeader(const Reader& r, ZipEntry& e, std::size_t limit, std::size_t next) {
  ByteView zip = r.zip;
  // Already shifted by ReadZip, so it is a position in the input.
  std::size_t at = e.localOffset;
  if (at + LOCAL_HEADER_SIZE > limit || !HasSignature(zip, at, ZIP_LOCAL_SIG))
    r.Fail(e, "no local header at offset " + std::to_string(at));
  std::size_t nameLength = GetU16(zip, at + LOCAL_NAME_LENGTH);
  ByteRange extra = ExtraOf(zip, at, LOCAL_HEADER_SIZE, LOCAL_NAME_LENGTH, LOCAL_EXTRA_LENGTH);
  e.dataOffset = extra.at + extra.length;
  // Here limit is the central directory's start.
  if (e.dataOffset > limit) r.Fail(e, "local header runs into the central directory");
  if (nameLength != e.name.size() || std::memcmp(&zip[at + LOCAL_HEADER_SIZE], e.name.data(), nameLength) != 0)
    r.Fail(e, "local header and central directory disagree on the name");
  std::uint16_t flags = GetU16(zip, at + LOCAL_FLAGS);
  if (GetU16(zip, at + LOCAL_METHOD) != e.method)
    r.Fail(e, "local header and central directory disagree on the compression method");
  // The XOR isolates the encryption bit, so only a difference there is refused.
  if ((flags ^ e.flags) & FLAG_ENCRYPTED) r.Fail(e, "local header and central directory disagree on encryption");
  // strength is nonzero only for entries that CheckEntryKind accepted as AES.
  if (e.aes.strength) {
    // The extractor reads the local header's field.
    AesField local;
    if (!FindAesField(zip, extra, local) || local.version != e.aes.version || local.strength != e.aes.strength ||
        local.method != e.aes.method)
      r.Fail(e, "local header and central directory disagree on the AES extra field");
    // The stored data must at least hold the AES header and the authentication code, even for an
    // empty file.
    if (e.compressedSize < AesHeaderSize(e.aes.strength) + AES_CODE_SIZE)
      r.Fail(e, "too short for the salt, password verifier and authentication code of AES");
  }
  // With bit 3 the local header's CRC and sizes may be anything (zip -P
  // writing to a pipe leaves the time for the password check in the CRC):
  // the central directory has them, as unzip takes them.
  bool deferred = flags & FLAG_DESCRIPTOR;
  std::uint32_t uncompressed = GetU32(zip, at + LOCAL_UNCOMPRESSED), compressed = GetU32(zip, at + LOCAL_COMPRESSED);
  // With bit 3 nothing is marked, so the header need not hold a ZIP64 field; one that is there
  // still picks the 8-byte descriptor first.
  Zip64Number numbers[] = {
      {"uncompressed size", uncompressed, 8, !deferred && uncompressed == ZIP64_SENTINEL32},
      {"compressed size", compressed, 8, !deferred && compressed == ZIP64_SENTINEL32},
  };
  bool zip64Extra = ReadZip64Numbers(r, e, extra, numbers, 2, "local header");
  // A sentinel counts as ZIP64 even when bit 3 makes it meaningless.
  e.zip64 = e.zip64 || uncompressed == ZIP64_SENTINEL32 || compressed == ZIP64_SENTINEL32;
  if (!deferred) {
    CheckLocalField(r, e, GetU32(zip, at + LOCAL_CRC), e.crc, "CRC-32");
    CheckLocalField(r, e, numbers[1].value, e.compressedSize, "compressed size");
    CheckLocalField(r, e, numbers[0].value, e.uncompressedSize, "uncompressed size");
  }
  // The local header's bit 3 is what the extractor acts on.
  e.flags = static_cast<std::uint16_t>((e.flags & ~FLAG_DESCRIPTOR) | (flags & FLAG_DESCRIPTOR));
  // Sizes come from the central header.
  std::size_t dataEnd = e.dataOffset + e.compressedSize;
  if (dataEnd > limit) r.Fail(e, "the data runs into the central directory");
  e.descriptor = deferred ? ReadDescriptor(r, e, dataEnd, next, zip64Extra) : Descriptor::None;
}

// The first byte after the entry: its header start is not needed, as data and descriptor end it.
std::size_t RecordEnd(const ZipEntry& e) { return e.dataOffset + e.compressedSize + DescriptorLength(e.descriptor); }

// Takes entries by value, so sorting leaves the caller's central directory order alone.
void CheckNoOverlap(const Reader& r, std::vector<ZipEntry> entries, std::size_t centralStart) {
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.localOffset < b.localOffset; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t next = i + 1 < entries.size() ? entries[i + 1].localOffset : centralStart;
    // Two entries at the same local offset also fail here, since the first one's end lies past the
    // second's start.
    if (RecordEnd(entries[i]) > next)
      r.Fail(entries[i], i + 1 < entries.size() ? "overlaps entry \"" + entries[i + 1].name + "\""
                                                : std::string("the data runs into the central directory"));
  }
}

std::uint64_t UnpackedBytes(const ZipArchive& a) {
  std::uint64_t total = 0;
  for (const ZipEntry& e : a.entries) total += e.uncompressedSize;
  return total;
}

}  // namespace

ZipArchive ReadZip(ByteView zip, const std::string& label) {
  Reader r{zip, label};
  ZipArchive a{};
  a.endOffset = FindEndRecord(r);
  // Covers the record and its comment, which is what the caller needs when copying the end.
  a.endSize = END_RECORD_SIZE + GetU16(zip, a.endOffset + END_COMMENT_LENGTH);
  EndNumbers end = ReadEndNumbers(zip, a.endOffset, label);
  a.zip64 = end.zip64;
  a.zip64End = end.zip64;
  if (end.thisDisk != 0 || end.centralDisk != 0 || end.entriesOnDisk != end.entriesTotal)
    r.Fail("archives split over several files are not supported");
  // This check comes first so that the subtraction below cannot wrap.
  if (end.centralSize > end.directoryEnd) r.Fail("central directory damaged (larger than the archive)");
  a.centralSize = static_cast<std::size_t>(end.centralSize);
  // Offsets count from the first byte of the archive proper; data in front of
  // it (a previous stub, say) moves them all by the same amount.
  a.centralStart = end.directoryEnd - a.centralSize;
  // Also keeps the shift from wrapping. For example, a 1000-byte stub in front: the recorded
  // offset 5000 against an actual start of 6000 gives a shift of 1000 for every local offset.
  if (end.centralOffset > a.centralStart) r.Fail("central directory damaged (it starts before its recorded place)");
  std::size_t shift = a.centralStart - static_cast<std::size_t>(end.centralOffset);
  std::size_t at = a.centralStart;
  // Each header must start where the previous one ended; ReadCentralHeader refuses one that runs
  // past directoryEnd.
  for (std::size_t i = 0; i < end.entriesTotal; ++i) {
    ZipEntry e = ReadCentralHeader(r, at, end.directoryEnd);
    at += e.centralSize;
    e.localOffset += shift;
    CheckEntryKind(r, e);
    a.entries.push_back(e);
  }
  if (a.entries.empty()) r.Fail("the archive holds no entries");
  // Leftover bytes in the directory are refused rather than ignored.
  if (at != end.directoryEnd)
    r.Fail("the central directory holds more than its " + std::to_string(end.entriesTotal) + " file headers");
  // Sorted record starts, including the directory, let each entry find where the next record
  // begins.
  std::vector<std::size_t> starts{a.centralStart};
  for (const ZipEntry& e : a.entries) starts.push_back(e.localOffset);
  std::sort(starts.begin(), starts.end());
  for (ZipEntry& e : a.entries) {
    auto after = std::upper_bound(starts.begin(), starts.end(), e.localOffset);
    // upper_bound skips equal offsets. For example, starts 0, 120, 300 and a directory at 900 give
    // next 300 for the entry at 120. A start past the directory is capped there.
    std::size_t next = after == starts.end() ? a.centralStart : std::min(*after, a.centralStart);
    ReadLocalHeader(r, e, a.centralStart, next);
    // The archive counts as ZIP64 if any entry or the end records use it.
    a.zip64 = a.zip64 || e.zip64;
  }
  CheckNoOverlap(r, a.entries, a.centralStart);
  return a;
}

std::size_t EncryptionOverhead(const ZipEntry& e) {
  // For AES: the salt, the password verifier and the authentication code.
  if (e.aes.strength) return AesHeaderSize(e.aes.strength) + AES_CODE_SIZE;
  return (e.flags & FLAG_ENCRYPTED) ? ENCRYPTION_HEADER_SIZE : 0;
}

bool UsesTraditionalEncryption(const ZipEntry& e) {
  // Bit 0 without strong encryption or AES: the traditional encryption header comes before the
  // data.
  return (e.flags & FLAG_ENCRYPTED) && !(e.flags & FLAG_STRONG_ENCRYPTION) && e.method != METHOD_AES;
}

std::uint64_t TotalUncompressedSize(const ZipArchive& a) { return UnpackedBytes(a); }
