// The archive file: opening, positioning, refills of entry data, exact-size
// record reads, and the numbered read errors.
#include <windows.h>

#include "crypt/crypt.h"
#include "extract/archive.h"
#include "extract/input.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"

enum { SHARED_READ = OF_READ | OF_SHARE_DENY_WRITE };

ArchiveInputState ArchiveInput;

void OpenArchive() {
  HFILE file = _lopen(ModulePath, SHARED_READ);
  if (file == HFILE_ERROR) FatalHeaderCorrupt();
  ArchiveInput.file = file;
  ArchiveInput.currentDisk = 1;
}

void PositionArchive() {
  if (SpannedSet) RequestDisk(1, ExeDiskNames);
  if (!SpannedSet || ExeDiskNames) {
    LONG at = (LONG)SfxParams.archiveOffset;
    if (_llseek(ArchiveInput.file, at, 0) != at) FatalError(GetMessageText(MSG_IO_ERROR));
  }
}

u32 RefillInput() {
  if (ArchiveInput.remaining == 0) return 0;
  u32 want = ArchiveInput.remaining < (u32)INPUT_BLOCK ? ArchiveInput.remaining : (u32)INPUT_BLOCK;
  UINT got = _lread(ArchiveInput.file, ArchiveInput.buffer, want);
  if (!SpannedSet || got == (UINT)HFILE_ERROR) {
    if (got != want) ReadError(READ_ENTRY_DATA);
  } else if (got < want) {
    // This disk is used up: what it gave is kept, the rest comes from the next.
    // With nothing from it the read goes on at once on the next disk, so
    // that a refill gives nothing only at the end of the entry's data.
    RequestDisk((u16)(ArchiveInput.currentDisk + 1), ExeDiskNames);
    while (got == 0) {
      got = _lread(ArchiveInput.file, ArchiveInput.buffer, want);
      if (got == (UINT)HFILE_ERROR) ReadError(READ_ENTRY_DATA);
      if (got == 0) RequestDisk((u16)(ArchiveInput.currentDisk + 1), ExeDiskNames);
    }
  }
  ArchiveInput.remaining -= got;
  if (EntryEncrypted) DecryptBytes(&ArchiveInput.keys, ArchiveInput.buffer, got);
  return got;
}

bool ReadRecord(void* dest, u32 count) {
  return _lread(ArchiveInput.file, dest, count) == count;
}

void ReadExact(u32 count, u8* dest) {
  if (!ReadRecord(dest, count)) ReadError(READ_NAME);
  dest[count] = 0;
}

void SkipBytes(u32 count) {
  // Measured against the end of the file, the count can never pass it, nor
  // turn into a step backwards as a signed seek offset would.
  HFILE file = ArchiveInput.file;
  LONG here = _llseek(file, 0, 1);
  u32 left = (u32)(_llseek(file, 0, 2) - here);
  if (count > left) {
    if (!SpannedSet) ReadError(READ_SKIP);
    count = left;
  }
  _llseek(file, here + (LONG)count, 0);
}

void ReadError(int code) {
  wsprintfA(MessageBuffer, GetMessageText(MSG_READ_ERROR), ModulePath);
  wsprintfA(MessageBuffer + TextLength(MessageBuffer), " <%d>", code);
  FatalError(MessageBuffer);
}
