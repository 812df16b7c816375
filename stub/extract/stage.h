// OutputStage: the 2048-byte staging buffer between the decoder (or the stored
// copy) and the output file, or, in memory mode, a caller's memory area.
#pragma once
#include "base/base.h"

enum {
  STAGE_BLOCK = 2048,        // bytes per write
  STAGE_BUFFER_SIZE = 2068,  // allocated at start-up
};

struct OutputStageState {
  u8* stage;            // STAGE_BUFFER_SIZE bytes, STAGE_BLOCK in use
  u8* writePos;         // next output byte: in the stage, or in the caller's memory
  s32 fill;             // bytes stored since the last flush, 0..STAGE_BLOCK
  bool UnpackToMemory;  // memory mode: output stays in the caller's area
  u8* memoryEnd;        // memory mode: first byte the output must not reach
  bool memoryOverflow;  // memory mode: output was cut at memoryEnd
  int file;             // output file handle; 0 = none open
};
extern OutputStageState OutputStage;

// Called whenever fill reaches STAGE_BLOCK. File mode: progress, CRC, write,
// write check (which may leave through the recovery point). Memory mode: fill = 0.
void FlushStage();

// Memory mode set-up for the resource unpacking: output goes to [start, end).
void BeginMemoryOutput(u8* start, u8* end);
void EndMemoryOutput();

// Stores count bytes at the write position, flushing whenever the stage fills;
// in memory mode bytes beyond memoryEnd are dropped and memoryOverflow is set.
void StageBytes(const u8* data, u32 count);

// File mode helpers, supplied by the output-file code (the stub) or the test
// harness: write the stage's fill bytes and check the write; count progress.
void WriteStage();
void AdvanceProgress(u32 count);
