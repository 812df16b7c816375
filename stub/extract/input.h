// ArchiveInput: the one reader of the archive. It also hands each entry's
// data on, a block at a time and decrypted, to the stored copy and the
// decoder.
#pragma once
#include "base/base.h"
#include "crypt/crypt.h"

enum { INPUT_BLOCK = 65536 };  // entry data read per refill

struct ArchiveInputState {
  int file;                // 16-bit-style file handle; 0 = none open
  u32 remaining;           // compressed bytes of the current entry not yet read
  u16 currentDisk;         // disk that RequestDisk last accepted
  ZipKeys keys;            // the current entry's decryption, when it is encrypted
  u8 buffer[INPUT_BLOCK];  // the block the last refill read, decrypted
};
extern ArchiveInputState ArchiveInput;

// Reads the next block of the current entry's data into the buffer, at most
// INPUT_BLOCK bytes, and decrypts it in place when the entry is encrypted.
// Returns its size; 0 once the entry's data is used up.
u32 RefillInput();
