// A self-extractor spanned over several disks: the archive, opened by the
// spanning marker, is cut into one file per disk at places where the
// extractor's reading rules let it go on with the next disk.
#pragma once
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "layout/sfx_layout.h"

struct SpanDisk {
  std::string label;          // the volume label the disk must carry: "PKBACK# 001"
  Bytes program;              // the self-extractor; on disk 1 only, else empty
  Bytes setFile;              // the set's file: on disk 1 with ".EXE" naming, the program itself
  std::uint32_t partStart;    // offset in the spanned archive of the disk's first archive byte
  std::uint32_t partSize;     // archive bytes on the disk
  std::uint32_t partAt;       // offset of that first byte in setFile
};

struct SpannedSet {
  std::vector<SpanDisk> disks;
  SfxParamValues params;      // of the self-extractor on disk 1
  std::size_t paramsAt;
  Bytes archive;              // the whole spanned archive, marker first
};

// diskBytes is the room on every disk; on disk 1 the self-extractor takes its
// share. zipNames keeps the set in ".ZIP" files beside the self-extractor.
SpannedSet BuildSpannedSet(const Bytes& stub, const std::string& stubLabel, ByteView zip,
                           const ZipArchive& archive, const SfxSettings& settings, std::uint64_t diskBytes,
                           bool zipNames);

// Refuses, before anything is packed, a folder whose entries or total
// unpacked bytes a spanned set cannot hold.
void CheckSpannable(std::uint64_t entries, std::uint64_t total);

// "PKBACK# 001" for disk 1.
std::string SpanLabel(std::size_t disk);

// The names a set is written under: the folder of each disk (from 1) beside
// the output, and the set's file in it, the output's stem with ".EXE" or
// ".ZIP".
std::filesystem::path SpanDiskFolder(const std::filesystem::path& output, std::size_t disk);
std::string SpanSetFileName(const std::filesystem::path& output, bool zipNames);
// The disk (from 1) whose folder holds file by those names; 0 when the
// folder is not named like a disk's.
std::size_t SpanDiskOf(const std::filesystem::path& file);

// Writes folders disk1, disk2, ... beside output; the set's file on each is
// output's name with ".EXE" or ".ZIP" in place of its extension. The set is
// written whole or not at all, and the disks beyond it of an earlier set of
// the same name are removed. Returns the folders' paths.
std::vector<std::string> WriteSpannedSet(const SpannedSet& set, const std::string& output, bool zipNames);

// Builds and writes the set and prints, for each disk, its folder and the
// volume label it must carry.
void MakeSpannedSet(const Bytes& stub, const std::string& stubLabel, ByteView zip, const ZipArchive& archive,
                    const SfxSettings& settings, std::uint64_t diskBytes, bool zipNames, const std::string& output,
                    std::ostream& report);
