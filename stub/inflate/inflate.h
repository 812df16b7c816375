// Raw DEFLATE decoder (RFC 1951): input from PullByte, output through the
// 32 KiB window and FlushWindow into the OutputStage.
#pragma once
#include "base/base.h"
#include "inflate/huft.h"

enum {
  WINDOW_SIZE = 32768,
  WINDOW_BLOCK_SIZE = 32776,  // allocated at start-up
};

struct InflateStateRec {
  u32 bitBuffer;   // undecoded bits, taken from the least significant end
  u16 bitCount;    // valid bits in bitBuffer
  u16 windowPos;   // next byte of InflateWindow to write, 0..WINDOW_SIZE
  u16 pulledByte;  // cell that PullByte stores each byte into
};
extern InflateStateRec InflateState;
extern u8* InflateWindow;  // WINDOW_SIZE bytes of a WINDOW_BLOCK_SIZE block

// Results: 0 success, 1 invalid data, 2 invalid block type or oversubscribed code.
int Inflate();
int InflateBlock(int* last);
int InflateStored();
int InflateFixed();
int InflateDynamic();
int InflateCodes(DecodeEntry* tl, DecodeEntry* td, s32 bl, s32 bd);
void FlushWindow(u16 count);
