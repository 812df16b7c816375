#include "zipfile/zip_reader.h"

#include <algorithm>
#include <cstring>

#include "zipfile/zip_format.h"

namespace {

struct Reader {
  const Bytes& zip;
  const std::string& label;

  [[noreturn]] void Fail(const std::string& why) const { throw BuildError(label + ": " + why); }
  [[noreturn]] void Fail(const ZipEntry& e, const std::string& why) const {
    Fail("entry \"" + e.name + "\": " + why);
  }
};

bool HasSignature(const Bytes& b, std::size_t at, std::uint32_t sig) {
  return HasRange(b, at, 4) && GetU32(b, at) == sig;
}

// The last end record whose comment fits in the file; one that ends the file
// exactly is preferred, so a comment holding "PK\5\6" does not mislead.
std::size_t FindEndRecord(const Reader& r) {
  const Bytes& zip = r.zip;
  if (zip.size() < END_RECORD_SIZE) r.Fail("not a ZIP archive (no end of central directory record)");
  std::size_t lowest = zip.size() > END_SEARCH_SPAN ? zip.size() - END_SEARCH_SPAN : 0;
  std::size_t fitting = SIZE_MAX;
  for (std::size_t at = zip.size() - END_RECORD_SIZE + 1; at-- > lowest;) {
    if (!HasSignature(zip, at, ZIP_END_SIG)) continue;
    std::size_t end = at + END_RECORD_SIZE + GetU16(zip, at + END_COMMENT_LENGTH);
    if (end == zip.size()) return at;
    if (end < zip.size() && fitting == SIZE_MAX) fitting = at;
  }
  if (fitting == SIZE_MAX) r.Fail("not a ZIP archive (no end of central directory record)");
  return fitting;
}

void CheckEndRecord(const Reader& r, std::size_t end) {
  const Bytes& zip = r.zip;
  if (end >= ZIP64_LOCATOR_SIZE && HasSignature(zip, end - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIG))
    r.Fail("ZIP64 end records are not supported");
  if (GetU16(zip, end + END_THIS_DISK) != 0 || GetU16(zip, end + END_CENTRAL_DISK) != 0 ||
      GetU16(zip, end + END_ENTRIES_ON_DISK) != GetU16(zip, end + END_ENTRIES_TOTAL))
    r.Fail("archives split over several files are not supported");
  if (GetU16(zip, end + END_ENTRIES_TOTAL) == ZIP64_SENTINEL16 ||
      GetU32(zip, end + END_CENTRAL_SIZE) == ZIP64_SENTINEL32 ||
      GetU32(zip, end + END_CENTRAL_OFFSET) == ZIP64_SENTINEL32)
    r.Fail("ZIP64 archives are not supported (the end record holds ZIP64 markers)");
}

bool HasZip64Extra(const Bytes& zip, std::size_t at, std::size_t length) {
  for (std::size_t p = at; p + 4 <= at + length;) {
    if (GetU16(zip, p) == EXTRA_ZIP64) return true;
    p += 4 + GetU16(zip, p + 2);
  }
  return false;
}

ZipEntry ReadCentralHeader(const Reader& r, std::size_t at, std::size_t limit) {
  const Bytes& zip = r.zip;
  if (at + CENTRAL_HEADER_SIZE > limit || !HasSignature(zip, at, ZIP_CENTRAL_SIG))
    r.Fail("central directory damaged at offset " + std::to_string(at));
  ZipEntry e{};
  e.centralOffset = at;
  e.flags = GetU16(zip, at + CENTRAL_FLAGS);
  e.method = GetU16(zip, at + CENTRAL_METHOD);
  e.crc = GetU32(zip, at + CENTRAL_CRC);
  e.compressedSize = GetU32(zip, at + CENTRAL_COMPRESSED);
  e.uncompressedSize = GetU32(zip, at + CENTRAL_UNCOMPRESSED);
  std::size_t nameLength = GetU16(zip, at + CENTRAL_NAME_LENGTH);
  std::size_t extraLength = GetU16(zip, at + CENTRAL_EXTRA_LENGTH);
  e.centralSize = CENTRAL_HEADER_SIZE + nameLength + extraLength + GetU16(zip, at + CENTRAL_COMMENT_LENGTH);
  if (at + e.centralSize > limit) r.Fail("central directory damaged at offset " + std::to_string(at));
  e.name.assign(reinterpret_cast<const char*>(&zip[at + CENTRAL_HEADER_SIZE]), nameLength);
  e.localOffset = GetU32(zip, at + CENTRAL_LOCAL_OFFSET);
  if (GetU16(zip, at + CENTRAL_DISK_START) != 0) r.Fail("archives split over several files are not supported");
  if (e.compressedSize == ZIP64_SENTINEL32 || e.uncompressedSize == ZIP64_SENTINEL32 ||
      e.localOffset == ZIP64_SENTINEL32 || HasZip64Extra(zip, at + CENTRAL_HEADER_SIZE + nameLength, extraLength))
    r.Fail(e, "ZIP64 records are not supported");
  return e;
}

void CheckEntryKind(const Reader& r, const ZipEntry& e) {
  if (e.flags & (FLAG_STRONG_ENCRYPTION | FLAG_MASKED_HEADERS))
    r.Fail(e, "strong encryption is not supported (only traditional PKWARE encryption)");
  if (e.method == METHOD_AES) r.Fail(e, "AES encryption is not supported (only traditional PKWARE encryption)");
  if (e.method != METHOD_STORED && e.method != METHOD_DEFLATED)
    r.Fail(e, "compression method " + std::to_string(e.method) + " is not supported (only 0, stored, and 8, deflated)");
  if (e.name.empty()) r.Fail(e, "the name is empty");
  char last = e.name.back();
  if ((last == '/' || last == '\\') && e.uncompressedSize != 0) r.Fail(e, FOLDER_WITH_DATA);
}

// A field the local header carries must agree with the central directory;
// with bit 3 set a zero means "in the data descriptor".
void CheckLocalField(const Reader& r, const ZipEntry& e, bool deferred, std::uint32_t local,
                     std::uint32_t central, const char* what) {
  if (deferred && local == 0) return;
  if (local != central) r.Fail(e, std::string("local header and central directory disagree on the ") + what);
}

Descriptor ReadDescriptor(const Reader& r, const ZipEntry& e, std::size_t at) {
  const Bytes& zip = r.zip;
  auto matches = [&](std::size_t p) {
    return HasRange(zip, p, UNSIGNED_DESCRIPTOR_SIZE) && GetU32(zip, p) == e.crc &&
           GetU32(zip, p + 4) == e.compressedSize && GetU32(zip, p + 8) == e.uncompressedSize;
  };
  if (HasSignature(zip, at, ZIP_DESCRIPTOR_SIG) && matches(at + 4)) return Descriptor::Signed;
  if (matches(at)) return Descriptor::Unsigned;
  bool zip64 = HasRange(zip, at, 24) && GetU32(zip, at) == ZIP_DESCRIPTOR_SIG && GetU32(zip, at + 4) == e.crc &&
               GetU32(zip, at + 8) == e.compressedSize && GetU32(zip, at + 12) == 0 &&
               GetU32(zip, at + 16) == e.uncompressedSize && GetU32(zip, at + 20) == 0;
  if (zip64) r.Fail(e, "ZIP64 records are not supported (ZIP64 data descriptor)");
  r.Fail(e, "the data descriptor does not match the central directory");
}

void ReadLocalHeader(const Reader& r, ZipEntry& e, std::size_t limit) {
  const Bytes& zip = r.zip;
  std::size_t at = e.localOffset;
  if (at + LOCAL_HEADER_SIZE > limit || !HasSignature(zip, at, ZIP_LOCAL_SIG))
    r.Fail(e, "no local header at offset " + std::to_string(at));
  std::size_t nameLength = GetU16(zip, at + LOCAL_NAME_LENGTH);
  std::size_t extraLength = GetU16(zip, at + LOCAL_EXTRA_LENGTH);
  e.dataOffset = at + LOCAL_HEADER_SIZE + nameLength + extraLength;
  if (e.dataOffset > limit) r.Fail(e, "local header runs into the central directory");
  if (nameLength != e.name.size() || std::memcmp(&zip[at + LOCAL_HEADER_SIZE], e.name.data(), nameLength) != 0)
    r.Fail(e, "local header and central directory disagree on the name");
  std::uint16_t flags = GetU16(zip, at + LOCAL_FLAGS);
  if (GetU16(zip, at + LOCAL_METHOD) != e.method)
    r.Fail(e, "local header and central directory disagree on the compression method");
  if ((flags ^ e.flags) & FLAG_ENCRYPTED) r.Fail(e, "local header and central directory disagree on encryption");
  std::uint32_t compressed = GetU32(zip, at + LOCAL_COMPRESSED), uncompressed = GetU32(zip, at + LOCAL_UNCOMPRESSED);
  if (compressed == ZIP64_SENTINEL32 || uncompressed == ZIP64_SENTINEL32 ||
      HasZip64Extra(zip, at + LOCAL_HEADER_SIZE + nameLength, extraLength))
    r.Fail(e, "ZIP64 records are not supported");
  bool deferred = flags & FLAG_DESCRIPTOR;
  CheckLocalField(r, e, deferred, GetU32(zip, at + LOCAL_CRC), e.crc, "CRC-32");
  CheckLocalField(r, e, deferred, compressed, e.compressedSize, "compressed size");
  CheckLocalField(r, e, deferred, uncompressed, e.uncompressedSize, "uncompressed size");
  // The local header's bit 3 is what the extractor acts on.
  e.flags = static_cast<std::uint16_t>((e.flags & ~FLAG_DESCRIPTOR) | (flags & FLAG_DESCRIPTOR));
  std::size_t dataEnd = e.dataOffset + e.compressedSize;
  if (dataEnd > limit) r.Fail(e, "the data runs into the central directory");
  e.descriptor = deferred ? ReadDescriptor(r, e, dataEnd) : Descriptor::None;
}

std::size_t RecordEnd(const ZipEntry& e) {
  std::size_t end = e.dataOffset + e.compressedSize;
  if (e.descriptor == Descriptor::Signed) end += DESCRIPTOR_SIZE;
  if (e.descriptor == Descriptor::Unsigned) end += UNSIGNED_DESCRIPTOR_SIZE;
  return end;
}

void CheckNoOverlap(const Reader& r, std::vector<ZipEntry> entries, std::size_t centralStart) {
  std::sort(entries.begin(), entries.end(),
            [](const ZipEntry& a, const ZipEntry& b) { return a.localOffset < b.localOffset; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t next = i + 1 < entries.size() ? entries[i + 1].localOffset : centralStart;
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

ZipArchive ReadZip(const Bytes& zip, const std::string& label) {
  Reader r{zip, label};
  ZipArchive a{};
  a.endOffset = FindEndRecord(r);
  CheckEndRecord(r, a.endOffset);
  a.endSize = END_RECORD_SIZE + GetU16(zip, a.endOffset + END_COMMENT_LENGTH);
  a.centralSize = GetU32(zip, a.endOffset + END_CENTRAL_SIZE);
  if (a.centralSize > a.endOffset) r.Fail("central directory damaged (larger than the archive)");
  // Offsets count from the first byte of the archive proper; data in front of
  // it (a previous stub, say) moves them all by the same amount.
  a.centralStart = a.endOffset - a.centralSize;
  std::uint32_t declaredStart = GetU32(zip, a.endOffset + END_CENTRAL_OFFSET);
  if (declaredStart > a.centralStart) r.Fail("central directory damaged (it starts before its recorded place)");
  std::size_t shift = a.centralStart - declaredStart;
  std::size_t count = GetU16(zip, a.endOffset + END_ENTRIES_TOTAL);
  std::size_t at = a.centralStart;
  for (std::size_t i = 0; i < count; ++i) {
    ZipEntry e = ReadCentralHeader(r, at, a.endOffset);
    at += e.centralSize;
    e.localOffset += shift;
    CheckEntryKind(r, e);
    ReadLocalHeader(r, e, a.centralStart);
    a.entries.push_back(e);
  }
  if (count == 0) r.Fail("the archive holds no entries");
  if (at != a.endOffset) r.Fail("the central directory holds more than its " + std::to_string(count) + " file headers");
  CheckNoOverlap(r, a.entries, a.centralStart);
  // The extractor counts its progress in 32 bits.
  if (UnpackedBytes(a) > UINT32_MAX) r.Fail("the entries add up to more than 4 GiB unpacked");
  return a;
}

bool UsesTraditionalEncryption(const ZipEntry& e) {
  return (e.flags & FLAG_ENCRYPTED) && !(e.flags & FLAG_STRONG_ENCRYPTION) && e.method != METHOD_AES;
}

std::uint32_t TotalUncompressedSize(const ZipArchive& a) { return static_cast<std::uint32_t>(UnpackedBytes(a)); }
