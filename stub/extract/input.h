// ArchiveInput: the one reader of the archive, and the byte pull that the stored
// copy and the inflater take their input from (also from packed bytes in memory).
#pragma once
#include "base/base.h"

enum {
  INPUT_BLOCK = 2048,        // bytes read per refill
  INPUT_BUFFER_SIZE = 2068,  // allocated at start-up
  // A sound stream looks at most a byte past its end. A damaged one that
  // keeps asking would otherwise decode the last byte over and over, writing
  // without end; past this many empty pulls the entry counts as unreadable.
  PULLS_PAST_END_MAX = 64,
};

struct ArchiveInputState {
  int file;             // 16-bit-style file handle; 0 = none open
  u8* buffer;           // INPUT_BUFFER_SIZE bytes, INPUT_BLOCK in use
  const u8* readPos;    // next byte to hand out (buffer, or a caller's memory)
  s32 available;        // bytes left at readPos
  u32 remaining;        // compressed bytes of the current entry not yet read
  u16 currentDisk;      // disk that RequestDisk last accepted
  u32 pullsPastEnd;     // refills that found the current data used up
};
extern ArchiveInputState ArchiveInput;

// Refills the buffer from the current entry's data; 0 when it is used up.
// Lives with the file code (the stub) or the test harness (native builds).
u32 RefillInput();

// Stores the next byte, zero-extended, in *cell and returns 8; returns 0 and
// leaves the cell alone at the end of the data.
inline int PullByte(u16* cell) {
  if (ArchiveInput.available <= 0 && RefillInput() == 0) return 0;
  ArchiveInput.available--;
  *cell = *ArchiveInput.readPos++;
  return 8;
}

// Point the pull at packed bytes in memory; the archive file is not touched
// while they are handed out, and their end reads as the end of the data.
void BeginMemorySource(const u8* data, s32 count);
void EndMemorySource();
