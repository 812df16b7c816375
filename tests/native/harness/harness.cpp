#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace harness {
namespace {

struct HarnessState {
  Bytes window, inputBuffer, stage;
  Bytes file;
  size_t filePos = 0;
  uint32_t block = INPUT_BLOCK;
  uint32_t pullsPastEnd = 0;
  uint32_t pullLimit = 0;
  Bytes written;
  bool discardWrites = false;
  std::vector<uint32_t> writeSizes;
  uint64_t progressTotal = 0;
  uint32_t progressCalls = 0;
  uint32_t allocations = 0;
  uint32_t failAt = 0;
  int32_t live = 0;
  std::string fatalText;
};

HarnessState& S() {
  static HarnessState state;
  return state;
}

}  // namespace

void Reset() {
  HarnessState& s = S();
  int32_t live = s.live;  // tables a stream left behind are still on the heap
  s = HarnessState();
  s.live = live;
  s.window.assign(WINDOW_BLOCK_SIZE, 0);
  s.inputBuffer.assign(INPUT_BUFFER_SIZE, 0);
  s.stage.assign(STAGE_BUFFER_SIZE, 0);
  InflateWindow = s.window.data();
  InflateState = InflateStateRec();
  ArchiveInput = ArchiveInputState();
  ArchiveInput.buffer = s.inputBuffer.data();
  OutputStage = OutputStageState();
  OutputStage.stage = s.stage.data();
  OutputStage.writePos = OutputStage.stage;
  BuildCrcTable();
}

void SetInputFile(const Bytes& data, uint32_t block) {
  HarnessState& s = S();
  s.file = data;
  s.filePos = 0;
  s.block = std::min<uint32_t>(std::max<uint32_t>(block, 1), INPUT_BLOCK);
  ArchiveInput.remaining = (u32)data.size();
  ArchiveInput.available = 0;
}

uint32_t PullsPastEnd() { return S().pullsPastEnd; }
void LimitPullsPastEnd(uint32_t limit) { S().pullLimit = limit; }
const Bytes& Written() { return S().written; }
void DiscardWrites(bool discard) { S().discardWrites = discard; }
const std::vector<uint32_t>& WriteSizes() { return S().writeSizes; }
uint64_t ProgressTotal() { return S().progressTotal; }
uint32_t ProgressCalls() { return S().progressCalls; }

void FailAllocation(uint32_t n) { S().failAt = n ? S().allocations + n : 0; }
uint32_t AllocationCount() { return S().allocations; }
int32_t LiveAllocations() { return S().live; }
const std::string& LastFatalText() { return S().fatalText; }

Decoded InflateAsEntry(const Bytes& deflated, uint32_t block) {
  Decoded d;
  CrcValue = 0xFFFFFFFF;
  SetInputFile(deflated, block);
  OutputStage.fill = 0;
  OutputStage.writePos = OutputStage.stage;
  if (ArchiveInput.remaining > 0) d.result = Inflate();
  d.consumed = (uint32_t)(deflated.size() - ArchiveInput.remaining) - (uint32_t)ArchiveInput.available;
  // The last partial block: CRC and write, no progress.
  const Bytes& w = Written();
  d.output.assign(w.begin(), w.end());
  if (OutputStage.fill > 0) {
    CrcUpdate(OutputStage.stage, (u32)OutputStage.fill);
    d.output.insert(d.output.end(), OutputStage.stage, OutputStage.stage + OutputStage.fill);
  }
  d.crc = ~CrcValue;
  return d;
}

Decoded InflateIntoMemory(const uint8_t* data, size_t size, uint8_t* start, uint8_t* end) {
  Decoded d;
  BeginMemorySource(data, (s32)size);
  BeginMemoryOutput(start, end);
  d.result = Inflate();
  d.consumed = (uint32_t)(ArchiveInput.readPos - data);
  d.overflow = OutputStage.memoryOverflow;
  d.output.assign(start, OutputStage.writePos);
  EndMemoryOutput();
  EndMemorySource();
  return d;
}

Decoded InflateIntoMemory(const Bytes& deflated, size_t capacity) {
  Bytes area(capacity);
  return InflateIntoMemory(deflated.data(), deflated.size(), area.data(), area.data() + area.size());
}

}  // namespace harness

using harness::S;

u32 RefillInput() {
  harness::HarnessState& s = S();
  if (ArchiveInput.remaining == 0) {
    ArchiveInput.available = 0;
    s.pullsPastEnd++;
    if (s.pullLimit && s.pullsPastEnd > s.pullLimit) throw harness::InputOverrun();
    return 0;
  }
  u32 want = std::min<u32>(ArchiveInput.remaining, s.block);
  std::memcpy(ArchiveInput.buffer, s.file.data() + s.filePos, want);
  s.filePos += want;
  ArchiveInput.remaining -= want;
  ArchiveInput.readPos = ArchiveInput.buffer;
  ArchiveInput.available = (s32)want;
  return want;
}

void WriteStage() {
  harness::HarnessState& s = S();
  if (s.discardWrites) return;
  s.written.insert(s.written.end(), OutputStage.stage, OutputStage.stage + OutputStage.fill);
  s.writeSizes.push_back((uint32_t)OutputStage.fill);
}

void AdvanceProgress(u32 count) {
  S().progressTotal += count;
  S().progressCalls++;
}

void* AllocLocal(u32 size) {
  harness::HarnessState& s = S();
  if (++s.allocations == s.failAt) return nullptr;
  void* block = std::calloc(1, size);
  if (block) s.live++;
  return block;
}

void FreeLocal(void* block) {
  if (!block) return;
  S().live--;
  std::free(block);
}

void FatalError(const char* text) {
  S().fatalText = text;
  throw harness::FatalErrorRaised(text);
}
