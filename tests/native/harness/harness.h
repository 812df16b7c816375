// Native stand-ins for what the stub supplies around its portable core: the
// archive refill, the output file write, the progress count, the local heap
// and the fatal-error exit. Plus whole-stream decodes in both output modes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/base.h"
#include "extract/crc32.h"
#include "extract/input.h"
#include "extract/stage.h"
#include "inflate/inflate.h"

namespace harness {

using Bytes = std::vector<uint8_t>;

// Thrown by FatalError: the way back to the caller, as the recovery point is
// in the stub.
struct FatalErrorRaised : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Thrown by RefillInput once a decode has pulled past the end of its data more
// often than LimitPullsPastEnd allows (a damaged stream may never end).
struct InputOverrun : std::runtime_error {
  InputOverrun() : std::runtime_error("input overrun") {}
};

// Fresh zero-filled window, input buffer and stage; cleared decoder, input
// and output state; counters and switches back to their defaults (the count
// of live allocations stays); CRC table.
void Reset();

// Sets the "file" that RefillInput serves as the current entry's compressed
// data, block bytes at a time (at most INPUT_BLOCK).
void SetInputFile(const Bytes& data, uint32_t block = INPUT_BLOCK);
uint32_t PullsPastEnd();  // refills that found nothing left
void LimitPullsPastEnd(uint32_t limit);  // 0: no limit

// What WriteStage received: the bytes, and the fill of each call.
const Bytes& Written();
void DiscardWrites(bool discard);  // count the writes, drop their bytes
const std::vector<uint32_t>& WriteSizes();
uint64_t ProgressTotal();
uint32_t ProgressCalls();

// The nth allocation from now on fails (1 = the next one); 0 turns it off.
void FailAllocation(uint32_t n);
uint32_t AllocationCount();  // since Reset
int32_t LiveAllocations();   // allocated and not yet freed
const std::string& LastFatalText();

struct Decoded {
  int result = -1;
  Bytes output;
  uint32_t consumed = 0;  // input bytes the decoder pulled
  uint32_t crc = 0;       // file mode: CRC-32 of the written bytes
  bool overflow = false;  // memory mode: output cut at the end of the area
};

// File mode, as an archive entry is extracted: the stage goes to WriteStage
// in blocks with progress and CRC, the last partial block after Inflate.
Decoded InflateAsEntry(const Bytes& deflated, uint32_t block = INPUT_BLOCK);

// Memory mode, as the packed resources are unpacked: the input is read in
// place and the output goes to [start, end).
Decoded InflateIntoMemory(const uint8_t* data, size_t size, uint8_t* start, uint8_t* end);
Decoded InflateIntoMemory(const Bytes& deflated, size_t capacity);

}  // namespace harness
