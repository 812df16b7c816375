// Reading a spanned set back from where mksfx --span wrote it: the folders
// disk1, disk2, ... beside one another, each holding the set's file, the
// program on disk 1 (SpanDiskFolder, SpanSetFileName). --list, --test and
// --dump take any of its files.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "zipfile/zip64.h"

// " where the set's disks lie beside it in folders disk1, disk2, ..., as
// mksfx --span writes them": the end of a refusal of a file of a set alone.
extern const char SPAN_SET_BESIDE[];
// "set: disk DISK of LAST, the central directory on disks FIRST to LAST\n",
// "on disk LAST" when it is on one.
std::string SpanSetLine(std::size_t disk, std::size_t first, std::size_t last);

// Where the parameter block says, else the last end record in the file;
// none when there is none.
std::optional<std::size_t> FindEnd(ByteView file);

// Which disk of which set a file given to --list, --test or --dump is.
struct SpanDiskPlace {
  std::size_t disk = 0;  // from 1
  std::string setName;   // the set's file on every disk: "OUT.EXE" or "OUT.ZIP"
};
// Whether --test and --dump take file for a disk of a spanned set: the
// program of one (its flags say so), or, in a folder named as a disk's, a
// file without a parameter block that opens with the spanning marker, or
// has no end record, or a later disk's.
bool IsSpanDisk(ByteView file, const std::string& label);
// The disk the file's folder is named for (0 when it is not), and the set's
// file name, from the program's flags or the file's own name.
SpanDiskPlace SpanDiskPlaceOf(ByteView file, const std::string& label);

// A spanned set's central directory and end record, gathered from the
// set's disks beside the file given, which the set's end record says they
// are on.
struct GatheredDirectory {
  Bytes bytes;           // the directory, then the end record and comment
  std::size_t end = 0;   // where the end record begins in bytes
  std::size_t first = 0, last = 0;  // the disks it is on, from 1; last is the set's last disk
  std::vector<std::size_t> shares;  // the directory's bytes on each of them, first to last
  std::uint64_t centralOffset = 0;  // where it begins on disk first
  std::size_t lastEnd = 0;          // where the end record begins on disk last
  std::string program;              // the set's program on disk 1, named as the file given is
  std::string disks;     // "set: disk N of LAST, the central directory on disks FIRST to LAST\n"
};
GatheredDirectory GatherDirectory(ByteView file, const std::string& label, const SpanDiskPlace& place);

// The whole set as one archive: each disk's archive bytes one after
// another, without the spanning marker, the central directory and end
// record pointing into it as in an archive of one disk; and the program of
// disk 1. Refuses, naming it, a disk that is not there, and a set whose
// records do not fit together as "LABEL: damaged: WHY".
struct JoinedSet {
  Bytes archive;
  std::size_t end = 0;   // where the end record begins in archive
  Bytes program;         // the self-extractor on disk 1, up to its archive
  std::size_t disks = 0;
};
JoinedSet JoinSpannedSet(ByteView file, const std::string& label, const SpanDiskPlace& place);
