// archive: spanned sets. Every disk's volume label reads "PKBACK#", a space
// or ".", and the disk's number; every disk holds the set's file under our
// name. Includes archive/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

enum { LABEL_ROOM = 32 };

static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

s32 ReadDiskNumber(const char* drive) {
  char root[4] = {drive[0], ':', '\\', 0};
  char label[LABEL_ROOM + 1];
  FillBytes(label, 0, sizeof label);
  if (!GetVolumeInformationA(root, label, LABEL_ROOM, 0, 0, 0, 0, 0)) return -1;
  if (CompareBytes(label, SPAN_LABEL_PREFIX, SPAN_LABEL_PREFIX_LENGTH)) return -1;
  u32 i = SPAN_LABEL_PREFIX_LENGTH;
  while (label[i] && label[i] != ' ' && label[i] != '.') i++;
  if (!label[i]) return -1;
  while (label[i] && !IsDigit(label[i])) i++;
  if (!label[i]) return -1;  // a separator but no number names no disk
  u32 number = 0;
  while (IsDigit(label[i])) number = number * 10 + (u32)(label[i++] - '0');
  return (u16)number;
}

static void WaitForDisk(u16 number, const char* drive) {
  for (;;) {
    s32 found = ReadDiskNumber(drive);
    while (found < 0) found = AskDiskLabelAgain(number) ? ReadDiskNumber(drive) : number;
    ArchiveInput.currentDisk = (u16)found;
    if (found == number) return;
    AskForDisk(number, drive);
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
  const char drive[3] = {(char)WithoutLongPrefix(Settings.programPath)[0], ':', 0};
  WaitForDisk(number, drive);
  ArchiveInput.file = OpenFileToRead(SetFilePath(exeNames));
  if (!ArchiveInput.file) FatalHeaderCorrupt();
}
