/*
 * Copies a parsed archive into the output at the output's current position, moving every record so
 * that its offsets hold there. Local records go out in input file order, each header and its data
 * copied and any data descriptor rebuilt. The central directory, any ZIP64 end record with its
 * locator, and the end record are gathered in one buffer, their offset fields are patched, and the
 * buffer is written last. CopyFitsAt adds up the same lengths, so the archive can be refused
 * before anything is written.
 */
#include "zipfile/zip_rewrite.h"

#include <algorithm>
#include <numeric>

#include "zip/zip_layout.h"

namespace {

[[noreturn]] void RefuseLarger() { throw BuildError("the self-extractor would be larger than 4 GiB"); }

// Narrows an output offset to a 32-bit field, refusing any offset above UINT32_MAX.
std::uint32_t FileOffset(std::uint64_t at) {
  if (at > UINT32_MAX) RefuseLarger();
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

// The descriptor length that follows the data, used both here and by CopyFitsAt so the two agree:
// zero without bit 3, else the form with 8-byte sizes for a wide entry.
std::size_t DescriptorRoom(const ZipEntry& e) {
  if (!(e.flags & FLAG_DESCRIPTOR)) return 0;
  return IsWide(e) ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE;
}

void WriteLocalRecord(ArchiveOutput& out, ByteView zip, const ZipEntry& e) {
  Bytes header = Slice(zip, e.localOffset, e.dataOffset - e.localOffset);
  bool wide = IsWide(e);
  if (e.flags & FLAG_DESCRIPTOR) {
    // Bit 3 may leave the CRC and sizes zero in the copied header, so the parsed values are put
    // in; a wide entry's fixed size fields are left as they were.
    PutU32(header, LOCAL_CRC, e.crc);
    if (!wide) {
      PutU32(header, LOCAL_COMPRESSED, static_cast<std::uint32_t>(e.compressedSize));
      PutU32(header, LOCAL_UNCOMPRESSED, static_cast<std::uint32_t>(e.uncompressedSize));
    }
  }
  out.Write(header);
  if (!HasRange(zip, e.dataOffset, e.compressedSize))
    throw BuildError("unexpected end of data at offset " + std::to_string(e.dataOffset));
  out.Write(zip.Sub(e.dataOffset, static_cast<std::size_t>(e.compressedSize)));
  if (!(e.flags & FLAG_DESCRIPTOR)) return;
  Bytes descriptor(DescriptorRoom(e));
  PutU32(descriptor, 0, ZIP_DESCRIPTOR_SIG);
  PutU32(descriptor, 4, e.crc);
  if (wide) {
    PutU64(descriptor, 8, e.compressedSize);
    PutU64(descriptor, 16, e.uncompressedSize);
  } else {
    PutU32(descriptor, 8, static_cast<std::uint32_t>(e.compressedSize));
    PutU32(descriptor, 12, static_cast<std::uint32_t>(e.uncompressedSize));
  }
  out.Write(descriptor);
}

}  // namespace

bool CopyFitsAt(const ZipArchive& archive, std::uint64_t at) {
  std::uint64_t end = at;
  // Each local record is its header, its data and the descriptor room. For example, at 100 with
  // one entry that has a 40-byte header, 1000 bytes of data and no descriptor, plus a 100-byte
  // tail, end is 1240.
  for (const ZipEntry& e : archive.entries) end += (e.dataOffset - e.localOffset) + e.compressedSize + DescriptorRoom(e);
  end += archive.endOffset + archive.endSize - archive.centralStart;
  return end <= UINT32_MAX;
}

RelocatedArchive RelocateArchive(ByteView zip, const ZipArchive& archive, ArchiveOutput& out,
                                 const std::function<void(std::size_t)>& entryDone) {
  if (!CopyFitsAt(archive, out.Position())) RefuseLarger();
  RelocatedArchive r{};
  const std::vector<ZipEntry>& entries = archive.entries;
  std::vector<std::size_t> fileOrder(entries.size());
  std::iota(fileOrder.begin(), fileOrder.end(), 0);
  // Entries go out in the order they lie in the input, whatever order the central directory lists
  // them in.
  std::sort(fileOrder.begin(), fileOrder.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].localOffset < entries[b].localOffset; });
  // Indexed by entry, so the central loop below can look up each entry's new offset.
  std::vector<std::uint32_t> newLocal(entries.size());
  for (std::size_t k = 0; k < fileOrder.size(); ++k) {
    std::size_t i = fileOrder[k];
    newLocal[i] = FileOffset(out.Position());
    r.localOffsets.push_back(newLocal[i]);
    WriteLocalRecord(out, zip, entries[i]);
    if (entryDone) entryDone(k);
  }
  std::uint64_t centralStart = out.Position();
  Bytes tail;  // the central directory and the records after it
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::size_t header = tail.size();
    r.centralOffsets.push_back(centralStart + header);
    // Central headers keep the directory's own order; only their local-offset field changes.
    AppendRange(tail, zip, entries[i].centralOffset, entries[i].centralSize);
    PutU32(tail, header + CENTRAL_LOCAL_OFFSET, newLocal[i]);
  }
  if (archive.zip64End) {
    // The ZIP64 end record and its locator, which point at the directory and
    // at the record.
    std::size_t record = tail.size(), from = archive.centralStart + archive.centralSize;
    AppendRange(tail, zip, from, archive.endOffset - from);
    PutU64(tail, record + ZIP64_END_CENTRAL_OFFSET, centralStart);
    // The locator is taken as the last ZIP64_LOCATOR_SIZE bytes copied, the ones right before the
    // end record.
    PutU64(tail, tail.size() - ZIP64_LOCATOR_SIZE + LOCATOR_END_OFFSET, centralStart + record);
    r.zip64EndOffset = centralStart + record;
  }
  std::size_t end = tail.size();
  r.endOffset = centralStart + end;
  AppendRange(tail, zip, archive.endOffset, archive.endSize);
  // A marked field leaves the directory's offset to the ZIP64 end record, which is already
  // patched.
  if (GetU32(tail, end + END_CENTRAL_OFFSET) != ZIP64_SENTINEL32)
    PutU32(tail, end + END_CENTRAL_OFFSET, FileOffset(centralStart));
  // Called only for its check: the end of the end record must also lie within UINT32_MAX.
  FileOffset(centralStart + tail.size());
  out.Write(tail);
  return r;
}
