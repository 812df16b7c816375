/*
 * Builds ZIP records in little-endian order. Each entry's local header, data and optional
 * descriptor go either into ZipWriter.bytes or straight to an ArchiveOutput. Its central header is
 * appended to ZipWriter.central and counted. After the last entry, DirectoryAndEnd or FinishZip
 * adds the directory, a ZIP64 end record and locator when needed, and the end record. A value that
 * a 4-byte field cannot hold is marked there and carried in a ZIP64 extra field placed first among
 * the extras.
 */
#include "zipfile/zip_writer.h"

#include <algorithm>

#include "zipfile/code_page.h"

namespace {

// A Unicode path field starts with this version byte; every extra field starts with a 2-byte id
// and a 2-byte length.
enum : std::uint32_t { UNICODE_PATH_VERSION = 1, EXTRA_HEADER_SIZE = 4 };

void Put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutText(Bytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

std::uint16_t Length16(std::size_t length, const char* what) {
  if (length > 0xFFFF) throw BuildError(std::string(what) + " longer than 65535 bytes");
  return static_cast<std::uint16_t>(length);
}

void Put64(Bytes& b, std::uint64_t v) {
  Put32(b, static_cast<std::uint32_t>(v));
  Put32(b, static_cast<std::uint32_t>(v >> 32));
}

bool NeedsZip64(std::uint64_t value) { return value > ZIP_LARGEST_PLAIN; }

// The value a plain field holds: itself, or the ZIP64 mark.
std::uint32_t Plain32(std::uint64_t value) {
  return NeedsZip64(value) ? ZIP64_SENTINEL32 : static_cast<std::uint32_t>(value);
}

// The ZIP64 extra field of the marked values, in the order given, or of all
// of them; empty when none is marked.
Bytes Zip64Extra(std::initializer_list<std::uint64_t> values, bool all = false) {
  Bytes data;
  for (std::uint64_t v : values)
    if (all || NeedsZip64(v)) Put64(data, v);
  if (data.empty()) return data;
  Bytes field;
  Put16(field, EXTRA_ZIP64);
  Put16(field, static_cast<std::uint32_t>(data.size()));
  Append(field, data);
  return field;
}

// Version needed, flags, method, time, date, CRC and sizes: the run that both
// headers share; with markSizes both sizes are marked, whatever they are.
void PutCommonFields(Bytes& b, const ZipEntryFields& e, bool zip64, bool markSizes = false) {
  // A header carrying ZIP64 values needs at least VERSION_ZIP64; a higher stored need is kept.
  Put16(b, zip64 ? std::max<std::uint16_t>(e.versionNeeded, VERSION_ZIP64) : e.versionNeeded);
  Put16(b, e.flags);
  Put16(b, e.method);
  Put16(b, e.time);
  Put16(b, e.date);
  Put32(b, e.crc);
  // Without markSizes, only values that also go into the ZIP64 extra field are marked, so the
  // fixed fields and the extra field stay in step.
  Put32(b, markSizes ? ZIP64_SENTINEL32 : Plain32(e.compressedSize));
  Put32(b, markSizes ? ZIP64_SENTINEL32 : Plain32(e.uncompressedSize));
}

// The CRC of the stored name's bytes, which a Unicode path field must carry to apply.
std::uint32_t Crc32Of(const std::string& s) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

Bytes LocalHeader(const ZipEntryFields& e, bool wideSizes) {
  Bytes localExtra = Zip64Extra({e.uncompressedSize, e.compressedSize}, wideSizes);
  // With wideSizes the field always exists, so the version is raised and both sizes are marked.
  bool wide = !localExtra.empty();
  Append(localExtra, e.localExtra);
  Bytes l;
  Put32(l, ZIP_LOCAL_SIG);
  PutCommonFields(l, e, wide, wideSizes);
  Put16(l, Length16(e.name.size(), "a name"));
  Put16(l, Length16(localExtra.size(), "an extra field"));
  PutText(l, e.name);
  Append(l, localExtra);
  return l;
}

void AddCentralHeader(ZipWriter& zip, const ZipEntryFields& e, std::uint64_t localOffset) {
  Bytes centralExtra = Zip64Extra({e.uncompressedSize, e.compressedSize, localOffset});
  bool centralWide = !centralExtra.empty();
  Append(centralExtra, e.centralExtra);
  Bytes& c = zip.central;
  Put32(c, ZIP_CENTRAL_SIG);
  // The host in the high byte, the ZIP version the records need in the low one.
  std::uint32_t madeBy = e.versionMadeBy;
  // Only the version byte is raised: for example, MADE_BY_FAT, which is 20, becomes 45 and keeps
  // host byte 0.
  if (centralWide) madeBy = (madeBy & 0xFF00) | std::max<std::uint32_t>(madeBy & 0xFF, VERSION_ZIP64);
  Put16(c, madeBy);
  PutCommonFields(c, e, centralWide);
  Put16(c, Length16(e.name.size(), "a name"));
  Put16(c, Length16(centralExtra.size(), "an extra field"));
  Put16(c, Length16(e.comment.size(), "an entry comment"));
  Put16(c, 0);  // disk number start
  Put16(c, e.internalAttributes);
  Put32(c, e.externalAttributes);
  Put32(c, Plain32(localOffset));
  PutText(c, e.name);
  Append(c, centralExtra);
  Append(c, e.comment);
  ++zip.count;
}

Bytes DataDescriptor(const ZipEntryFields& e, bool wideSizes) {
  Bytes d;
  Put32(d, ZIP_DESCRIPTOR_SIG);
  Put32(d, e.crc);
  // 16 bytes in all, or 24 with 8-byte sizes.
  if (wideSizes) {
    Put64(d, e.compressedSize);
    Put64(d, e.uncompressedSize);
  } else {
    Put32(d, static_cast<std::uint32_t>(e.compressedSize));
    Put32(d, static_cast<std::uint32_t>(e.uncompressedSize));
  }
  return d;
}

namespace {

// The data descriptor after an entry's data with bit 3, with 8-byte sizes
// when the local header has a ZIP64 extra field; nothing without.
Bytes DescriptorOf(const ZipEntryFields& e) {
  if (!(e.flags & FLAG_DESCRIPTOR)) return {};
  // The same test that makes LocalHeader(e) add a ZIP64 extra field, so the descriptor's width
  // follows the header's.
  return DataDescriptor(e, NeedsZip64(e.uncompressedSize) || NeedsZip64(e.compressedSize));
}

}  // namespace

void AppendZipEntry(ZipWriter& zip, const ZipEntryFields& e, const std::uint8_t* data) {
  // Taken before the header is appended: this is the local header's own offset.
  std::uint64_t localOffset = zip.bytes.size();
  Bytes& l = zip.bytes;
  Append(l, LocalHeader(e));
  l.insert(l.end(), data, data + e.compressedSize);
  Append(l, DescriptorOf(e));
  AddCentralHeader(zip, e, localOffset);
}

void WriteZipEntry(ArchiveOutput& out, ZipWriter& zip, const ZipEntryFields& e, ByteView data) {
  std::uint64_t localOffset = out.Position();
  out.Write(LocalHeader(e));
  out.Write(data);
  out.Write(DescriptorOf(e));
  AddCentralHeader(zip, e, localOffset);
}

Bytes DirectoryAndEnd(const ZipWriter& zip, std::uint64_t centralOffset, const Bytes& comment,
                      std::uint64_t& endOffset) {
  Bytes out = zip.central;
  std::uint64_t centralSize = zip.central.size();
  bool manyEntries = zip.count > ZIP_MAX_ENTRIES;
  // Any one of the three values not fitting the end record brings in the ZIP64 end record and
  // locator, placed right after the directory.
  if (manyEntries || NeedsZip64(centralSize) || NeedsZip64(centralOffset)) {
    std::uint64_t record = centralOffset + out.size();
    Put32(out, ZIP64_END_SIG);
    Put64(out, ZIP64_END_FIXED_LENGTH);
    Put16(out, VERSION_ZIP64);  // made by
    Put16(out, VERSION_ZIP64);  // needed
    Put32(out, 0);              // this disk
    Put32(out, 0);              // the directory's disk
    Put64(out, zip.count);
    Put64(out, zip.count);
    Put64(out, centralSize);
    Put64(out, centralOffset);
    // The locator gives directory disk 0, the ZIP64 end record's offset and one disk in all.
    Put32(out, ZIP64_LOCATOR_SIG);
    Put32(out, 0);
    Put64(out, record);
    Put32(out, 1);
  }
  endOffset = centralOffset + out.size();
  // A count above ZIP_MAX_ENTRIES is marked in both 16-bit fields; the ZIP64 record holds the real
  // count.
  std::uint32_t count16 = manyEntries ? ZIP64_SENTINEL16 : static_cast<std::uint32_t>(zip.count);
  Put32(out, ZIP_END_SIG);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count16);
  Put16(out, count16);
  Put32(out, Plain32(centralSize));
  Put32(out, Plain32(centralOffset));
  Put16(out, Length16(comment.size(), "the archive comment"));
  Append(out, comment);
  return out;
}

Bytes FinishZip(ZipWriter& zip, const Bytes& comment) {
  // The directory is placed right after the local records, at the moved buffer's length.
  Bytes out = std::move(zip.bytes);
  std::uint64_t endOffset = 0;
  Append(out, DirectoryAndEnd(zip, out.size(), comment, endOffset));
  // Reset only after DirectoryAndEnd has read central and count; the writer then holds an empty
  // archive.
  zip = ZipWriter{};
  return out;
}

void SetStoredName(ZipEntryFields& e, const std::string& name) {
  e.name = name;
  // Cleared first, so a name set again as ASCII loses the flag.
  e.flags = static_cast<std::uint16_t>(e.flags & ~FLAG_UTF8_NAME);
  if (IsAscii(name)) return;
  e.flags |= FLAG_UTF8_NAME;
  if (e.versionMadeBy >> 8 == HOST_FAT) e.versionMadeBy = static_cast<std::uint16_t>(HOST_NTFS << 8 | (e.versionMadeBy & 0xFF));
}

Bytes WithoutExtraField(const Bytes& extra, std::uint16_t id) {
  Bytes kept;
  for (std::size_t at = 0; at + EXTRA_HEADER_SIZE <= extra.size();) {
    // A field whose length runs past the buffer is cut at the buffer's end; trailing bytes shorter
    // than a field header are dropped.
    std::size_t end = std::min(extra.size(), at + EXTRA_HEADER_SIZE + GetU16(extra, at + 2));
    if (GetU16(extra, at) != id) kept.insert(kept.end(), extra.begin() + at, extra.begin() + end);
    at = end;
  }
  return kept;
}

bool FindUnicodePath(const Bytes& extra, const std::string& storedName, std::string& utf8Name) {
  for (std::size_t at = 0; at + EXTRA_HEADER_SIZE <= extra.size();) {
    std::size_t length = GetU16(extra, at + 2), data = at + EXTRA_HEADER_SIZE;
    // A field that overruns the buffer ends the search with false.
    if (data + length > extra.size()) return false;
    // The field holds a version byte, a 4-byte CRC of storedName, then the UTF-8 name; for
    // example, a 9-byte field gives a 4-byte name.
    if (GetU16(extra, at) == EXTRA_UNICODE_PATH && length >= 5 && extra[data] == UNICODE_PATH_VERSION &&
        GetU32(extra, data + 1) == Crc32Of(storedName)) {
      utf8Name.assign(extra.begin() + data + 5, extra.begin() + data + length);
      return true;
    }
    at = data + length;
  }
  return false;
}
