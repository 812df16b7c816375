// archive: the layer's private parts, shared by its files: the reader of the
// archive, the output stage, and the steps of one entry. Nothing outside
// archive/ includes this. Includes archive.h (and what it includes) and
// archive_user.h.
#pragma once
#include "archive/archive.h"
#include "archive/archive_user.h"

// ArchiveInput: the one reader of the archive. It also hands each entry's
// data on, a block at a time and decrypted, to the stored copy and the decoder.
// OpenArchive and RequestDisk set the file, each local header the count,
// EndExtraction wipes the keys, CloseArchive closes the file.
struct ArchiveInputState {
  void* file;              // the open file's handle; 0 = none open
  u64 remaining;           // compressed bytes of the current entry not yet read
  u16 currentDisk;         // disk that RequestDisk last accepted
  ZipKeys keys;            // the current entry's decryption, when it is encrypted
  u8 buffer[INPUT_BLOCK];  // the block the last refill read, decrypted
  wchar_t diskPath[PROGRAM_PATH_ROOM + 4];  // a spanned set's file: the program's path, another extension
};
extern ArchiveInputState ArchiveInput;

// OutputStage: where an entry's data goes, a block at a time: the open
// output file, and the CRC-32 of what has been written to it; and the folder
// that the files go into. MayOverwrite or ExtractEntry opens the file;
// EndExtraction closes a file that an error left open. ExtractArchive
// forgets the folder, CreateFolders keeps it.
enum {
  LONG_PREFIX = 8,                            // "\\?\UNC\" before a share's path, "\\?\" before others
  LONG_PATH_ROOM = 2 * PATH_ROOM + LONG_PREFIX,  // the full path of a relative one, and the prefix
};

struct OutputStageState {
  int file;                   // output file handle; 0 = none open
  u32 crc;                    // CRC-32 of the bytes written to it so far
  u64 left;                   // bytes the header declares that have not been written yet
  wchar_t longPath[LONG_PATH_ROOM];  // a path handed to the system in its long form (SystemPath)
  wchar_t folderMade[PATH_ROOM];  // the folder last made or found in this extraction (no closing
                              // backslash), which is there with all above it; empty at first
};
extern OutputStageState OutputStage;

// ---- Input (archive_input.cpp) ----------------------------------------

// The codes that FailReading shows after message 36: where the read came up short.
enum {
  READ_NAME = 1,                // a local or central header's name
  READ_ENTRY_DATA = 2,          // an entry's data (or a damaged stream that asks for more)
  READ_LOCAL_SPANNED = 3,       // a local header, even after the next disk was opened
  READ_LOCAL = 4,               // a local header in a single file
  READ_CENTRAL = 6,             // a central directory header
  READ_END_RECORD = 7,          // the end-of-central-directory record
  READ_SIGNATURE_SPANNED = 8,   // a signature, even after the next disk was opened
  READ_SIGNATURE = 9,           // a signature in a single file
  READ_SKIP = 10,               // a skip that would pass the end of the file
  READ_ENCRYPTION_HEADER = 14,  // an entry's 12-byte encryption header
};
[[noreturn]] void ReadError(int code);
// Moves to the archive's first record: on disk 1 of a spanned set, else at
// its offset in the program's file.
void PositionArchive();
// Reads count bytes from the archive file; true when all of them came.
bool ReadRecord(void* dest, u32 count);
// Reads exactly count bytes into dest and stores a NUL after them.
void ReadExact(u32 count, u8* dest);
// Moves on count bytes. In a single file a skip past its end is READ_SKIP; in
// a spanned set it goes on from the start of the next disk.
void SkipBytes(u64 count);
// Reads the next block of the current entry's data into the buffer, at most
// INPUT_BLOCK bytes, and decrypts it in place when the entry is encrypted.
// Returns its size; 0 once the entry's data is used up.
u32 RefillInput();
// Reads the entry's encryption header and checks the password against it;
// false when it does not fit (or none was typed). The keys are then ready.
bool CheckEncryptionHeader();

// ---- AES entries (archive_aes.cpp) ----------------------------------------

// Takes the local header's extra fields, length bytes at field. An AES entry's field
// goes into Entry.aes, and the header copy then holds its real method; an
// entry of the AES method without a usable field is an unsupported method.
void ReadEntryExtra(const u8* field, u32 length);
// Reads salt and verifier and checks the password; false when it does not
// fit. The keys are then ready, and the count of bytes left leaves out the
// authentication code.
bool CheckAesHeader();
// Decrypts count bytes of the entry's data in place, in file order, and
// takes them into the authentication code.
void DecryptAesBytes(u8* data, u32 count);
// At the end of an AES entry's data: the rest is read, and the code compared;
// a mismatch is a damaged file, which EndExtraction then removes. Does
// nothing for other entries.
void FinishDecryption();
// The file of an AES entry whose code has not been compared yet is removed:
// its data is not left under the entry's name when no code has vouched for it.
void RemoveUncheckedFile();
// Destroys the AES key and code and wipes everything derived from the password.
void WipeAesKeys();

// ---- Disks (archive_disks.cpp) ------------------------------------------

// The disk number in the volume label of the drive ("A:"), or -1 for none.
s32 ReadDiskNumber(wchar_t* volume);

// ---- The walk and one entry (archive_walk.cpp, archive_entry.cpp) ---------

void WalkArchive();
// Unzips the entry whose local header has been read into its file.
void ExtractEntry();

// ---- Output (archive_output.cpp, archive_paths.cpp) -----------------------

enum { PATH_WORK = PATH_ROOM };  // a folder and a name joined, before the check of their length

void BuildOutputPath();
// Starts an extraction knowing of no folder that is there.
void ForgetFolders();
// Makes the folders of Entry.path (a folder entry's own too) that are not there.
void CreateFolders();
// true when the entry's file is to be written: it is new (and then open),
// or the user says so.
bool MayOverwrite();
// Opens the entry's file for writing, unless MayOverwrite made it already.
void CreateOutputFile();
// Passes length bytes of the entry's output on: runs the CRC over them,
// writes them, checks the write and reports them. Output past the size the
// header declares is damaged data, and nothing of it is written.
void WriteOutput(const u8* data, u32 length);
void SetEntryTime();

// Path helpers. Stored names may use either separator (IsSeparator).
bool PathExists(const wchar_t* path);
void AppendBackslash(wchar_t* path, u32 room);
bool IsValidDrive(const wchar_t* path);
