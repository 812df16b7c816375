// Reading the archive from the program's own file, disk spanning included.
#pragma once
#include "base/base.h"

void OpenArchive();
void PositionArchive();
// Returns when the set's file on the accepted disk is open; never returns when
// the user gives up or the file cannot be opened.
void RequestDisk(u16 number, bool exeNames);
// The disk number in the volume label of the drive ("A:"), or -1 for none.
s32 ReadDiskNumber(const char* drive);
// Reads exactly count bytes into dest and stores a NUL after them.
void ReadExact(u32 count, u8* dest);

// The codes that ReadError appends to message 36: where the read came up short.
enum {
  READ_NAME = 1,                // a local or central header's name
  READ_ENTRY_DATA = 2,          // an entry's data (or a damaged stream that asks for more)
  READ_LOCAL_SPANNED = 3,       // a local header, even after the next disk was opened
  READ_LOCAL = 4,               // a local header in a single file
  READ_CENTRAL = 6,             // a central directory header
  READ_END_RECORD = 7,          // the end-of-central-directory record
  READ_SIGNATURE_SPANNED = 8,   // a signature, even after the next disk was opened
  READ_SIGNATURE = 9,           // a signature in a single file
  READ_SKIP = 10,               // a skip that would pass the end of the file
  READ_ENCRYPTION_HEADER = 14,  // an entry's 12-byte encryption header
};
[[noreturn]] void ReadError(int code);
// Reads count bytes from the archive file; true when all of them came.
bool ReadRecord(void* dest, u32 count);
// Moves on count bytes. In a single file a skip past its end is READ_SKIP; in
// a spanned set it stops at the end, so that the next read asks for the next disk.
void SkipBytes(u32 count);
