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
[[noreturn]] void ReadError(int code);
// Reads count bytes from the archive file; true when all of them came.
bool ReadRecord(void* dest, u32 count);
// Seeks relative to the current position; the result is not looked at.
void SkipBytes(u32 count);
