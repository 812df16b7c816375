// One file of a folder packed for the archive: read whole, deflated by the
// chosen encoder, or kept as it is when deflating does not make it smaller.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "folder/deflate_encoders.h"

struct PackedFile {
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0, size = 0;
  Bytes data;                // room bytes left free at the front, then the packed bytes
};

// A file's bytes in memory, room bytes free in front of them.
struct LoadedFile {
  Bytes bytes;
  std::size_t room = 0;
  std::uint32_t crc = 0;
  const std::uint8_t* data() const { return bytes.data() + room; }
  std::size_t size() const { return bytes.size() - room; }
};

// shown names the file in messages; expectedSize is its size when it was
// scanned. A file that reaches 4 GiB or cannot be read is refused.
// (Larger files go through LoadPiece or CopyFileData, which take any size.)
LoadedFile LoadFile(const std::filesystem::path& path, const std::string& shown, std::size_t room,
                    std::uint64_t expectedSize);

// size bytes of a file from offset start on, as a piece of it: with last, on
// to the file's end. No room in front, no CRC.
LoadedFile LoadPiece(const std::filesystem::path& path, const std::string& shown, std::uint64_t start,
                     std::size_t size, bool last);

// A file read through in blocks, each handed to take as it comes, as when
// it is stored: what it came to.
struct CopiedFile {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
};
CopiedFile CopyFileData(const std::filesystem::path& path, const std::string& shown,
                        const std::function<void(const std::uint8_t*, std::size_t)>& take);

// The file packed as c asks: zopfliParts holds, with --best, every one of its
// zopfli parts in order. The smallest stream wins, or the file is stored when
// none is smaller than it. Takes the file's buffer.
PackedFile FinishPacking(LoadedFile&& file, const Compression& c, const std::vector<Bytes>& zopfliParts);

// A piece of a large file packed as c asks, as a piece whose stream the next
// piece's follows unless last: with --best, zopfliParts holds every one of
// its zopfli parts in order, and libdeflate's top level's stream is taken
// where that is smaller.
Bytes FinishPiece(const LoadedFile& piece, const Compression& c, std::vector<Bytes>& zopfliParts, bool last);
