// The current entry: its local header, its names, and the output it goes to.
#pragma once
#include "base/base.h"

enum {
  LOCAL_HEADER_SIZE = 26,  // after the signature
  CENTRAL_HEADER_SIZE = 42,
  END_RECORD_SIZE = 18,
  DESCRIPTOR_SIZE = 16,
  NAME_MAX = 200,
  PATH_ROOM = 264,  // a path of up to 263 characters and its NUL
  PATH_WORK = 520,
};

// Field offsets inside EntryHeader.
enum {
  LH_FLAGS = 2,
  LH_METHOD = 4,
  LH_TIME = 6,
  LH_DATE = 8,
  LH_CRC = 10,
  LH_COMPRESSED = 14,
  LH_UNCOMPRESSED = 18,
  LH_NAME_LENGTH = 22,
  LH_EXTRA_LENGTH = 24,
};

extern u8 EntryHeader[LOCAL_HEADER_SIZE];
extern char EntryPath[PATH_ROOM];
extern char CurrentPath[PATH_ROOM];

void WalkArchive();
void ReadLocalHeader();
void SkipCentralHeader();
void ReadEndRecord();

void BuildOutputPath();
void CreateFolders();
bool AskOverwrite();
void CreateOutputFile();
void ExtractEntry();
// Checks that a write of expected bytes wrote them all, then lets the user abort.
void CheckWrite(u32 result, u32 expected);
void SetEntryTime();
// "Unzipping <file name>" into dest (room bytes).
void FormatUnzipping(char* dest, u32 room);

// Path helpers. Stored names may use either separator.
inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }
char* FileNamePart(char* path);
bool PathExists(const char* path);
void AppendBackslash(char* path, u32 room);
bool IsValidDrive(const char* path);
