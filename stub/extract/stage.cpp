/*
 * Gathers an entry's output in a staging block of STAGE_BLOCK bytes and, each time it fills,
 * counts it for the meter, runs the CRC over it and writes it; in memory mode the bytes go
 * straight into the caller's range instead.
 */
#include "extract/stage.h"

#include "extract/crc32.h"

OutputStageState OutputStage;

void FlushStage() {
  if (OutputStage.UnpackToMemory) {
    // The output runs on contiguously in the caller's memory.
    OutputStage.fill = 0;
    return;
  }
  AdvanceProgress((u32)OutputStage.fill);
  CrcUpdate(OutputStage.stage, (u32)OutputStage.fill);
  WriteStage();
  // In file mode the next bytes start again at the front of the stage.
  OutputStage.writePos = OutputStage.stage;
  OutputStage.fill = 0;
}

void StageBytes(const u8* data, u32 count) {
  while (count) {
    u32 piece = (u32)(STAGE_BLOCK - OutputStage.fill);
    if (piece > count) piece = count;
    // In memory mode only what fits before memoryEnd is copied, and memoryOverflow records the
    // shortfall; fill still advances by the whole piece.
    u32 kept = piece;
    if (OutputStage.UnpackToMemory) {
      u32 room = (u32)(OutputStage.memoryEnd - OutputStage.writePos);
      if (kept > room) {
        kept = room;
        OutputStage.memoryOverflow = true;
      }
    }
    CopyBytes(OutputStage.writePos, data, kept);
    OutputStage.writePos += kept;
    OutputStage.fill += (s32)piece;
    data += piece;
    count -= piece;
    if (OutputStage.fill == STAGE_BLOCK) FlushStage();
  }
}

void BeginMemoryOutput(u8* start, u8* end) {
  OutputStage.writePos = start;
  OutputStage.memoryEnd = end;
  OutputStage.memoryOverflow = false;
  OutputStage.UnpackToMemory = true;
}

void EndMemoryOutput() {
  OutputStage.UnpackToMemory = false;
  OutputStage.memoryEnd = 0;
}
