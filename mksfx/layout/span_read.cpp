/*
 * Reads a spanned set back from its disk folders: it finds end records, decides whether a file is
 * a disk of a set, gathers the central directory from the disks beside the file given, and joins
 * every disk into one archive. SpanDiskPlaceOf gives the disk number and set file name; SetFiles
 * turns a disk number into a path, or into the bytes already given; GatherDirectory walks forward
 * to the last disk and collects the directory; JoinSpannedSet runs GatherDirectory first, then
 * appends each disk's archive bytes and rewrites the directory's offsets for one disk.
 */
#include "layout/span_read.h"

#include <algorithm>
#include <filesystem>

#include "common/file_io.h"
#include "layout/params_block.h"
#include "layout/span_set.h"
#include "zip/zip_layout.h"

namespace fs = std::filesystem;

namespace {

// The signature, the fixed record and the comment length it declares must all lie inside the file,
// so a stray signature whose comment would run past the end is passed over.
bool EndRecordFits(ByteView file, std::size_t at) {
  return HasSignature(file, at, ZIP_END_SIG) && HasRange(file, at, END_RECORD_SIZE) &&
         HasRange(file, at + END_RECORD_SIZE, GetU16(file, at + END_COMMENT_LENGTH));
}

// The disks' files by the set's names, beside the file given.
struct SetFiles {
  // label and place are held by reference, so a SetFiles must not outlive the caller's arguments.
  const std::string& label;
  const SpanDiskPlace& place;
  ByteView given;
  fs::path output;  // where the set was written
  // When the given file's name differs from setName, its bytes are never used as a disk; every
  // disk is read from its folder.
  bool givenIsPart;  // the set's file on its disk, not the program beside a set kept in ".ZIP" files

  // output is the set's path one folder above the disk folder: for label "out/disk2/OUT.EXE",
  // output is "out/OUT.EXE", and Name(3) is "out/disk3/OUT.EXE".
  SetFiles(ByteView file, const std::string& l, const SpanDiskPlace& p)
      : label(l), place(p), given(file), output(fs::path(l).parent_path().parent_path() / p.setName),
        givenIsPart(fs::path(l).filename() == p.setName) {}
  std::string Name(std::size_t d) const { return (SpanDiskFolder(output, d) / place.setName).string(); }
  std::string ProgramName() const { return (SpanDiskFolder(output, 1) / SpanSetFileName(output, false)).string(); }
  bool IsGiven(std::size_t d) const { return d == place.disk && givenIsPart; }
  bool Exists(std::size_t d) const {
    std::error_code error;
    // The error_code overload makes a failed check count as a missing disk instead of throwing.
    return IsGiven(d) || fs::exists(Name(d), error);
  }
  Bytes Read(std::size_t d) const {
    return IsGiven(d) ? Bytes(given.begin(), given.end()) : ReadFileBytes(Name(d), "disk " + std::to_string(d) + " of the set");
  }
};

[[noreturn]] void Damaged(const std::string& label, const std::string& why) {
  throw BuildError(label + ": damaged: " + why);
}

}  // namespace

const char SPAN_SET_BESIDE[] =
    " where the set's disks lie beside it in folders disk1, disk2, ..., as mksfx --span writes them";

// For (2, 1, 3) this gives "set: disk 2 of 3, the central directory on disks 1 to 3"; for (3, 3,
// 3) it gives "on disk 3".
std::string SpanSetLine(std::size_t disk, std::size_t first, std::size_t last) {
  return "set: disk " + std::to_string(disk) + " of " + std::to_string(last) + ", the central directory on disk" +
         (first == last ? " " : "s " + std::to_string(first) + " to ") + std::to_string(last) + "\n";
}

std::optional<std::size_t> FindEnd(ByteView file) {
  if (std::optional<SfxParamValues> p = FoundParams(file)) {
    // An offset of 0 means the block names no end record, so the search below is used.
    std::uint64_t eocd = EndRecordOffset(*p);
    if (eocd != 0 && eocd < file.size() && EndRecordFits(file, static_cast<std::size_t>(eocd)))
      return static_cast<std::size_t>(eocd);
  }
  std::size_t lowest = file.size() > END_SEARCH_SPAN ? file.size() - END_SEARCH_SPAN : 0;
  // The test runs before the decrement, so offsets from size-1 down to lowest are tried, and the
  // highest record that fits wins.
  for (std::size_t at = file.size(); at-- > lowest;)
    if (EndRecordFits(file, at)) return at;
  return std::nullopt;
}

bool IsSpanDisk(ByteView file, const std::string& label) {
  // A parameter block settles it by its flag alone, whatever the folder is named.
  if (std::optional<SfxParamValues> p = FoundParams(file)) return p->flags & SFX_SPANNED;
  if (FirstMarker(file) != file.size() || SpanDiskOf(label) == 0) return false;
  if (HasSignature(file, 0, ZIP_SPAN_MARKER_SIG)) return true;
  std::optional<std::size_t> end = FindEnd(file);
  // No end record, or one written on a disk after the first, marks a spanned disk.
  return !end || GetU16(file, *end + END_THIS_DISK) > 0;
}

SpanDiskPlace SpanDiskPlaceOf(ByteView file, const std::string& label) {
  SpanDiskPlace place;
  place.disk = SpanDiskOf(label);
  std::optional<SfxParamValues> p = FoundParams(file);
  // With the spanned flag, the name's extension follows SFX_SPANNED_EXE: ".EXE" when it is set,
  // ".ZIP" when it is clear.
  place.setName = p && (p->flags & SFX_SPANNED) ? SpanSetFileName(label, !(p->flags & SFX_SPANNED_EXE))
                                                : fs::path(label).filename().string();
  return place;
}

GatheredDirectory GatherDirectory(ByteView file, const std::string& label, const SpanDiskPlace& place) {
  SetFiles files(file, label, place);
  // The end record is on the last disk: the one after which no disk follows.
  std::size_t last = place.disk;
  while (files.Exists(last + 1)) ++last;
  // The last disk is read once here and reused in the loop below instead of being read again.
  Bytes lastFile = files.Read(last);
  std::optional<std::size_t> end = FindEnd(lastFile);
  if (!end)
    throw BuildError(label + ": disk " + std::to_string(place.disk) +
                     " of a spanned set, whose central directory is on its last disk; " + files.Name(last + 1) +
                     ", where disk " + std::to_string(last + 1) + " would be, is not there");
  EndNumbers n = ReadEndNumbers(lastFile, *end, files.Name(last));
  // thisDisk counts from 0 and last from 1, so for last == 3 the record must say 2.
  if (n.thisDisk + 1 != last)
    throw BuildError(label + ": the disks beside it are not one spanned set: " + files.Name(last) +
                     " holds the end record of disk " + std::to_string(n.thisDisk + 1));
  std::size_t first = static_cast<std::size_t>(n.centralDisk) + 1;
  GatheredDirectory g;
  for (std::size_t d = first; d <= last; ++d) {
    if (!files.Exists(d))
      throw BuildError(label + ": the central directory of its spanned set begins on disk " + std::to_string(first) +
                       ", and " + files.Name(d) + " is not there");
    Bytes part = d == last ? lastFile : files.Read(d);
    // The first disk contributes from centralOffset, clamped to its size; the last stops at the
    // end record. to - min(from, to) yields 0 rather than wrapping when from passes to.
    std::size_t from = d == first ? static_cast<std::size_t>(std::min<std::uint64_t>(n.centralOffset, part.size())) : 0;
    std::size_t to = d == last ? *end : part.size();
    AppendRange(g.bytes, part, from, to - std::min(from, to));
    g.shares.push_back(to - std::min(from, to));
  }
  // A total that differs from the recorded size means a disk is short, swapped or from another
  // set.
  if (g.bytes.size() != n.centralSize) throw BuildError(label + ": the central directory of its spanned set is damaged");
  // end is fixed before the end record and comment are appended, so bytes holds the directory
  // first.
  g.end = g.bytes.size();
  AppendRange(g.bytes, lastFile, *end, lastFile.size() - *end);
  g.first = first;
  g.last = last;
  g.centralOffset = n.centralOffset;
  g.lastEnd = *end;
  g.program = files.ProgramName();
  g.disks = SpanSetLine(place.disk, first, last);
  return g;
}

JoinedSet JoinSpannedSet(ByteView file, const std::string& label, const SpanDiskPlace& place) {
  GatheredDirectory g = GatherDirectory(file, label, place);
  SetFiles files(file, label, place);
  JoinedSet joined;
  joined.disks = g.last;
  // Where each disk's file would begin in the joined archive: an offset in
  // the disk's file, as the directory gives it, plus that.
  std::vector<std::uint64_t> fileAt;
  std::vector<std::size_t> partStart;  // the first archive byte of each disk in the file
  for (std::size_t d = 1; d <= g.last; ++d) {
    if (!files.Exists(d))
      throw BuildError(label + ": disk " + std::to_string(d) + " of its spanned set, " + files.Name(d) +
                       ", is not there");
    Bytes part = files.Read(d);
    std::size_t from = 0;
    if (d == 1) {
      std::optional<SfxParamValues> p = FoundParams(part);
      // With ".EXE" names, disk 1's file is the program itself and its archive starts at
      // archiveOffset; otherwise disk 1 is a ".ZIP" starting at 0, and the program is read beside
      // it.
      if (p && (p->flags & SFX_SPANNED) && (p->flags & SFX_SPANNED_EXE)) {
        from = std::min<std::size_t>(p->archiveOffset, part.size());
        joined.program = Slice(part, 0, from);
      } else {
        std::string name = files.ProgramName();
        Bytes program = ReadFileBytes(name, "the program of the set");
        p = FoundParams(program);
        if (!p || !(p->flags & SFX_SPANNED)) Damaged(label, name + " is not the program of a spanned set");
        joined.program = Slice(program, 0, std::min<std::size_t>(p->archiveOffset, program.size()));
      }
      if (!HasSignature(part, from, ZIP_SPAN_MARKER_SIG))
        Damaged(label, files.Name(1) + " does not open the spanned archive with its marker at " + std::to_string(from));
      // The joined archive leaves out the four-byte spanning marker.
      from += 4;
    }
    // With archiveOffset A, disk 1 gives from = A+4 and fileAt = -(A+4), so offset A+4 maps to 0;
    // disk 2 gets fileAt = disk 1's byte count.
    fileAt.push_back(std::uint64_t{joined.archive.size()} - from);  // wraps for disk 1; adding an offset undoes it
    partStart.push_back(from);
    AppendRange(joined.archive, part, from, part.size() - from);
  }
  // An offset in disk d's file, made one in the joined archive.
  auto joinedAt = [&](std::uint64_t disk, std::uint64_t offset, const std::string& what) -> std::uint32_t {
    std::uint64_t at = disk < fileAt.size() ? fileAt[disk] + offset : 0;
    // An offset below partStart points into the program or the marker, not the archive.
    if (disk >= fileAt.size() || offset < partStart[disk] || at >= joined.archive.size())
      Damaged(label, what + " lies at " + std::to_string(offset) + " on disk " + std::to_string(disk + 1) +
                         ", outside the set's archive");
    return static_cast<std::uint32_t>(at);
  };
  Bytes& a = joined.archive;
  // Directory disk numbers count from 0, while g.first counts from 1.
  std::size_t directory = joinedAt(g.first - 1, GetU32(g.bytes, g.end + END_CENTRAL_OFFSET), "the central directory");
  std::size_t end = directory + g.end;
  // The gathered bytes must match the joined bytes at that place, and the end record with its
  // comment must end the archive exactly.
  if (end + (g.bytes.size() - g.end) != a.size() || !std::equal(g.bytes.begin(), g.bytes.end(), a.begin() + directory))
    Damaged(label, "the central directory is not where its end record says");
  std::uint16_t entries = GetU16(a, end + END_ENTRIES_TOTAL);
  for (std::size_t at = directory, i = 0; i < entries; ++i) {
    if (!HasSignature(a, at, ZIP_CENTRAL_SIG) || !HasRange(a, at, CENTRAL_HEADER_SIZE) || at >= end)
      Damaged(label, "the central directory is damaged");
    PutU32(a, at + CENTRAL_LOCAL_OFFSET,
           joinedAt(GetU16(a, at + CENTRAL_DISK_START), GetU32(a, at + CENTRAL_LOCAL_OFFSET),
                    "the local header of central header " + std::to_string(i + 1)));
    // Each entry and the end record are moved to disk 0, as in a one-disk archive, with every
    // entry on that disk.
    PutU16(a, at + CENTRAL_DISK_START, 0);
    at += CENTRAL_HEADER_SIZE + GetU16(a, at + CENTRAL_NAME_LENGTH) + GetU16(a, at + CENTRAL_EXTRA_LENGTH) +
          GetU16(a, at + CENTRAL_COMMENT_LENGTH);
  }
  joined.end = end;
  PutU16(a, end + END_THIS_DISK, 0);
  PutU16(a, end + END_CENTRAL_DISK, 0);
  PutU16(a, end + END_ENTRIES_ON_DISK, entries);
  PutU32(a, end + END_CENTRAL_OFFSET, static_cast<std::uint32_t>(directory));
  return joined;
}
