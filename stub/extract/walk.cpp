// The entry loop: the archive's records in file order, from the first local
// header to the end record (or, in a spanned set, the central directory).
#include <windows.h>

#include "crypt/crypt.h"
#include "extract/archive.h"
#include "extract/entry.h"
#include "extract/input.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"

u8 EntryHeader[LOCAL_HEADER_SIZE];
char EntryPath[PATH_ROOM];
char CurrentPath[PATH_ROOM];

static bool IsSignature(const u8* bytes, int which) { return !CompareBytes(bytes, ZipSignatures[which], 4); }

// Reads a fixed record part; in a spanned set a short read moves on to the
// next disk and reads the part again from the start of its file.
static void ReadFixedPart(void* dest, u32 count, int spannedCode, int singleCode) {
  if (ReadRecord(dest, count)) return;
  if (!SpannedSet) ReadError(singleCode);
  RequestDisk((u16)(ArchiveInput.currentDisk + 1), ExeDiskNames);
  if (!ReadRecord(dest, count)) ReadError(spannedCode);
}

// A name must not lead out of the target folder: no component may be "..",
// nor anything of dots and blanks that the system would read as "..".
static bool IsUnsafeName(const char* name) {
  const char* p = name;
  while (*p) {
    u32 dots = 0;
    bool onlyDots = true;
    const char* start = p;
    for (; *p && !IsSeparator(*p); p++) {
      if (*p == '.')
        dots++;
      else if (*p != ' ')
        onlyDots = false;
    }
    if (p > start && onlyDots && dots >= 2) return true;
    if (*p) p++;
  }
  return false;
}

// Windows opens a device, not a file, for a component such as NUL or aux.c
// (any case, any extension, blanks before it), and takes "a:b" for a stream
// of the file a. As the Windows ports of unzip do, such a component is
// written with "_" before it, and ':' becomes '_'. Each "_" needs a device
// name of three or more characters and a separator: a name of NAME_MAX
// characters grows by at most a quarter and stays within EntryPath.
enum { DEVICE_NAME_MAX = 7 };

// The component at start, up to its extension, is a device name.
static bool IsDeviceName(const char* start) {
  char base[DEVICE_NAME_MAX + 1];
  u32 n = 0, kept = 0;
  for (const char* p = start; *p && *p != '.' && !IsSeparator(*p); p++) {
    if (n < DEVICE_NAME_MAX) base[n] = *p;
    n++;
    if (*p != ' ') kept = n;
  }
  if (kept > DEVICE_NAME_MAX) return false;
  base[kept] = 0;
  // COM1 to COM9 and LPT1 to LPT9 all compare as the first of them.
  if (kept == 4 && base[3] >= '1' && base[3] <= '9') base[3] = '1';
  const char* name = "CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0COM1\0LPT1\0";
  for (; *name; name += TextLength(name) + 1)
    if (!lstrcmpiA(base, name)) return true;
  return false;
}

static void MakeWindowsName(char* name) {
  bool componentStart = true;
  for (char* p = name; *p; p++) {
    if (componentStart && IsDeviceName(p)) {
      for (char* q = p + TextLength(p); q >= p; q--) q[1] = q[0];
      *p++ = '_';
    }
    if (*p == ':') *p = '_';
    componentStart = IsSeparator(*p);
  }
}

[[noreturn]] static void RefuseName(int message) {
  wsprintfA(MessageBuffer, GetMessageText(message), EntryPath);
  FatalError(MessageBuffer);
}

void ReadLocalHeader() {
  ReadFixedPart(EntryHeader, LOCAL_HEADER_SIZE, READ_LOCAL_SPANNED, READ_LOCAL);
  u16 flags = ReadU16(EntryHeader + LH_FLAGS);
  EntryEncrypted = flags & 1;
  EntryHasDescriptor = (flags >> 3) & 1;
  u16 nameLength = ReadU16(EntryHeader + LH_NAME_LENGTH);
  if (nameLength > NAME_MAX) FatalError(GetMessageText(MSG_NAME_TOO_LONG));
  ReadExact(nameLength, (u8*)EntryPath);
  SkipBytes(ReadU16(EntryHeader + LH_EXTRA_LENGTH));
  u32 compressed = ReadU32(EntryHeader + LH_COMPRESSED);
  ArchiveInput.remaining = compressed;

  // A NUL inside the stored name would hide its end from every later step:
  // "dir\0/" would not be taken for a folder entry and its text used as a path.
  if (nameLength == 0 || TextLength(EntryPath) != nameLength) FatalError(GetMessageText(MSG_INVALID_HEADER));
  if (IsUnsafeName(EntryPath)) RefuseName(MSG_UNSAFE_NAME);
  bool folder = IsSeparator(EntryPath[nameLength - 1]);
  MakeWindowsName(EntryPath);
  CopyText(CurrentPath, EntryPath, PATH_ROOM);
  if (folder) {
    CreateFolders();
    if (ReadU32(EntryHeader + LH_UNCOMPRESSED) == 0 && compressed > 0) SkipBytes(compressed);
  } else {
    BuildOutputPath();
    CreateFolders();
    if (!AskOverwrite()) {
      SkipBytes(compressed);
    } else {
      if (EntryEncrypted && !CheckEncryptionHeader())
        FatalError(GetMessageText(Password ? MSG_WRONG_PASSWORD : MSG_NO_PASSWORD));
      ExtractEntry();
    }
  }
  if (EntryHasDescriptor) SkipBytes(DESCRIPTOR_SIZE);
}

void SkipCentralHeader() {
  u8 header[CENTRAL_HEADER_SIZE];
  if (!ReadRecord(header, CENTRAL_HEADER_SIZE)) ReadError(READ_CENTRAL);
  u16 nameLength = ReadU16(header + 24);
  if (nameLength > NAME_MAX) FatalError(GetMessageText(MSG_NAME_TOO_LONG));
  ReadExact(nameLength, (u8*)EntryPath);
  SkipBytes(ReadU16(header + 26));
  SkipBytes(ReadU16(header + 28));
}

void ReadEndRecord() {
  u8 record[END_RECORD_SIZE];
  if (!ReadRecord(record, END_RECORD_SIZE)) ReadError(READ_END_RECORD);
  SkipBytes(ReadU16(record + 16));
}

void WalkArchive() {
  for (;;) {
    u8 signature[4];
    ReadFixedPart(signature, 4, READ_SIGNATURE_SPANNED, READ_SIGNATURE);
    if (IsSignature(signature, SIG_LOCAL)) {
      ReadLocalHeader();
    } else if (IsSignature(signature, SIG_CENTRAL)) {
      if (SpannedSet) return;  // the central directory is on the last disk
      SkipCentralHeader();
    } else if (IsSignature(signature, SIG_END)) {
      ReadEndRecord();
      return;
    } else if (IsSignature(signature, SIG_SPAN_ONE)) {
      // a spanned archive that fits on one disk: nothing to do
    } else if (!SpannedSet) {
      // includes the spanning marker, which a single file must not hold
      FatalError(GetMessageText(MSG_INVALID_HEADER));
    }
  }
}
