// Output files and folders under the target folder: paths, folders, the
// overwrite question, the file itself, the write check, date and time.
#include <windows.h>

#include "extract/entry.h"
#include "extract/stage.h"
#include "resources/messages.h"
#include "startup/recovery.h"
#include "startup/startup.h"
#include "ui/ui.h"

enum { OVERWRITE_TEXT_ROOM = 320 };

[[noreturn]] static void FailWithPath(int message, const char* path) {
  wsprintfA(MessageBuffer, GetMessageText(message), path);
  FatalError(MessageBuffer);
}

// A path that does not fit is refused rather than cut into another name; the
// messages that name a path rely on it being no longer than this. The entry
// is named as stored, which CurrentPath still holds.
static void CheckPathLength(const char* path) {
  if (TextLength(path) >= PATH_ROOM) FailWithPath(MSG_PATH_TOO_LONG, CurrentPath);
}

// A folder or file the system would not make: one whose path is longer than
// the system takes (its limit differs between systems and calls) is named as
// too long, like one that does not fit our buffer; anything else by message.
[[noreturn]] static void FailToMake(int message, const char* path) {
  if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) FailWithPath(MSG_PATH_TOO_LONG, CurrentPath);
  FailWithPath(message, path);
}

void BuildOutputPath() {
  if (UnzipFolder[0]) {
    char work[PATH_WORK];
    CopyText(work, UnzipFolder, PATH_WORK);
    AppendBackslash(work, PATH_WORK);
    const char* name = EntryPath;
    if (IsSeparator(*name)) name++;
    AppendText(work, name, PATH_WORK);
    CheckPathLength(work);
    CopyText(EntryPath, work, PATH_ROOM);
  }
  for (char* p = EntryPath; *p; p++)
    if (*p == '/') *p = '\\';
}

// Steps over "\\server\share" so that neither is ever created.
static char* SkipShare(char* p) {
  if (!(p[0] == '\\' && p[1] == '\\')) return p;
  p += 2;
  while (*p && !IsSeparator(*p)) p++;
  if (*p) p++;
  while (*p && !IsSeparator(*p)) p++;
  return p;
}

void CreateFolders() {
  char work[PATH_WORK];
  u32 n = TextLength(EntryPath);
  if (n && IsSeparator(EntryPath[n - 1])) {
    CopyText(work, UnzipFolder, PATH_WORK);
    u32 f = TextLength(work);
    if (f && !IsSeparator(work[f - 1])) AppendText(work, "\\", PATH_WORK);
    AppendText(work, EntryPath, PATH_WORK);
    CheckPathLength(work);
  } else {
    CopyText(work, EntryPath, PATH_WORK);
  }
  if (work[0] && work[1] == ':' && !IsValidDrive(work)) {
    char letter[2] = {work[0], 0};
    FailWithPath(MSG_INVALID_DRIVE, letter);
  }
  char* p = SkipShare(work);
  if (IsSeparator(*p)) p++;
  char* end = FileNamePart(work);
  while (p < end) {
    while (*p && !IsSeparator(*p)) p++;
    *p = 0;
    bool bareDrive = TextLength(work) == 2 && work[1] == ':';
    if (!bareDrive && !PathExists(work) && !CreateDirectoryA(work, 0)) FailToMake(MSG_CANNOT_CREATE_FOLDER, work);
    *p++ = '\\';
  }
}

bool AskOverwrite() {
  if (OverwriteWithoutPrompting || !PathExists(EntryPath)) return true;
  if (ProgressState.MeterShown) RefreshMeter();
  CopyText(CurrentPath, EntryPath, PATH_ROOM);
  char text[OVERWRITE_TEXT_ROOM];
  wsprintfA(text, GetMessageText(MSG_ASK_OVERWRITE), CurrentPath);
  switch (MessageBoxA((HWND)MainWindow, text, SfxCaption, MB_YESNOCANCEL)) {
    case IDYES:
      return true;
    case IDNO:
      return false;
    default:
      LeaveWithCode(ABORT_CANCELLED);
  }
}

void CreateOutputFile() {
  HFILE file = _lcreat(EntryPath, 0);
  if (file == HFILE_ERROR) FailToMake(MSG_CANNOT_CREATE, EntryPath);
  CopyText(CurrentPath, EntryPath, PATH_ROOM);
  OutputStage.file = file;
}

void CheckWrite(u32 result, u32 expected) {
  if (result == (u32)HFILE_ERROR || result != expected) FailWithPath(MSG_WRITE_ERROR, CurrentPath);
  if (PollUserAbort()) LeaveWithCode(ABORT_CANCELLED);
}

void SetEntryTime() {
  u16 time = ReadU16(EntryHeader + LH_TIME);
  u16 date = ReadU16(EntryHeader + LH_DATE);
  u16 seconds = time & 31, minutes = (time >> 5) & 63, hours = time >> 11;
  if (seconds > 29) seconds = 29;
  if (minutes > 59) minutes = 59;
  if (hours > 23) hours = 23;
  u16 day = date & 31, month = (date >> 5) & 15;
  if (day == 0) day = 1;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  time = (u16)(seconds | (minutes << 5) | (hours << 11));
  date = (u16)(day | (month << 5) | (date & 0xFE00));
  FILETIME local, utc;
  DosDateTimeToFileTime(date, time, &local);
  LocalFileTimeToFileTime(&local, &utc);
  HANDLE handle = (HANDLE)(LONG_PTR)OutputStage.file;
  SetFileTime(handle, &utc, &utc, &utc);
}

void FormatUnzipping(char* dest, u32 room) {
  // The longest name is a whole path; the room given always holds it.
  if (room < PATH_ROOM + 32) {
    dest[0] = 0;
    return;
  }
  wsprintfA(dest, GetMessageText(MSG_UNZIPPING), FileNamePart(CurrentPath));
}
