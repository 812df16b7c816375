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

}  // namespace memory_scan
