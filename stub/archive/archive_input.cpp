// archive: the archive file: opening, positioning, refills of entry data,
// exact-size record reads, the encryption header, and the numbered read
// errors. Includes archive/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"
#include "zip/sfx_params.h"

// What a read gives when the system fails it, told apart from a short read.
enum : u32 { READ_FAILED = 0xFFFFFFFF };

ArchiveInputState ArchiveInput;
RunSettings Settings;

void* OpenFileToRead(const wchar_t* path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
  return file == INVALID_HANDLE_VALUE ? 0 : file;
}

void OpenArchive() {
  ArchiveInput.file = OpenFileToRead(Settings.programPath);
  if (!ArchiveInput.file) FatalHeaderCorrupt();
  ArchiveInput.currentDisk = 1;
}

static HANDLE ArchiveHandle() { return (HANDLE)ArchiveInput.file; }

// Reads up to count bytes; fewer at the end of the file.
static u32 ReadArchive(void* dest, u32 count) {
  DWORD got = 0;
  return ReadFile(ArchiveHandle(), dest, count, &got, 0) ? (u32)got : (u32)READ_FAILED;
}

static bool SeekArchive(u64 offset) {
  LARGE_INTEGER to;
  to.QuadPart = (LONGLONG)offset;
  return offset < 0x8000000000000000ull && SetFilePointerEx(ArchiveHandle(), to, 0, FILE_BEGIN);
}

bool ReadArchiveAtLarge(u64 offset, void* dest, u32 count) { return SeekArchive(offset) && ReadRecord(dest, count); }

bool ReadArchiveAt(u32 offset, void* dest, u32 count) {
  // A 32-bit field's offset above the signed range is no offset the builder writes.
  return offset <= FILE_OFFSET_MAX && ReadArchiveAtLarge(offset, dest, count);
}

void PositionArchive() {
  if (Settings.spannedSet) RequestDisk(1, Settings.exeDiskNames);
  if (!Settings.spannedSet || Settings.exeDiskNames) {
    if (!SeekArchive(SfxParams.archiveOffset)) FailWith(MSG_IO_ERROR);
  }
}

u32 RefillInput() {
  if (ArchiveInput.remaining == 0) return 0;
  u32 want = ArchiveInput.remaining < (u32)INPUT_BLOCK ? (u32)ArchiveInput.remaining : (u32)INPUT_BLOCK;
  u32 got = ReadArchive(ArchiveInput.buffer, want);
  if (!Settings.spannedSet || got == READ_FAILED) {
    if (got != want) ReadError(READ_ENTRY_DATA);
  } else if (got < want) {
    // This disk is used up: what it gave is kept, the rest comes from the next.
    // With nothing from it the read goes on at once on the next disk, so
    // that a refill gives nothing only at the end of the entry's data.
    RequestDisk((u16)(ArchiveInput.currentDisk + 1), Settings.exeDiskNames);
    while (got == 0) {
      got = ReadArchive(ArchiveInput.buffer, want);
      if (got == READ_FAILED) ReadError(READ_ENTRY_DATA);
      if (got == 0) RequestDisk((u16)(ArchiveInput.currentDisk + 1), Settings.exeDiskNames);
    }
  }
  ArchiveInput.remaining -= got;
  if (Entry.aes.strength)
    DecryptAesBytes(ArchiveInput.buffer, got);
  else if (Entry.encrypted)
    DecryptBytes(&ArchiveInput.keys, ArchiveInput.buffer, got);
  return got;
}

bool ReadRecord(void* dest, u32 count) {
  return ReadArchive(dest, count) == count;
}

void ReadExact(u32 count, u8* dest) {
  if (!ReadRecord(dest, count)) ReadError(READ_NAME);
  dest[count] = 0;
}

void SkipBytes(u64 count) {
  // The walk skips nothing for most entries: spare the three system calls.
  if (!count) return;
  // Measured against the end of the file, the count can never pass it, nor
  // turn into a step backwards as a signed seek offset would.
  for (;;) {
    HANDLE file = ArchiveHandle();
    LARGE_INTEGER here = {}, end = {};
    SetFilePointerEx(file, here, &here, FILE_CURRENT);
    GetFileSizeEx(file, &end);
    u64 left = end.QuadPart > here.QuadPart ? (u64)(end.QuadPart - here.QuadPart) : 0;
    if (count <= left) {
      here.QuadPart += (LONGLONG)count;
      SetFilePointerEx(file, here, 0, FILE_BEGIN);
      return;
    }
    if (!Settings.spannedSet) ReadError(READ_SKIP);
    // The rest lies on the next disk: the walk must go on where the skipped
    // part ends, not read what is left of it as records.
    count -= left;
    RequestDisk((u16)(ArchiveInput.currentDisk + 1), Settings.exeDiskNames);
  }
}

bool CheckEncryptionHeader() {
  if (!Settings.password[0]) return false;
  if (Entry.aes.strength) return CheckAesHeader();
  u8 header[ENCRYPTION_HEADER_SIZE];
  // An entry too short to hold its header would have its count of bytes left
  // wrap round and read on into the records after it.
  if (ArchiveInput.remaining < ENCRYPTION_HEADER_SIZE || !ReadRecord(header, ENCRYPTION_HEADER_SIZE))
    ReadError(READ_ENCRYPTION_HEADER);
  ArchiveInput.remaining -= ENCRYPTION_HEADER_SIZE;
  bool fits = EncryptionHeaderFits(&ArchiveInput.keys, Settings.password, header, Entry.header);
  WipeBytes(header, ENCRYPTION_HEADER_SIZE);
  return fits;
}

void ReadError(int code) { FailReading(Settings.programPath, code); }

void EndExtraction() {
  if (OutputStage.file) {
    _lclose(OutputStage.file);
    OutputStage.file = 0;
    RemoveUncheckedFile();
  }
  WipeKeys(&ArchiveInput.keys);
  WipeAesKeys();
}

// The output file was closed by EndExtraction, which ends every extraction.
void CloseArchive() {
  if (ArchiveInput.file) CloseHandle(ArchiveHandle());
  ArchiveInput.file = 0;
}
