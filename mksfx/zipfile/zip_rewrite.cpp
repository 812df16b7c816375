#include "zipfile/zip_rewrite.h"

#include <algorithm>
#include <numeric>

#include "zip/zip_layout.h"

namespace {

std::uint32_t FileOffset(std::size_t at) {
  if (at > UINT32_MAX) throw BuildError("the self-extractor would be larger than 4 GiB");
  return static_cast<std::uint32_t>(at);
}

void PutU64(Bytes& b, std::size_t at, std::uint64_t v) {
  PutU32(b, at, static_cast<std::uint32_t>(v));
  PutU32(b, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// An entry whose sizes need ZIP64 has them, as the writer puts them, in the
// ZIP64 extra field of its local header, which the fixed fields mark.
bool IsWide(const ZipEntry& e) {
  return e.compressedSize > ZIP_LARGEST_PLAIN || e.uncompressedSize > ZIP_LARGEST_PLAIN;
}

void AppendLocalRecord(Bytes& out, const Bytes& zip, const ZipEntry& e) {
  std::size_t header = out.size();
  AppendRange(out, zip, e.localOffset, e.dataOffset - e.localOffset);
  AppendRange(out, zip, e.dataOffset, e.compressedSize);
  if (!(e.flags & FLAG_DESCRIPTOR)) return;
  bool wide = IsWide(e);
  PutU32(out, header + LOCAL_CRC, e.crc);
  if (!wide) {
    PutU32(out, header + LOCAL_COMPRESSED, static_cast<std::uint32_t>(e.compressedSize));
    PutU32(out, header + LOCAL_UNCOMPRESSED, static_cast<std::uint32_t>(e.uncompressedSize));
  }
  std::size_t descriptor = out.size();
  out.resize(descriptor + (wide ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE));
  PutU32(out, descriptor, ZIP_DESCRIPTOR_SIG);
  PutU32(out, descriptor + 4, e.crc);
  if (wide) {
    PutU64(out, descriptor + 8, e.compressedSize);
    PutU64(out, descriptor + 16, e.uncompressedSize);
  } else {
    PutU32(out, descriptor + 8, static_cast<std::uint32_t>(e.compressedSize));
    PutU32(out, descriptor + 12, static_cast<std::uint32_t>(e.uncompressedSize));
  }
}

}  // namespace

RelocatedArchive RelocateArchive(const Bytes& zip, const ZipArchive& archive, Bytes& out) {
  RelocatedArchive r{};
  const std::vector<ZipEntry>& entries = archive.entries;
  out.reserve(out.size() + zip.size() + DESCRIPTOR_SIZE * entries.size());
  std::vector<std::size_t> fileOrder(entries.size());
  std::iota(fileOrder.begin(), fileOrder.end(), 0);
  std::sort(fileOrder.begin(), fileOrder.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].localOffset < entries[b].localOffset; });
  std::vector<std::uint32_t> newLocal(entries.size());
  for (std::size_t i : fileOrder) {
    newLocal[i] = FileOffset(out.size());
    r.localOffsets.push_back(newLocal[i]);
    AppendLocalRecord(out, zip, entries[i]);
  }
  std::uint32_t centralStart = FileOffset(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t header = out.size();
    r.centralOffsets.push_back(FileOffset(header));
    AppendRange(out, zip, entries[i].centralOffset, entries[i].centralSize);
    PutU32(out, header + CENTRAL_LOCAL_OFFSET, newLocal[i]);
  }
  if (archive.zip64End) {
    // The ZIP64 end record and its locator, which point at the directory and
    // at the record.
    std::size_t record = out.size(), from = archive.centralStart + archive.centralSize;
    AppendRange(out, zip, from, archive.endOffset - from);
    PutU64(out, record + ZIP64_END_CENTRAL_OFFSET, centralStart);
    PutU64(out, out.size() - ZIP64_LOCATOR_SIZE + LOCATOR_END_OFFSET, record);
    r.zip64EndOffset = FileOffset(record);
  }
  std::size_t end = out.size();
  r.endOffset = FileOffset(end);
  AppendRange(out, zip, archive.endOffset, archive.endSize);
  if (GetU32(out, end + END_CENTRAL_OFFSET) != ZIP64_SENTINEL32) PutU32(out, end + END_CENTRAL_OFFSET, centralStart);
  FileOffset(out.size());
  return r;
}
