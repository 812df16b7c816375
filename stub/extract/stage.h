// OutputStage: where an entry's data goes, a block at a time: the open
// output file, and the CRC-32 of what has been written to it.
#pragma once
#include "base/base.h"

struct OutputStageState {
  int file;  // output file handle; 0 = none open
  u32 crc;   // CRC-32 of the bytes written to it so far
};
extern OutputStageState OutputStage;

// Passes length bytes of the entry's output on: counts them for the meter,
// runs the CRC over them, writes them, and checks the write (which may leave
// through the recovery point).
void WriteOutput(const u8* data, u32 length);

// The meter's count of bytes written, supplied by the user interface.
void AdvanceProgress(u32 count);
