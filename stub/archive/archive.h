// archive: the ZIP archive in the program's own file, or in the files of a
// spanned set's disks, unzipped into the target folder: input, disks, the
// entry walk, output files and paths. This is its face for ui/ and app/; it
// tells and asks its user through archive_user.h, which ui/ implements.
// Includes base/, zip/, crc32/, inflate/, crypt/ and the message numbers.
#pragma once
#include "base/base.h"
#include "crypt/aes_format.h"
#include "crypt/crypt.h"
#include "zip/sfx_layout.h"
#include "zip/zip_layout.h"

enum {
  // This program's path: the most the system gives for a module's (32,767
  // characters) and its NUL. Only static buffers hold it.
  PROGRAM_PATH_ROOM = 32768,
  // The longest path the system takes in its short form: a folder's, which
  // must leave room for a file's 8.3 name (MAX_PATH less 12, less its NUL).
  SHORT_PATH_MAX = 247,
  // An output path: the target folder, a backslash and a stored name, which
  // the marks of device names lengthen by at most a quarter; and its NUL.
  PATH_ROOM = (int)SFX_FOLDER_ROOM + (int)ZIP_NAME_MAX + (int)ZIP_NAME_MAX / 4 + 8,
  INPUT_BLOCK = 65536,   // entry data read per refill, decrypted and decoded a block at a time
};

// The run's settings that an extraction works from: set by app/ at start-up
// and by the dialog before each Unzip.
struct RunSettings {
  wchar_t programPath[PROGRAM_PATH_ROOM];  // this program's file, its name as the system has it, in
                                          // the long form when the short one cannot name it
  wchar_t unzipFolder[SFX_FOLDER_ROOM];  // the target folder
  char password[PASSWORD_MAX + 1];     // empty until one is typed; a secret, wiped when replaced and at exit
  bool overwriteWithoutPrompting;
  bool spannedSet;                     // the archive is spread over disks
  bool exeDiskNames;                   // the set's files end in ".EXE", not ".ZIP"
};
extern RunSettings Settings;

// The entry being read. shownPath and encrypted are also the user
// interface's: the name it shows, and whether to ask for the password.
// Names and paths are UTF-16, decoded once from the stored name.
struct EntryState {
  u8 header[LOCAL_HEADER_SIZE];  // its local header as in the file (the signature left out)
  u8 storedName[ZIP_NAME_MAX + 1];  // its name as stored, NUL after it
  wchar_t path[PATH_ROOM];       // the output path, once built from the stored name
  wchar_t shownPath[PATH_ROOM];  // the name messages show: as written, then the output path
  u64 compressedSize;            // the header's sizes, or its ZIP64 extra field's
  u64 uncompressedSize;
  bool encrypted;                // this entry is; before the first, the archive is marked so
  AesField aes;                  // its AES field (strength 0: traditional or none)
};
extern EntryState Entry;

// Opens a file to read, others may read it too; 0 when it cannot be opened.
void* OpenFileToRead(const wchar_t* path);
// Opens the program's own file, which holds the archive and the blocks
// before it; the failure is the header-corrupt error.
void OpenArchive();
// Reads count bytes at offset of the open file; false when they are not all
// there. An offset of a 32-bit field beyond FILE_OFFSET_MAX is refused.
[[nodiscard]] bool ReadArchiveAt(u32 offset, void* dest, u32 count);
// The same at any offset, for the numbers of an archive beyond 2 GiB.
[[nodiscard]] bool ReadArchiveAtLarge(u64 offset, void* dest, u32 count);
// Returns when the set's file on the accepted disk is open; never returns when
// the user gives up or the file cannot be opened.
void RequestDisk(u16 number, bool exeNames);
// Unzips every entry; leaves through the user's failure or cancel.
void ExtractArchive();
// After an extraction, whole or broken off: a partly written file is closed
// (and stays on disk), and the keys are wiped.
void EndExtraction();
// Closes the archive file at the end of the run.
void CloseArchive();

// A DLL of the system folder, loaded by its full path, never by a bare name
// that a DLL planted beside a downloaded program could answer; 0 when it is not there.
void* LoadSystemLibrary(const char* name);
// Puts the long form's prefix before a full path, in place within room
// characters, unless it has one; false when it does not fit.
bool PutLongPrefix(wchar_t* path, u32 room);
// The path as the file functions of the system take it: as it is when it is
// short, else in its long form, in OutputStage.longPath; a path that not
// even that form holds is too long (message 41, naming Entry.shownPath).
const wchar_t* SystemPath(const wchar_t* path);
// The path without the long form's prefix, as the user knows it ("C:\...").
const wchar_t* WithoutLongPrefix(const wchar_t* path);
// The part of path after its last separator.
wchar_t* FileNamePart(wchar_t* path);
// text in the system's ANSI code page as UTF-16 in room characters; empty
// when it does not fit.
void WidenText(wchar_t* dest, const char* text, u32 room);
// A stored name of a file that stays inside the unzip folder: not empty, no
// leading separator, no drive, no ".." component, not a folder's name.
bool IsContainedFileName(const wchar_t* name);
// Entry.path for a stored file's name, as the walk names the file it unzips.
void PlaceStoredFile(const wchar_t* name);
