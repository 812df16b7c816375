// The encrypted archives the known-answer tests read: how each is made with
// Info-ZIP zip or 7-Zip, its password, passwords that must be refused, and
// the entries it holds. Shared by the generator and the tests.
#pragma once
#include <cstdint>

namespace fixtures {

// Source files, written by the generator before the archives are made.
struct SourceFile {
  const char* name;
  enum Kind { TEXT, RECORDS } kind;
  uint32_t size, seed;
};
inline const SourceFile SourceFiles[] = {
    {"notes.txt", SourceFile::TEXT, 13000, 1},      // several 2048-byte refills even deflated
    {"records.bin", SourceFile::RECORDS, 9000, 2},  // binary, with long runs
};

struct Entry {
  const char* name;    // as stored; "-" for data zip read from standard input
  const char* source;  // the file whose bytes the entry holds
  uint16_t method;     // 0 stored, 8 deflated
  bool descriptor;     // general-purpose bit 3: CRC unknown when the header was written
  // What the local header's CRC field holds: the CRC, or, when zip could
  // not seek back to fill it in, the DOS time in its upper half.
  enum CrcField { CRC, TIME } localCrc;
};

enum { WRONG_PASSWORDS = 3, MAX_ENTRIES = 2 };

struct Archive {
  const char* file;
  const char* password;
  // The generator remakes the archive until unzip refuses every one of
  // these by the check byte; each differs from the password only slightly.
  const char* wrongPasswords[WRONG_PASSWORDS];
  // Run with sh in the fixture folder; %s is the password, single-quoted.
  const char* command;
  Entry entries[MAX_ENTRIES];
  int entryCount;
};

// zip encrypts in one pass: it sets bit 3 and takes the check byte from the
// time, and, when it can seek, fills in the local header's CRC afterwards.
// 7-Zip reads the file first and takes the check byte from the CRC.
// The CRC of notes.txt begins with 0xFF, which no DOS time does, so zip's
// entries of it tell the time rule from the CRC rule.
inline const Archive Archives[] = {
    {"infozip_stored.zip", "secret", {"Secret", "secre", "secret "},
     "zip -q -0 -P %s infozip_stored.zip notes.txt",
     {{"notes.txt", "notes.txt", 0, true, Entry::CRC}}, 1},
    // A high-bit byte in the password, and two encrypted entries in a row.
    {"infozip_deflated.zip", "Ses\xe9me 9", {"Sesame 9", "ses\xe9me 9", "Ses\xe9me 99"},
     "zip -q -9 -P %s infozip_deflated.zip notes.txt records.bin",
     {{"notes.txt", "notes.txt", 8, true, Entry::CRC}, {"records.bin", "records.bin", 8, true, Entry::CRC}}, 2},
    // Through a pipe zip cannot seek back: the CRC and sizes follow the data
    // in a descriptor.
    {"infozip_pipe.zip", "pw", {"PW", "p", "pw "},
     "cat notes.txt | zip -q -fz- -P %s - - | cat > infozip_pipe.zip",
     {{"-", "notes.txt", 8, true, Entry::TIME}}, 1},
    {"7zip_deflated.zip", "Zip Crypto 7", {"zip Crypto 7", "Zip Crypto", "Zip Crypto 77"},
     "7z a -bso0 -bsp0 -tzip -mem=ZipCrypto -p%s 7zip_deflated.zip notes.txt records.bin",
     {{"notes.txt", "notes.txt", 8, false, Entry::CRC}, {"records.bin", "records.bin", 8, false, Entry::CRC}}, 2},
    {"7zip_stored.zip", "0123456789", {"012345678", "1123456789", "0123456789 "},
     "7z a -bso0 -bsp0 -tzip -mx=0 -mem=ZipCrypto -p%s 7zip_stored.zip records.bin",
     {{"records.bin", "records.bin", 0, false, Entry::CRC}}, 1},
};

}  // namespace fixtures
