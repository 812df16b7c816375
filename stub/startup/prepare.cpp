// Start-up checks of the program's own file and the configuration block.
#include <windows.h>

#include "extract/archive.h"
#include "extract/crc32.h"
#include "extract/input.h"
#include "extract/stage.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"

// Each signature is kept without its leading "P" and completed at run time,
// so that no ZIP signature occurs in the program's own bytes.
u8 SignatureTails[SIG_COUNT][4] = {
    {0, 'K', 3, 4}, {0, 'K', 1, 2}, {0, 'K', 5, 6}, {0, 'K', '0', '0'}, {0, 'K', 7, 8}};

static void AssembleSignatures() {
  for (int i = 0; i < SIG_COUNT; i++) {
    ZipSignatures[i][0] = 'P';
    CopyBytes(&ZipSignatures[i][1], &SignatureTails[i][1], 3);
  }
}

static void CheckStubCrc(u32 length, u32 expected) {
  u8 marker[SFX_MARKER_SIZE];
  CopyBytes(marker, (const void*)SfxParams.marker, SFX_MARKER_SIZE);

  HGLOBAL handle = GlobalAlloc(GHND, length);
  u8* block = handle ? (u8*)GlobalLock(handle) : 0;
  if (!block) FatalHeaderCorrupt();
  if (length == 0 || _llseek(ArchiveInput.file, 0, 0) != 0) FatalHeaderCorrupt();
  if (_lread(ArchiveInput.file, block, length) != length) FatalHeaderCorrupt();

  u32 at = 0;
  while (at + SFX_MARKER_SIZE <= length && CompareBytes(block + at, marker, SFX_MARKER_SIZE)) at++;
  if (at + SFX_MARKER_SIZE > length) FatalHeaderCorrupt();
  if (at + SFX_CRC_FIELD + 4 <= length) FillBytes(block + at + SFX_CRC_FIELD, 0, 4);

  u32 start = 0;
  if (SfxParams.flags & SFX_CRC_FROM_SECTIONS) {
    if (length < 0x40) FatalHeaderCorrupt();
    start = ReadU32(block + 0x3C);
    // Compared before it is added to, so that a huge offset cannot wrap.
    if (start >= length || length - start <= SFX_SECTION_TABLE_FROM_PE) FatalHeaderCorrupt();
    start += SFX_SECTION_TABLE_FROM_PE;
  }
  if (Crc32Update(0, block + start, length - start) != expected) FatalHeaderCorrupt();
  GlobalUnlock(handle);
  GlobalFree(handle);
}

enum { PE_HEAD_READ = 248, DOS_HEADER_SIZE = 64, ENTRY_POINT_AT = 40 };

bool CheckEntryPoint() {
  u8* head = (u8*)AllocLocal(PE_HEAD_READ);
  if (!head) return false;
  bool matches = false;
  HFILE file = _lopen(ModulePath, OF_READ);
  if (file != HFILE_ERROR) {
    if (_lread(file, head, DOS_HEADER_SIZE) == DOS_HEADER_SIZE) {
      // A negative offset would fail the seek with -1, which is itself.
      LONG at = (LONG)ReadU32(head + 0x3C);
      if (at >= 0 && _llseek(file, at, 0) == at && _lread(file, head, PE_HEAD_READ) == PE_HEAD_READ)
        matches = ReadU32(head + ENTRY_POINT_AT) == SfxParams.expectedEntryPoint;
    }
    _lclose(file);
  }
  FreeLocal(head);
  return matches;
}

// Copies the next NUL-terminated string of the block into dest (room bytes),
// or skips it when dest is 0. A string missing its NUL or too long for its
// place means the block is damaged.
static const char* TakeConfigString(const char* at, const char* end, char* dest, u32 room) {
  const char* p = at;
  while (p < end && *p) p++;
  if (p == end) FatalHeaderCorrupt();
  u32 length = (u32)(p - at);
  if (dest) {
    if (length >= room) FatalHeaderCorrupt();
    CopyText(dest, at, room);
  }
  return p + 1;
}

void ReadConfig() {
  u32 configOffset = SfxParams.configOffset;
  if (configOffset == 0) return;
  u32 length = SfxParams.archiveOffset - configOffset;
  if (configOffset > SfxParams.archiveOffset || length > SFX_CONFIG_MAX) FatalHeaderCorrupt();
  if (SpannedSet) RequestDisk(1, true);

  char block[SFX_CONFIG_MAX];
  if (_llseek(ArchiveInput.file, (LONG)configOffset, 0) != (LONG)configOffset) FatalHeaderCorrupt();
  if (_lread(ArchiveInput.file, block, length) != length) FatalHeaderCorrupt();

  const char* end = block + length;
  const char* at = TakeConfigString(block, end, UnzipFolder, SFX_FOLDER_ROOM);
  at = TakeConfigString(at, end, 0, 0);
  if (at < end && *at) {
    StartupPrompt = (char*)AllocLocal(SFX_PROMPT_ROOM);
    if (!StartupPrompt) FatalHeaderCorrupt();
  }
  at = TakeConfigString(at, end, StartupPrompt, SFX_PROMPT_ROOM);
  at = TakeConfigString(at, end, (SfxParams.flags & SFX_CAPTION) ? CustomCaption : 0, SFX_CAPTION_ROOM);
  TakeConfigString(at, end, InfoText, SFX_INFO_ROOM);
}

static void CheckEndRecord() {
  u32 at = SfxParams.eocdOffset;
  if (SpannedSet || at == 0) return;
  u8 signature[4];
  if (at > FILE_OFFSET_MAX || _llseek(ArchiveInput.file, (LONG)at, 0) != (LONG)at ||
      _lread(ArchiveInput.file, signature, 4) != 4 ||
      CompareBytes(signature, ZipSignatures[SIG_END], 4))
    FatalError(GetMessageText(MSG_DAMAGED));
}

void PrepareArchive() {
  AssembleSignatures();
  BuildCrcTables();
  // The archive's offset ends the CRC range and the configuration block, and
  // every offset the stub seeks to lies below it or is checked on its own.
  if (SfxParams.archiveOffset > FILE_OFFSET_MAX) FatalHeaderCorrupt();
  OpenArchive();
  if (SfxParams.expectedCrc) CheckStubCrc(SfxParams.archiveOffset, SfxParams.expectedCrc);
  SpannedSet = (SfxParams.flags & SFX_SPANNED) != 0;
  ExeDiskNames = (SfxParams.flags & SFX_SPANNED_EXE) != 0;

  UnpackMessages();
  if (SpannedSet) RequestDisk(1, true);
  ReadConfig();
  CheckEndRecord();
}

void ReleaseArchive() {
  if (ArchiveInput.file) _lclose(ArchiveInput.file);
  if (OutputStage.file) _lclose(OutputStage.file);
  ArchiveInput.file = 0;
  OutputStage.file = 0;
}
