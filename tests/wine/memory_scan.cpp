/*
 * Counts how often a byte string occurs in another process's memory by walking its regions with
 * VirtualQueryEx and reading each committed, readable region that a filter keeps. The two public
 * functions differ only in the filter they pass.
 */
#include "memory_scan.h"

namespace memory_scan {

namespace {

template <typename Kept>
size_t CountIn(HANDLE process, const std::string& bytes, Kept kept) {
  size_t count = 0;
  MEMORY_BASIC_INFORMATION region;
  std::string content;
  // Each next address is the region's base plus its size; the walk ends when VirtualQueryEx no
  // longer fills a whole structure.
  for (const char* at = nullptr; VirtualQueryEx(process, at, &region, sizeof region) == sizeof region;
       at = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    const DWORD unreadable = PAGE_NOACCESS | PAGE_GUARD;
    // Reading no-access or guard pages would fail or disturb the target, so they are skipped.
    if (region.State != MEM_COMMIT || !kept(region) || (region.Protect & unreadable)) continue;
    content.resize(region.RegionSize);
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, region.BaseAddress, &content[0], content.size(), &read)) continue;
    // A partial read keeps only the bytes actually read.
    content.resize(read);
    // Restarting at i + 1 counts overlapping matches: "aa" in "aaa" counts 2. A match split across
    // two regions is not counted.
    for (size_t i = content.find(bytes); i != std::string::npos; i = content.find(bytes, i + 1)) count++;
  }
  return count;
}

bool IsWritableImage(const MEMORY_BASIC_INFORMATION& region) {
  // Only PAGE_READWRITE and PAGE_WRITECOPY mark an image region as writable data.
  return region.Type == MEM_IMAGE && (region.Protect & (PAGE_READWRITE | PAGE_WRITECOPY)) != 0;
}

}  // namespace

size_t CountInPrivateMemory(HANDLE process, const std::string& bytes, bool withImages) {
  return CountIn(process, bytes, [&](const MEMORY_BASIC_INFORMATION& region) {
    return region.Type == MEM_PRIVATE || (withImages && IsWritableImage(region));
  });
}

size_t CountInImageData(HANDLE process, const std::string& bytes) {
  return CountIn(process, bytes, IsWritableImage);
}

}  // namespace memory_scan
