// archive: output files and folders under the target folder: paths,
// folders, whether to overwrite, the file itself, its date and time. Includes
// archive/ (and what it includes) and <windows.h>.
#include <windows.h>

#include "archive/archive_int.h"

// A path that does not fit is refused rather than cut into another name; the
// messages that name a path rely on it being no longer than this. The entry
// is named as stored, which Entry.shownPath still holds.
static void CheckPathLength(const wchar_t* path) {
  if (TextLength(path) >= PATH_ROOM) FailWith(MSG_PATH_TOO_LONG, Entry.shownPath);
}

// A folder or file the system would not make: one whose path is longer than
// the system takes (its limit differs between systems and calls) is named as
// too long, like one that does not fit our buffer; anything else by message.
[[noreturn]] static void FailToMake(int message, const wchar_t* path) {
  if (GetLastError() == ERROR_FILENAME_EXCED_RANGE) FailWith(MSG_PATH_TOO_LONG, Entry.shownPath);
  FailWith(message, path);
}

void BuildOutputPath() {
  wchar_t* path = Entry.path;
  if (Settings.unzipFolder[0]) {
    wchar_t work[PATH_WORK];
    CopyText(work, Settings.unzipFolder, PATH_WORK);
    AppendBackslash(work, PATH_WORK);
    const wchar_t* name = path;
    if (IsSeparator(*name)) name++;
    AppendText(work, name, PATH_WORK);
    CheckPathLength(work);
    CopyText(path, work, PATH_ROOM);
  }
  for (wchar_t* p = path; *p; p++)
    if (*p == '/') *p = '\\';
}

// Steps over "\\server\share" so that neither is ever created.
static wchar_t* SkipShare(wchar_t* p) {
  if (!(p[0] == '\\' && p[1] == '\\')) return p;
  p += 2;
  while (*p && !IsSeparator(*p)) p++;
  if (*p) p++;
  while (*p && !IsSeparator(*p)) p++;
  return p;
}

// One request for a folder that is new, as most are. One that is there
// already (or anything else of that name, which the file's creation then
// refuses) is taken as found, as before.
static void MakeFolder(const wchar_t* path) {
  if (CreateDirectoryW(SystemPath(path), 0)) return;
  DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || PathExists(path)) return;
  SetLastError(error);
  FailToMake(MSG_CANNOT_CREATE_FOLDER, path);
}

void ForgetFolders() { OutputStage.folderMade[0] = 0; }

void CreateFolders() {
  wchar_t work[PATH_WORK];
  const wchar_t* path = Entry.path;
  u32 n = TextLength(path);
  if (n && IsSeparator(path[n - 1])) {
    CopyText(work, Settings.unzipFolder, PATH_WORK);
    u32 f = TextLength(work);
    if (f && !IsSeparator(work[f - 1])) AppendText(work, L"\\", PATH_WORK);
    AppendText(work, path, PATH_WORK);
    CheckPathLength(work);
  } else {
    CopyText(work, path, PATH_WORK);
  }
  for (wchar_t* p = work; *p; p++)
    if (*p == '/') *p = '\\';
  wchar_t* end = FileNamePart(work);
  // The folder made or found last is there, and so is every folder above
  // it: only those below the whole components the two paths share are made.
  // Under Wine each check is a round trip to the wineserver, and the files
  // of one folder mostly follow each other.
  const wchar_t* made = OutputStage.folderMade;
  u32 same = 0;
  while (made[same] && made[same] == work[same] && work + same < end) same++;
  if (!(made[same] == 0 && work[same] == '\\'))
    while (same && work[same] != '\\') same--;
  if (!same && work[0] && work[1] == ':' && !IsValidDrive(work)) {
    wchar_t letter[2] = {work[0], 0};
    FailWith(MSG_INVALID_DRIVE, letter);
  }
  wchar_t* p = SkipShare(work);
  if (IsSeparator(*p)) p++;
  if (same && work + same + 1 > p) p = work + same + 1;
  while (p < end) {
    while (*p && !IsSeparator(*p)) p++;
    *p = 0;
    bool bareDrive = TextLength(work) == 2 && work[1] == ':';
    if (!bareDrive) MakeFolder(work);
    *p++ = '\\';
  }
  if (end > work) {
    end[-1] = 0;
    CopyText(OutputStage.folderMade, work, PATH_ROOM);
  }
}

// Opens the entry's file, which the disposition may create; false when the
// system refuses (GetLastError tells why).
static bool OpenOutputFile(DWORD disposition) {
  HANDLE file = CreateFileW(SystemPath(Entry.path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                            disposition, FILE_ATTRIBUTE_NORMAL, 0);
  if (file == INVALID_HANDLE_VALUE) return false;
  OutputStage.file = (int)(LONG_PTR)file;
  CopyText(Entry.shownPath, Entry.path, PATH_ROOM);
  return true;
}

// A file that is new is made at once: the one request both makes it and
// tells whether it was there. An encrypted entry's file is made only once
// the password fits (CreateOutputFile), so that a wrong one leaves every
// file as it was.
bool MayOverwrite() {
  if (!Entry.encrypted) {
    if (OpenOutputFile(CREATE_NEW)) return true;
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) FailToMake(MSG_CANNOT_CREATE, Entry.path);
  } else if (!PathExists(Entry.path)) {
    return true;
  }
  if (Settings.overwriteWithoutPrompting) return true;
  CopyText(Entry.shownPath, Entry.path, PATH_ROOM);
  return AskOverwrite(Entry.shownPath);
}

void CreateOutputFile() {
  if (!OutputStage.file && !OpenOutputFile(CREATE_ALWAYS)) FailToMake(MSG_CANNOT_CREATE, Entry.path);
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
