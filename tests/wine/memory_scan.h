// A search of a running program's memory for a secret it should no longer
// hold.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace memory_scan {

// How often the bytes occur in the private memory (heaps, stacks) of a
// running process, and with withImages in the writable data of its modules.
size_t CountInPrivateMemory(HANDLE process, const std::string& bytes, bool withImages = false);
// How often they occur in the writable data of its modules alone: the
// program's own globals, and those of the system's DLLs.
size_t CountInImageData(HANDLE process, const std::string& bytes);

}  // namespace memory_scan
