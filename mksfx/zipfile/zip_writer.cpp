#include "zipfile/zip_writer.h"

#include <algorithm>


namespace {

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

std::uint32_t Offset32(std::size_t offset) {
  if (offset > UINT32_MAX) throw BuildError("the archive would be larger than 4 GiB");
  return static_cast<std::uint32_t>(offset);
}

// Version needed, flags, method, time, date, CRC and sizes: the run that both
// headers share.
void PutCommonFields(Bytes& b, const ZipEntryFields& e) {
  Put16(b, e.versionNeeded);
  Put16(b, e.flags);
  Put16(b, e.method);
  Put16(b, e.time);
  Put16(b, e.date);
  Put32(b, e.crc);
  Put32(b, e.compressedSize);
  Put32(b, e.uncompressedSize);
}

std::uint32_t Crc32Of(const std::string& s) {
  return Crc32(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace

void AppendZipEntry(ZipWriter& zip, const ZipEntryFields& e, const std::uint8_t* data) {
  std::uint32_t localOffset = Offset32(zip.bytes.size());
  Bytes& l = zip.bytes;
  Put32(l, ZIP_LOCAL_SIG);
  PutCommonFields(l, e);
  Put16(l, Length16(e.name.size(), "a name"));
  Put16(l, Length16(e.localExtra.size(), "an extra field"));
  PutText(l, e.name);
  Append(l, e.localExtra);
  l.insert(l.end(), data, data + e.compressedSize);
  if (e.flags & FLAG_DESCRIPTOR) {
    Put32(l, ZIP_DESCRIPTOR_SIG);
    Put32(l, e.crc);
    Put32(l, e.compressedSize);
    Put32(l, e.uncompressedSize);
  }
  Bytes& c = zip.central;
  Put32(c, ZIP_CENTRAL_SIG);
  Put16(c, e.versionMadeBy);
  PutCommonFields(c, e);
  Put16(c, Length16(e.name.size(), "a name"));
  Put16(c, Length16(e.centralExtra.size(), "an extra field"));
  Put16(c, Length16(e.comment.size(), "an entry comment"));
  Put16(c, 0);  // disk number start
  Put16(c, e.internalAttributes);
  Put32(c, e.externalAttributes);
  Put32(c, localOffset);
  PutText(c, e.name);
  Append(c, e.centralExtra);
  Append(c, e.comment);
  ++zip.count;
}

Bytes FinishZip(ZipWriter& zip, const Bytes& comment) {
  if (zip.count > ZIP_MAX_ENTRIES)
    throw BuildError(std::to_string(zip.count) + " entries; the extractor takes at most " +
                     std::to_string(ZIP_MAX_ENTRIES));
  Bytes out = std::move(zip.bytes);
  std::uint32_t centralOffset = Offset32(out.size());
  Append(out, zip.central);
  std::uint32_t centralSize = Offset32(zip.central.size());
  Put32(out, ZIP_END_SIG);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(zip.count));
  Put16(out, static_cast<std::uint32_t>(zip.count));
  Put32(out, centralSize);
  Put32(out, centralOffset);
  Put16(out, Length16(comment.size(), "the archive comment"));
  Append(out, comment);
  Offset32(out.size());
  zip = ZipWriter{};
  return out;
}

Bytes UnicodePathExtra(const std::string& storedName, const std::string& utf8Name) {
  Bytes field;
  Put16(field, EXTRA_UNICODE_PATH);
  Put16(field, Length16(1 + 4 + utf8Name.size(), "a name"));
  field.push_back(UNICODE_PATH_VERSION);
  Put32(field, Crc32Of(storedName));
  PutText(field, utf8Name);
  return field;
}

Bytes WithoutExtraField(const Bytes& extra, std::uint16_t id) {
  Bytes kept;
  for (std::size_t at = 0; at + EXTRA_HEADER_SIZE <= extra.size();) {
    std::size_t end = std::min(extra.size(), at + EXTRA_HEADER_SIZE + GetU16(extra, at + 2));
    if (GetU16(extra, at) != id) kept.insert(kept.end(), extra.begin() + at, extra.begin() + end);
    at = end;
  }
  return kept;
}

bool FindUnicodePath(const Bytes& extra, const std::string& storedName, std::string& utf8Name) {
  for (std::size_t at = 0; at + EXTRA_HEADER_SIZE <= extra.size();) {
    std::size_t length = GetU16(extra, at + 2), data = at + EXTRA_HEADER_SIZE;
    if (data + length > extra.size()) return false;
    if (GetU16(extra, at) == EXTRA_UNICODE_PATH && length >= 5 && extra[data] == UNICODE_PATH_VERSION &&
        GetU32(extra, data + 1) == Crc32Of(storedName)) {
      utf8Name.assign(extra.begin() + data + 5, extra.begin() + data + length);
      return true;
    }
    at = data + length;
  }
  return false;
}
