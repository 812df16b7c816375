// app: the start-up checks of the program's own file (the CRC the builder
// recorded, the entry point, the end record), the message table, and the
// configuration block. Every failure leaves through the recovery point that
// wWinMain armed. Includes app/ (and what it includes), crc32/, zip/ and
// resources/.
#include <windows.h>

#include "app/app.h"
#include "crc32/crc32.h"
#include "resources/messages.h"
#include "zip/sfx_params.h"
#include "zip/zip_signatures.h"

enum { PE_HEADER_AT = 0x3C, PE_HEAD_READ = 248, DOS_HEADER_SIZE = 64, ENTRY_POINT_AT = 40 };

StartupState Startup;

static void CheckStubCrc(u32 length, u32 expected) {
  u8 marker[SFX_MARKER_SIZE];
  CopyBytes(marker, (const void*)SfxParams.marker, SFX_MARKER_SIZE);

  u8* block = (u8*)GlobalAlloc(GPTR, length);
  if (!block || length == 0 || !ReadArchiveAt(0, block, length)) FatalHeaderCorrupt();

  u32 at = 0;
  while (at + SFX_MARKER_SIZE <= length && CompareBytes(block + at, marker, SFX_MARKER_SIZE)) at++;
  if (at + SFX_MARKER_SIZE > length) FatalHeaderCorrupt();
  if (at + SFX_CRC_FIELD + 4 <= length) FillBytes(block + at + SFX_CRC_FIELD, 0, 4);

  u32 start = 0;
  if (SfxParams.flags & SFX_CRC_FROM_SECTIONS) {
    if (length < DOS_HEADER_SIZE) FatalHeaderCorrupt();
    start = ReadU32(block + PE_HEADER_AT);
    // Compared before it is added to, so that a huge offset cannot wrap.
    if (start >= length || length - start <= SFX_SECTION_TABLE_FROM_PE) FatalHeaderCorrupt();
    start += SFX_SECTION_TABLE_FROM_PE;
  }
  if (Crc32Update(0, block + start, length - start) != expected) FatalHeaderCorrupt();
  GlobalFree(block);
}

// Read from the program's own file, which PrepareArchive left open.
bool CheckEntryPoint() {
  u8 head[PE_HEAD_READ];
  // An offset past the file's end fails the read.
  if (!ReadArchiveAt(0, head, DOS_HEADER_SIZE)) return false;
  if (!ReadArchiveAt(ReadU32(head + PE_HEADER_AT), head, PE_HEAD_READ)) return false;
  return ReadU32(head + ENTRY_POINT_AT) == SfxParams.expectedEntryPoint;
}

// Decodes the next NUL-terminated string of the block into dest (room
// characters), or skips it when dest is 0: in UTF-8 when the flags say so,
// else in the ANSI code page, as earlier builders wrote it. A string missing
// its NUL, too long for its room, or not valid UTF-8 means the block is damaged.
static const char* TakeConfigString(const char* at, const char* end, wchar_t* dest, u32 room) {
  const char* p = at;
  while (p < end && *p) p++;
  if (p == end) FatalHeaderCorrupt();
  if (dest) {
    bool utf8 = (SfxParams.flags & SFX_TEXTS_UTF8) != 0;
    if ((u32)(p - at) >= room ||
        MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, utf8 ? MB_ERR_INVALID_CHARS : 0, at, -1, dest, (int)room) <= 0)
      FatalHeaderCorrupt();
  }
  return p + 1;
}

// After the five strings, when SFX_RUN says so: the program's stored name
// and its arguments. A setting that is not whole, a name that would lead out
// of the unzip folder, or a spanned set (the builder never makes one with a
// program to run) is a damaged file: nothing is run.
static void ReadRunSetting(const char* at, const char* end) {
  u32 flags = SfxParams.flags;
  if (!(flags & SFX_RUN)) {
    if (flags & SFX_RUN_IN_TEMP) FatalHeaderCorrupt();
    return;
  }
  if (flags & SFX_SPANNED) FatalHeaderCorrupt();
  at = TakeConfigString(at, end, RunAfter.program, SFX_RUN_PROGRAM_ROOM);
  TakeConfigString(at, end, RunAfter.arguments, SFX_RUN_ARGUMENTS_ROOM);
  if (!IsContainedFileName(RunAfter.program)) FatalHeaderCorrupt();
  RunAfter.inTemp = (flags & SFX_RUN_IN_TEMP) != 0;
}

// The folder, a string no longer used, the start-up prompt, the caption (when
// the flags say so) and the "-info" text, one after the other; then the run
// setting.
static void ReadConfig() {
  u32 configOffset = SfxParams.configOffset;
  if (configOffset == 0) return ReadRunSetting(0, 0);
  u32 length = SfxParams.archiveOffset - configOffset;
  if (configOffset > SfxParams.archiveOffset || length > SFX_CONFIG_MAX) FatalHeaderCorrupt();
  if (Settings.spannedSet) RequestDisk(1, true);

  char block[SFX_CONFIG_MAX];
  if (!ReadArchiveAt(configOffset, block, length)) FatalHeaderCorrupt();

  const char* end = block + length;
  const char* at = TakeConfigString(block, end, Settings.unzipFolder, SFX_FOLDER_ROOM);
  at = TakeConfigString(at, end, 0, 0);
  at = TakeConfigString(at, end, Startup.startupPrompt, SFX_PROMPT_ROOM);
  at = TakeConfigString(at, end, (SfxParams.flags & SFX_CAPTION) ? Ui.customCaption : 0, SFX_CAPTION_ROOM);
  at = TakeConfigString(at, end, Startup.infoText, SFX_INFO_ROOM);
  ReadRunSetting(at, end);
}

static void CheckEndRecord() {
  u32 at = SfxParams.eocdOffset;
  bool large = (SfxParams.flags & SFX_LARGE) != 0;
  if (Settings.spannedSet || (at == 0 && !large)) return;
  u8 signature[ZIP_SIGNATURE_SIZE];
  bool read = large ? ReadArchiveAtLarge(SfxParams.largeEocdOffset | (u64)SfxParams.largeEocdOffsetHigh << 32,
                                         signature, ZIP_SIGNATURE_SIZE)
                    : ReadArchiveAt(at, signature, ZIP_SIGNATURE_SIZE);
  if (!read || !IsZipSignature(signature, SIG_END)) FailWith(MSG_DAMAGED);
}

void PrepareArchive() {
  AssembleZipSignatures();
  BuildCrcTables();
  // The archive's offset ends the CRC range and the configuration block, and
  // every offset the stub seeks to lies below it or is checked on its own.
  if (SfxParams.archiveOffset > FILE_OFFSET_MAX) FatalHeaderCorrupt();
  OpenArchive();
  if (SfxParams.expectedCrc) CheckStubCrc(SfxParams.archiveOffset, SfxParams.expectedCrc);
  Settings.spannedSet = (SfxParams.flags & SFX_SPANNED) != 0;
  Settings.exeDiskNames = (SfxParams.flags & SFX_SPANNED_EXE) != 0;

  if (!UnpackMessages()) FatalHeaderCorrupt();
  if (Settings.spannedSet) RequestDisk(1, true);
  ReadConfig();
  CheckEndRecord();
}
