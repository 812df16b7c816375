// archive: the entry walk. The archive's records in file order, from the
// first local header to the end record (or, in a spanned set, the central
// directory), and the checks of every stored name. Includes archive/ (and
// what it includes), zip/ and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"
#include "zip/zip_signatures.h"

EntryState Entry;

// Reads a fixed record part; in a spanned set a short read moves on to the
// next disk and reads the part again from the start of its file.
static void ReadFixedPart(void* dest, u32 count, int spannedCode, int singleCode) {
  if (ReadRecord(dest, count)) return;
  if (!Settings.spannedSet) ReadError(singleCode);
  RequestDisk((u16)(ArchiveInput.currentDisk + 1), Settings.exeDiskNames);
  if (!ReadRecord(dest, count)) ReadError(spannedCode);
}

// A name must not lead out of the target folder: no component may be "..",
// nor anything of dots and blanks that the system would read as "..".
static bool IsUnsafeName(const wchar_t* name) {
  const wchar_t* p = name;
  while (*p) {
    u32 dots = 0;
    bool onlyDots = true;
    const wchar_t* start = p;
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
// written with "_" before it, and ':' becomes '_', as do the characters no
// Windows name may hold (controls and <>"|?*): the system would refuse them
// in a short path, but a long one goes to the file system unchecked and
// could make a file that other programs cannot open. Each "_" needs a device
// name of three or more characters and a separator: a name of ZIP_NAME_MAX
// characters grows by at most a quarter and stays within Entry.path.
enum { DEVICE_NAME_MAX = 7 };

// The component at start, up to its extension, is a device name.
static bool IsDeviceName(const wchar_t* start) {
  // Every name below starts with one of these letters: most components are
  // told apart by their first character, without the comparisons.
  wchar_t first = *start | 0x20;
  if (first != 'c' && first != 'p' && first != 'a' && first != 'n' && first != 'l') return false;
  wchar_t base[DEVICE_NAME_MAX + 1];
  u32 n = 0, kept = 0;
  for (const wchar_t* p = start; *p && *p != '.' && !IsSeparator(*p); p++) {
    if (n < DEVICE_NAME_MAX) base[n] = *p;
    n++;
    if (*p != ' ') kept = n;
  }
  if (kept > DEVICE_NAME_MAX) return false;
  base[kept] = 0;
  // COM1 to COM9 and LPT1 to LPT9 all compare as the first of them, and so
  // do those with a superscript digit, which Windows reserves too.
  wchar_t digit = base[3];
  if (kept == 4 && ((digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3)) base[3] = '1';
  const wchar_t* name = L"CON\0PRN\0AUX\0NUL\0CONIN$\0CONOUT$\0COM1\0LPT1\0";
  for (; *name; name += TextLength(name) + 1)
    if (!lstrcmpiW(base, name)) return true;
  return false;
}

// Windows drops the trailing dots and blanks of a path's last component
// only: "x. /y.txt" would make the folder "x" and then look for "x. ". Every
// component loses them here, and one left empty (a leading or doubled
// separator, "./") is dropped, so the folders made and the file written are
// the ones the name says, and messages show that name. Only shortens.
// Returns false when a file's own name is left empty ("a/." or " ").
// A kept component is followed by the separator that followed it as stored,
// so that a name too long for the system is still shown much as stored.
static bool TidyComponents(wchar_t* name, bool folder) {
  wchar_t* out = name;
  const wchar_t* p = name;
  wchar_t separator = 0;  // the one after the last component kept
  while (*p) {
    const wchar_t* start = p;
    while (*p && !IsSeparator(*p)) p++;
    const wchar_t* end = p;
    while (end > start && (end[-1] == '.' || end[-1] == ' ')) end--;
    if (end > start) {
      if (separator) *out++ = separator;
      while (start < end) *out++ = *start++;
      separator = *p;
    } else if (!*p && !folder && start < p) {
      return false;
    }
    if (*p) p++;
  }
  if (folder && separator) *out++ = separator;
  *out = 0;
  return true;
}

static bool IsReservedCharacter(wchar_t c) {
  if (c < 0x20) return true;
  for (const char* r = ":<>\"|?*"; *r; r++)
    if (c == (wchar_t)*r) return true;
  return false;
}

static void MakeWindowsName(wchar_t* name) {
  bool componentStart = true;
  for (wchar_t* p = name; *p; p++) {
    if (componentStart && IsDeviceName(p)) {
      for (wchar_t* q = p + TextLength(p); q >= p; q--) q[1] = q[0];
      *p++ = '_';
    }
    if (IsReservedCharacter(*p)) *p = '_';
    componentStart = IsSeparator(*p);
  }
}

// The name an entry is written under: its components tidied, then made
// names Windows takes as files. False when a file is left without a name.
static bool MakeWrittenName(wchar_t* name, bool folder) {
  if (!TidyComponents(name, folder)) return false;
  MakeWindowsName(name);
  return true;
}

bool IsContainedFileName(const wchar_t* name) {
  wchar_t tidied[PATH_ROOM];
  CopyText(tidied, name, PATH_ROOM);
  u32 n = TextLength(name);
  return n && !IsSeparator(name[0]) && name[1] != ':' && !IsSeparator(name[n - 1]) && !IsUnsafeName(name) &&
         TidyComponents(tidied, false);
}

void PlaceStoredFile(const wchar_t* name) {
  CopyText(Entry.path, name, PATH_ROOM);
  MakeWrittenName(Entry.path, false);  // IsContainedFileName has passed it
  BuildOutputPath();
}

// The entry's sizes: the local header's, or, for each that holds the ZIP64
// mark, the ZIP64 extra field's, which gives the marked ones in the order
// uncompressed, compressed. extra holds the header's extra fields. Returns
// whether the header has a ZIP64 extra field; a mark it does not answer
// makes the header invalid.
static bool ReadEntrySizes(const u8* extra, u32 length) {
  u32 sizes[2] = {ReadU32(Entry.header + LOCAL_UNCOMPRESSED), ReadU32(Entry.header + LOCAL_COMPRESSED)};
  u64* taken[2] = {&Entry.uncompressedSize, &Entry.compressedSize};
  const u8* zip64 = 0;
  u32 zip64Length = 0;
  for (u32 at = 0; at + 4 <= length;) {
    u32 fieldLength = ReadU16(extra + at + 2);
    if (ReadU16(extra + at) == EXTRA_ZIP64) {
      zip64 = extra + at + 4;
      zip64Length = length - (at + 4) < fieldLength ? length - (at + 4) : fieldLength;
      break;
    }
    at += 4 + fieldLength;
  }
  for (int i = 0; i < 2; i++) {
    *taken[i] = sizes[i];
    if (sizes[i] != ZIP64_SENTINEL32) continue;
    if (zip64Length < 8) FailWith(MSG_INVALID_HEADER);
    *taken[i] = ReadU32(zip64) | (u64)ReadU32(zip64 + 4) << 32;
    zip64 += 8;
    zip64Length -= 8;
  }
  return zip64 != 0;
}

// The stored name as UTF-16 in Entry.path: as UTF-8 when the header flags
// it so, else in the system's ANSI code page, as earlier builders wrote it.
// A name flagged UTF-8 that is not is damaged: it is shown with its bad
// bytes replaced, and nothing is written under it.
static void DecodeStoredName(u32 length, bool utf8) {
  const char* stored = (const char*)Entry.storedName;
  wchar_t* path = Entry.path;
  int n = MultiByteToWideChar(utf8 ? CP_UTF8 : CP_ACP, utf8 ? MB_ERR_INVALID_CHARS : 0, stored, (int)length, path,
                              PATH_ROOM - 1);
  if (n <= 0) {
    n = MultiByteToWideChar(CP_UTF8, 0, stored, (int)length, path, PATH_ROOM - 1);
    path[n > 0 ? n : 0] = 0;
    FailWith(MSG_DAMAGED_NAME, path);
  }
  path[n] = 0;
}

static void ReadLocalHeader() {
  u8* header = Entry.header;
  ReadFixedPart(header + ZIP_SIGNATURE_SIZE, LOCAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE, READ_LOCAL_SPANNED, READ_LOCAL);
  u16 flags = ReadU16(header + LOCAL_FLAGS);
  Entry.encrypted = flags & FLAG_ENCRYPTED;
  u16 nameLength = ReadU16(header + LOCAL_NAME_LENGTH);
  if (nameLength > ZIP_NAME_MAX) FailWith(MSG_NAME_TOO_LONG);
  ReadExact(nameLength, Entry.storedName);
  // The extra fields go through the input buffer, free between entries.
  u16 extraLength = ReadU16(header + LOCAL_EXTRA_LENGTH);
  if (!ReadRecord(ArchiveInput.buffer, extraLength)) ReadError(READ_SKIP);
  bool zip64 = ReadEntrySizes(ArchiveInput.buffer, extraLength);
  ReadEntryExtra(ArchiveInput.buffer, extraLength);
  u64 compressed = Entry.compressedSize;
  ArchiveInput.remaining = compressed;

  // A NUL inside the stored name would hide its end from every later step:
  // "dir\0/" would not be taken for a folder entry and its text used as a path.
  if (nameLength == 0 || TextLength((const char*)Entry.storedName) != nameLength) FailWith(MSG_INVALID_HEADER);
  DecodeStoredName(nameLength, flags & FLAG_UTF8_NAME);
  wchar_t* path = Entry.path;
  if (IsUnsafeName(path)) FailWith(MSG_UNSAFE_NAME, path);
  bool folder = IsSeparator(path[TextLength(path) - 1]);
  if (!MakeWrittenName(path, folder)) FailWith(MSG_INVALID_HEADER);
  CopyText(Entry.shownPath, path, PATH_ROOM);
  if (folder) {
    // A folder has no data to unzip; whatever its sizes claim is passed
    // over, so that the walk goes on where the header says the entry ends.
    if (path[0]) CreateFolders();
    SkipBytes(compressed);
  } else {
    BuildOutputPath();
    CreateFolders();
    if (!MayOverwrite()) {
      SkipBytes(compressed);
    } else {
      if (Entry.encrypted && !CheckEncryptionHeader())
        FailWith(Settings.password[0] ? MSG_WRONG_PASSWORD : MSG_NO_PASSWORD);
      ExtractEntry();
    }
  }
  if (flags & FLAG_DESCRIPTOR) SkipBytes(zip64 ? ZIP64_DESCRIPTOR_SIZE : DESCRIPTOR_SIZE);
}

// The central directory header and its name are read to be passed over.
static void SkipCentralHeader() {
  u8 header[CENTRAL_HEADER_SIZE];
  if (!ReadRecord(header + ZIP_SIGNATURE_SIZE, CENTRAL_HEADER_SIZE - ZIP_SIGNATURE_SIZE)) ReadError(READ_CENTRAL);
  u16 nameLength = ReadU16(header + CENTRAL_NAME_LENGTH);
  if (nameLength > ZIP_NAME_MAX) FailWith(MSG_NAME_TOO_LONG);
  ReadExact(nameLength, Entry.storedName);
  SkipBytes(ReadU16(header + CENTRAL_EXTRA_LENGTH));
  SkipBytes(ReadU16(header + CENTRAL_COMMENT_LENGTH));
}

static void ReadEndRecord() {
  u8 record[END_RECORD_SIZE];
  if (!ReadRecord(record + ZIP_SIGNATURE_SIZE, END_RECORD_SIZE - ZIP_SIGNATURE_SIZE)) ReadError(READ_END_RECORD);
  SkipBytes(ReadU16(record + END_COMMENT_LENGTH));
}

// A ZIP64 end record, which gives the length of its rest, and its locator
// are passed over, as the end record's own numbers are.
static void SkipZip64EndRecord() {
  u8 length[8];
  if (!ReadRecord(length, sizeof length)) ReadError(READ_END_RECORD);
  SkipBytes(ReadU32(length) | (u64)ReadU32(length + 4) << 32);
}

void WalkArchive() {
  for (;;) {
    u8 signature[ZIP_SIGNATURE_SIZE];
    ReadFixedPart(signature, ZIP_SIGNATURE_SIZE, READ_SIGNATURE_SPANNED, READ_SIGNATURE);
    if (IsZipSignature(signature, SIG_LOCAL)) {
      ReadLocalHeader();
    } else if (IsZipSignature(signature, SIG_CENTRAL)) {
      if (Settings.spannedSet) return;  // the central directory is on the last disk
      SkipCentralHeader();
    } else if (IsZipSignature(signature, SIG_END)) {
      ReadEndRecord();
      return;
    } else if (IsZipSignature(signature, SIG_ZIP64_END)) {
      SkipZip64EndRecord();
    } else if (IsZipSignature(signature, SIG_ZIP64_LOCATOR)) {
      SkipBytes(ZIP64_LOCATOR_SIZE - ZIP_SIGNATURE_SIZE);
    } else if (IsZipSignature(signature, SIG_SPAN_ONE)) {
      // a spanned archive that fits on one disk: nothing to do
    } else if (!Settings.spannedSet) {
      // includes the spanning marker, which a single file must not hold
      FailWith(MSG_INVALID_HEADER);
    }
  }
}

void ExtractArchive() {
  ForgetFolders();
  PositionArchive();
  WalkArchive();
}
