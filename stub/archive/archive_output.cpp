// archive: output files and folders under the target folder: paths,
// folders, whether to overwrite, the file itself, its date and time. Includes
// archive/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

// A path that does not fit is refused rather than cut into another name; the
// messages that name a path rely on it being no longer than this. The entry
// is named as stored, which Entry.shownPath still holds.
static void CheckPathLength(const char* path) {
  if (TextLength(path) >= PATH_ROOM) FailWith(MSG_PATH_TOO_LONG, Entry.shownPath);
}

// A folder or file the system would not make: one whose path is longer than
// the system takes (its limit differs between systems and calls) is named as
// too long, like one that does not fit our buffer; anything else by message.
[[noreturn]] static void FailToMake(int message, const char* path) {
  if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) FailWith(MSG_PATH_TOO_LONG, Entry.shownPath);
  FailWith(message, path);
}

void BuildOutputPath() {
  char* path = Entry.path;
  if (Settings.unzipFolder[0]) {
    char work[PATH_WORK];
    CopyText(work, Settings.unzipFolder, PATH_WORK);
    AppendBackslash(work, PATH_WORK);
    const char* name = path;
    if (IsSeparator(*name)) name++;
    AppendText(work, name, PATH_WORK);
    CheckPathLength(work);
    CopyText(path, work, PATH_ROOM);
  }
  for (char* p = path; *p; p++)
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
  const char* path = Entry.path;
  u32 n = TextLength(path);
  if (n && IsSeparator(path[n - 1])) {
    CopyText(work, Settings.unzipFolder, PATH_WORK);
    u32 f = TextLength(work);
    if (f && !IsSeparator(work[f - 1])) AppendText(work, "\\", PATH_WORK);
    AppendText(work, path, PATH_WORK);
    CheckPathLength(work);
  } else {
    CopyText(work, path, PATH_WORK);
  }
  if (work[0] && work[1] == ':' && !IsValidDrive(work)) {
    char letter[2] = {work[0], 0};
    FailWith(MSG_INVALID_DRIVE, letter);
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

bool MayOverwrite() {
  if (Settings.overwriteWithoutPrompting || !PathExists(Entry.path)) return true;
  CopyText(Entry.shownPath, Entry.path, PATH_ROOM);
  return AskOverwrite(Entry.shownPath);
}

void CreateOutputFile() {
  HFILE file = _lcreat(Entry.path, 0);
  if (file == HFILE_ERROR) FailToMake(MSG_CANNOT_CREATE, Entry.path);
  CopyText(Entry.shownPath, Entry.path, PATH_ROOM);
  OutputStage.file = file;
}

void SetEntryTime() {
  u16 time = ReadU16(Entry.header + LOCAL_TIME);
  u16 date = ReadU16(Entry.header + LOCAL_DATE);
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
