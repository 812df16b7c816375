// One file of a folder packed for the archive: raw deflate at a chosen level,
// or the bytes as they are when deflating does not make them smaller.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/bytes.h"

struct PackedFile {
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0, size = 0;
  Bytes data;                // room bytes left free at the front, then the packed bytes
};

// level 0 stores. shown names the file in messages; expectedSize is its size
// when it was scanned. bytesRead grows as the file is read, for the progress
// bar. A file that reaches 4 GiB, cannot be read, or changes while it is
// read is refused.
PackedFile PackFile(const std::filesystem::path& path, const std::string& shown, int level, std::size_t room,
                    std::uint64_t expectedSize, std::atomic<std::uint64_t>& bytesRead);
