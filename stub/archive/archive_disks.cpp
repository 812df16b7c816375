// archive: spanned sets. Every disk's volume label reads "PKBACK#", a space
// or ".", and the disk's number; every disk holds the set's file under our
// name. The disk is the volume the program lies on: a drive, or a network
// share, whose label the system reads as a drive's. A program on no volume
// (a device's path) has no label to read, and each disk is taken as the
// user says. Includes archive/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

enum { LABEL_ROOM = 32 };

static bool IsDigit(wchar_t c) { return c >= '0' && c <= '9'; }

// The volume's root is the volume and a backslash, put there for the call.
s32 ReadDiskNumber(wchar_t* volume) {
  u32 end = TextLength(volume);
  if (!end) return -1;
  wchar_t label[LABEL_ROOM + 1];
  FillBytes(label, 0, sizeof label);
  volume[end] = '\\';
  volume[end + 1] = 0;
  BOOL read = GetVolumeInformationW(volume, label, LABEL_ROOM, 0, 0, 0, 0, 0);
  volume[end] = 0;
  if (!read) return -1;
  u32 i = 0;
  for (; i < SPAN_LABEL_PREFIX_LENGTH; i++)
    if (label[i] != (u8)SPAN_LABEL_PREFIX[i]) return -1;
  while (label[i] && label[i] != ' ' && label[i] != '.') i++;
  if (!label[i]) return -1;
  while (label[i] && !IsDigit(label[i])) i++;
  if (!label[i]) return -1;  // a separator but no number names no disk
  u32 number = 0;
  while (IsDigit(label[i])) number = number * 10 + (u32)(label[i++] - '0');
  return (u16)number;
}

static void WaitForDisk(u16 number, wchar_t* volume) {
  for (;;) {
    s32 found = ReadDiskNumber(volume);
    while (found < 0) found = AskDiskLabelAgain(number) ? ReadDiskNumber(volume) : number;
    ArchiveInput.currentDisk = (u16)found;
    if (found == number) return;
    AskForDisk(number, volume);
  }
}

// The set's file: our own path with ".EXE" or ".ZIP" for its extension.
static const wchar_t* SetFilePath(bool exeNames) {
  wchar_t* path = ArchiveInput.diskPath;
  CopyText(path, Settings.programPath, PROGRAM_PATH_ROOM);
  wchar_t* dot = 0;
  for (wchar_t* p = path; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '\\' || *p == '/') dot = 0;
  }
  if (!dot) dot = path + TextLength(path);
  CopyText(dot, exeNames ? L".EXE" : L".ZIP", 5);
  return path;
}

void RequestDisk(u16 number, bool exeNames) {
  if (ArchiveInput.file) {
    CloseHandle((HANDLE)ArchiveInput.file);
    ArchiveInput.file = 0;
  }
  // The set's file's path goes where the volume was.
  wchar_t* volume = ArchiveInput.diskPath;
  PathVolume(Settings.programPath, volume, PROGRAM_PATH_ROOM);
  WaitForDisk(number, volume);
  ArchiveInput.file = OpenFileToRead(SetFilePath(exeNames));
  if (!ArchiveInput.file) FatalHeaderCorrupt();
}
