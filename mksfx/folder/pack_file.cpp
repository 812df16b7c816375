/*
 * Reads a folder's files for packing and turns each into stored or deflated data. LoadFile reads a
 * whole file after room free bytes and takes its CRC, LoadPiece reads one slice of a larger file,
 * and CopyFileData streams a file in 1 MiB blocks to a callback while summing its size and CRC.
 * FinishPacking and FinishPiece then choose between libdeflate's stream, the zopfli parts handed
 * in and the bytes as they are, keeping the smallest. A failed open or read throws BuildError
 * naming the file, with the system's text for errno.
 */
#include "folder/pack_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "zip/zip_layout.h"

namespace {

// 1 MiB: the block size for reads past the scanned size and for CopyFileData's copying.
enum : std::size_t { READ_CHUNK = 1 << 20 };

[[noreturn]] void FailReading(const std::string& shown) {
  throw BuildError("cannot read " + shown + ": " + std::strerror(errno));
}

// Reads up to length bytes to the end of b; how many came.
std::size_t ReadMore(std::ifstream& in, Bytes& b, std::size_t length, const std::string& shown) {
  std::size_t before = b.size();
  // b is grown by length first so read can write in place, then cut back to what gcount reports; a
  // short read at end of file sets failbit but not badbit, so only bad() is taken as a failure.
  b.resize(before + length);
  in.read(reinterpret_cast<char*>(b.data() + before), static_cast<std::streamsize>(length));
  if (in.bad()) FailReading(shown);
  std::size_t got = static_cast<std::size_t>(in.gcount());
  b.resize(before + got);
  return got;
}

// The buffer moves over with its room bytes in front; size is cut to 32 bits, which holds because
// LoadFile refuses files past ZIP_LARGEST_SIZE.
PackedFile Stored(LoadedFile&& file) {
  PackedFile p;
  p.method = METHOD_STORED;
  p.crc = file.crc;
  p.size = static_cast<std::uint32_t>(file.size());
  p.data = std::move(file.bytes);
  return p;
}

PackedFile Deflated(const LoadedFile& file, Bytes&& stream) {
  PackedFile p;
  p.method = METHOD_DEFLATED;
  p.crc = file.crc;
  p.size = static_cast<std::uint32_t>(file.size());
  p.data = std::move(stream);
  return p;
}

}  // namespace

// One reservation of room plus expectedSize covers a file that has not changed since the scan, so
// the common case allocates once.
LoadedFile LoadFile(const std::filesystem::path& path, const std::string& shown, std::size_t room,
                    std::uint64_t expectedSize) {
  std::ifstream in(path, std::ios::binary);
  if (!in) FailReading(shown);
  LoadedFile file;
  file.room = room;
  file.bytes.reserve(room + static_cast<std::size_t>(expectedSize));
  // The room bytes are zeros placed ahead of the data, and data() and size() skip them.
  file.bytes.resize(room);
  // The size scanned, then whatever the file has grown by since.
  ReadMore(in, file.bytes, static_cast<std::size_t>(expectedSize), shown);
  // Looked for first, so that a file that has not grown is never copied to
  // a buffer of twice its size.
  while (in.peek() != std::ifstream::traits_type::eof() && ReadMore(in, file.bytes, READ_CHUNK, shown) > 0)
    if (file.size() > ZIP_LARGEST_SIZE)
      throw BuildError(shown + ": reached 4 GiB while being read whole, which takes files below 4 GiB");
  // The CRC covers the file's bytes only, not the room in front of them.
  file.crc = Crc32(file.data(), file.size());
  return file;
}

LoadedFile LoadPiece(const std::filesystem::path& path, const std::string& shown, std::uint64_t start,
                     std::size_t size, bool last) {
  std::ifstream in(path, std::ios::binary);
  // A failed seek counts as a failed read, so a start past what can be reached is refused like an
  // unreadable file.
  if (!in || !in.seekg(static_cast<std::streamoff>(start))) FailReading(shown);
  LoadedFile piece;
  piece.bytes.reserve(size);
  ReadMore(in, piece.bytes, size, shown);
  // The last piece takes whatever the file has grown by since it was scanned.
  while (last && in.peek() != std::ifstream::traits_type::eof() && ReadMore(in, piece.bytes, READ_CHUNK, shown) > 0)
    continue;
  return piece;
}

// The CRC is chained block by block from 0; an empty file stops at the first read, giving size 0
// and CRC 0 without take ever being called.
CopiedFile CopyFileData(const std::filesystem::path& path, const std::string& shown,
                        const std::function<void(const std::uint8_t*, std::size_t)>& take) {
  std::ifstream in(path, std::ios::binary);
  if (!in) FailReading(shown);
  CopiedFile file;
  Bytes block;
  block.reserve(READ_CHUNK);
  for (;;) {
    // clear keeps the block's capacity, so each read reuses one 1 MiB buffer.
    block.clear();
    std::size_t got = ReadMore(in, block, READ_CHUNK, shown);
    if (got == 0) break;
    file.size += got;
    file.crc = Crc32(block.data(), got, file.crc);
    take(block.data(), got);
  }
  return file;
}

// With --best, libdeflate must beat both the zopfli total and the file's size, else zopfli's parts
// are used unless they are no smaller than the file. Example: 1000 bytes, zopfli 600, libdeflate
// 650: the limit is 600, libdeflate fails, 600 < 1000, so zopfli's parts are joined after the room
// bytes.
PackedFile FinishPacking(LoadedFile&& file, const Compression& c, const std::vector<Bytes>& zopfliParts) {
  Bytes stream(file.room);
  if (c.best) {
    std::size_t length = 0;
    for (const Bytes& part : zopfliParts) length += part.size();
    // libdeflate's top level wins only where it beats zopfli.
    if (DeflateBelow(file.data(), file.size(), LEVEL_TOP, std::min(length, file.size()), stream))
      return Deflated(file, std::move(stream));
    if (length >= file.size()) return Stored(std::move(file));
    stream.reserve(file.room + length);
    for (const Bytes& part : zopfliParts) Append(stream, part);
    return Deflated(file, std::move(stream));
  }
  if (c.level > LEVEL_STORE && DeflateBelow(file.data(), file.size(), c.level, file.size(), stream))
    return Deflated(file, std::move(stream));
  return Stored(std::move(file));
}

// Without --best, or with no zopfli parts, the piece is deflated straight away. Otherwise
// libdeflate's top level is kept when it comes in under the zopfli total, and a piece other than
// the last is left open so the next piece's stream continues it.
Bytes FinishPiece(const LoadedFile& piece, const Compression& c, std::vector<Bytes>& zopfliParts, bool last) {
  if (!c.best || zopfliParts.empty())
    return DeflatePiece(piece.data(), piece.size(), c.best ? LEVEL_TOP : c.level, last);
  std::size_t length = 0;
  for (const Bytes& part : zopfliParts) length += part.size();
  Bytes stream;
  if (DeflateBelow(piece.data(), piece.size(), LEVEL_TOP, length, stream)) {
    if (!last) LeavePieceOpen(stream);
    return stream;
  }
  // Only the last part holds the final block, so only it is walked.
  if (!last) {
    // LeavePieceOpen can change the last part's size, so its old size is taken off length and its
    // new one added back before the reservation.
    length -= zopfliParts.back().size();
    LeavePieceOpen(zopfliParts.back());
    length += zopfliParts.back().size();
  }
  stream.reserve(length);
  for (const Bytes& part : zopfliParts) Append(stream, part);
  return stream;
}
