#include "layout/span_set.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "common/file_io.h"
#include "layout/pe_image.h"
#include "zip/sfx_layout.h"
#include "zip/zip_layout.h"
#include "zipfile/entry_aes.h"
#include "zipfile/entry_names.h"

namespace {

// A stretch of the spanned archive. A disk may end at any offset from start
// to lastCut; a piece with lastCut == start is never split. A disk boundary
// inside entry data is fine: the extractor's refill goes on with the next
// disk. Headers, names, extra fields and encryption headers are read or
// skipped within one disk's file, so they stay whole; a data descriptor is
// skipped within the disk that holds the end of the data, so it stays with
// the data's last byte, and so is an AES entry's authentication code, which
// stays with the last byte of the encrypted data (or with the header before
// it when there is none).
struct Piece {
  std::size_t start, end, lastCut;
  std::size_t recordStart;  // where the record that holds it begins
  std::size_t recordPiece;  // the index of that record's first piece
};

void AddPiece(std::vector<Piece>& pieces, std::size_t start, std::size_t end, std::size_t lastCut,
              std::size_t recordStart, std::size_t recordPiece) {
  pieces.push_back({start, end, lastCut, recordStart, recordPiece});
}

std::vector<Piece> CutPlaces(const Bytes& s, const std::vector<std::size_t>& locals,
                             const std::vector<std::size_t>& centrals, std::size_t end) {
  std::vector<Piece> pieces;
  AddPiece(pieces, 0, 4, 0, 0, 0);
  for (std::size_t h : locals) {
    std::size_t index = pieces.size();
    std::uint16_t flags = GetU16(s, h + LOCAL_FLAGS);
    std::size_t dataStart = h + LOCAL_HEADER_SIZE + GetU16(s, h + LOCAL_NAME_LENGTH) + GetU16(s, h + LOCAL_EXTRA_LENGTH);
    std::size_t dataEnd = dataStart + GetU32(s, h + LOCAL_COMPRESSED);
    std::size_t recordEnd = dataEnd + ((flags & FLAG_DESCRIPTOR) ? std::size_t{DESCRIPTOR_SIZE} : 0);
    std::size_t lastCut = (flags & FLAG_DESCRIPTOR) ? std::max(dataStart, dataEnd - 1) : dataEnd;
    AesField aes;
    ByteRange extra{h + LOCAL_HEADER_SIZE + GetU16(s, h + LOCAL_NAME_LENGTH), GetU16(s, h + LOCAL_EXTRA_LENGTH)};
    if (GetU16(s, h + LOCAL_METHOD) == METHOD_AES && FindAesField(s, extra, aes)) {
      dataStart += AesHeaderSize(aes.strength);  // salt and verifier, read in one piece
      std::size_t codeStart = dataEnd - AES_CODE_SIZE;
      if (codeStart == dataStart) {
        AddPiece(pieces, h, recordEnd, h, h, index);  // no encrypted data: the code comes with the header
        continue;
      }
      lastCut = codeStart - 1;
    } else if (flags & FLAG_ENCRYPTED) {
      dataStart += ENCRYPTION_HEADER_SIZE;  // the encryption header is read from the file in one piece
      if (flags & FLAG_DESCRIPTOR) lastCut = std::max(dataStart, dataEnd - 1);
    }
    AddPiece(pieces, h, dataStart, h, h, index);
    AddPiece(pieces, dataStart, recordEnd, lastCut, h, index);
  }
  for (std::size_t i = 0; i < centrals.size(); ++i) {
    std::size_t next = i + 1 < centrals.size() ? centrals[i + 1] : end;
    AddPiece(pieces, centrals[i], next, centrals[i], centrals[i], pieces.size());
  }
  AddPiece(pieces, end, s.size(), end, end, pieces.size());
  return pieces;
}

// Offsets in the spanned archive at which each disk begins. firstRoom is the
// room of disk 1.
std::vector<std::size_t> DiskStarts(const std::vector<Piece>& pieces, std::size_t firstRoom, std::uint64_t room) {
  std::vector<std::size_t> starts{0};
  std::uint64_t diskEnd = firstRoom;
  std::size_t i = 0;
  while (i < pieces.size()) {
    const Piece& p = pieces[i];
    if (p.end <= diskEnd) {
      ++i;
      continue;
    }
    std::size_t cut = static_cast<std::size_t>(std::min<std::uint64_t>(diskEnd, p.lastCut));
    if (cut <= starts.back())
      throw BuildError("a record of the archive at offset " + std::to_string(p.recordStart) +
                       " does not fit on one disk of " + std::to_string(room) + " bytes");
    starts.push_back(cut);
    diskEnd = cut + room;
  }
  return starts;
}

std::size_t DiskOf(const std::vector<std::size_t>& starts, std::size_t at) {
  return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin()) - 1;
}

// The central directory names, for every entry, the disk of its local header
// and the header's offset in that disk's file; the end record the disks and
// the directory's place, as a spanned archive has them.
void PointDirectoryAtDisks(Bytes& s, const std::vector<std::size_t>& starts, std::size_t firstPartAt,
                           const std::vector<std::size_t>& centrals, std::size_t end) {
  auto offsetInFile = [&](std::size_t at) {
    std::size_t disk = DiskOf(starts, at);
    return static_cast<std::uint32_t>(at - starts[disk] + (disk == 0 ? firstPartAt : 0));
  };
  for (std::size_t c : centrals) {
    std::size_t local = GetU32(s, c + CENTRAL_LOCAL_OFFSET);
    PutU16(s, c + CENTRAL_DISK_START, static_cast<std::uint16_t>(DiskOf(starts, local)));
    PutU32(s, c + CENTRAL_LOCAL_OFFSET, offsetInFile(local));
  }
  std::size_t last = starts.size() - 1;
  std::size_t directory = centrals.empty() ? end : centrals.front();
  std::uint16_t onLast = 0;
  for (std::size_t c : centrals) onLast += DiskOf(starts, c) == last;
  PutU16(s, end + END_THIS_DISK, static_cast<std::uint16_t>(last));
  PutU16(s, end + END_CENTRAL_DISK, static_cast<std::uint16_t>(DiskOf(starts, directory)));
  PutU16(s, end + END_ENTRIES_ON_DISK, onLast);
  PutU32(s, end + END_CENTRAL_OFFSET, offsetInFile(directory));
}

// The program of the whole self-extractor up to its archive (stub and
// section), the archive bytes of disk 1 after it, and the filled-in
// parameter block.
Bytes MakeProgram(const Bytes& program, const Bytes& part, SfxParamValues& p, std::size_t paramsAt, bool withCrc,
                  const std::string& stubLabel) {
  Bytes exe = Slice(program, 0, p.archiveOffset);
  Append(exe, part);
  SealImage(exe, paramsAt, p, withCrc, stubLabel);
  return exe;
}

const char SPAN_DISK_FOLDER[] = "disk";

const char NEEDS_ZIP64[] =
    "--span: a spanned set holds at most 65,535 entries, 4 GiB unpacked and 2 GiB of archive; this archive needs "
    "ZIP64 records";

}  // namespace

void CheckSpannable(std::uint64_t entries, std::uint64_t total) {
  if (entries > ZIP_MAX_ENTRIES || total > ZIP_LARGEST_SIZE) throw BuildError(NEEDS_ZIP64);
}

std::string SpanLabel(std::size_t disk) {
  char label[16];
  std::snprintf(label, sizeof label, "%s %03u", SPAN_LABEL_PREFIX, static_cast<unsigned>(disk));
  return label;
}

SpannedSet BuildSpannedSet(const Bytes& stub, const std::string& stubLabel, ByteView zip,
                           const ZipArchive& archive, const SfxSettings& settings, std::uint64_t diskBytes,
                           bool zipNames) {
  // The whole self-extractor is built first: it checks the stub and the
  // texts and lays the archive out as one piece.
  SfxImage image = BuildSelfExtractor(stub, stubLabel, zip, archive, settings);
  // The disks' offsets and the end record are plain records, and a stub that
  // reads a spanned set counts in them.
  if ((image.params.flags & SFX_LARGE) || image.archive.zip64EndOffset != 0)
    throw BuildError(NEEDS_ZIP64);
  SpannedSet set;
  set.paramsAt = image.paramsAt;
  SfxParamValues& p = set.params;
  p = image.params;
  const std::size_t base = p.archiveOffset;
  std::size_t archiveEnd = image.archive.endOffset + END_RECORD_SIZE +
                           GetU16(image.bytes, image.archive.endOffset + END_COMMENT_LENGTH);
  Bytes& s = set.archive;
  s.resize(4);
  PutU32(s, 0, ZIP_SPAN_MARKER_SIG);
  AppendRange(s, image.bytes, base, archiveEnd - base);
  auto inSet = [&](std::uint32_t fileOffset) { return std::size_t{fileOffset} - base + 4; };
  std::vector<std::size_t> locals, centrals;
  for (std::uint32_t o : image.archive.localOffsets) locals.push_back(inSet(o));
  for (std::uint32_t o : image.archive.centralOffsets) centrals.push_back(inSet(o));
  std::size_t end = inSet(image.archive.endOffset);
  std::vector<std::size_t> centralsInOrder = centrals;
  std::sort(centralsInOrder.begin(), centralsInOrder.end());
  // The local offsets in the directory count from the file's start.
  for (std::size_t c : centrals) PutU32(s, c + CENTRAL_LOCAL_OFFSET, static_cast<std::uint32_t>(inSet(GetU32(s, c + CENTRAL_LOCAL_OFFSET))));

  p.eocdOffset = 0;
  p.flags |= SFX_SPANNED | (zipNames ? std::uint32_t{0} : std::uint32_t{SFX_SPANNED_EXE});
  std::uint64_t programSize = p.archiveOffset;
  if (diskBytes < programSize + 4 + LOCAL_HEADER_SIZE)
    throw BuildError("a disk of " + std::to_string(diskBytes) + " bytes has no room for the " +
                     std::to_string(programSize) + "-byte program and the archive's first record");
  std::vector<Piece> pieces = CutPlaces(s, locals, centralsInOrder, end);
  std::vector<std::size_t> starts =
      DiskStarts(pieces, static_cast<std::size_t>(diskBytes - programSize), diskBytes);
  if (starts.size() > 999) throw BuildError("the set would need more than 999 disks");
  PointDirectoryAtDisks(s, starts, zipNames ? 0 : base, centrals, end);

  for (std::size_t d = 0; d < starts.size(); ++d) {
    SpanDisk disk;
    disk.label = SpanLabel(d + 1);
    disk.partStart = static_cast<std::uint32_t>(starts[d]);
    disk.partSize = static_cast<std::uint32_t>((d + 1 < starts.size() ? starts[d + 1] : s.size()) - starts[d]);
    disk.partAt = 0;
    Bytes part = Slice(s, disk.partStart, disk.partSize);
    if (d == 0) {
      disk.program = MakeProgram(image.bytes, zipNames ? Bytes{} : part, p, set.paramsAt, settings.withCrc, stubLabel);
      if (zipNames) {
        disk.setFile = part;
      } else {
        disk.setFile = disk.program;
        disk.partAt = p.archiveOffset;
      }
    } else {
      disk.setFile = part;
    }
    set.disks.push_back(std::move(disk));
  }
  return set;
}

std::filesystem::path SpanDiskFolder(const std::filesystem::path& output, std::size_t disk) {
  return output.parent_path() / (SPAN_DISK_FOLDER + std::to_string(disk));
}

std::string SpanSetFileName(const std::filesystem::path& output, bool zipNames) {
  return output.stem().string() + (zipNames ? ".ZIP" : ".EXE");
}

std::size_t SpanDiskOf(const std::filesystem::path& file) {
  std::string folder = file.parent_path().filename().string();
  std::size_t prefix = std::strlen(SPAN_DISK_FOLDER);
  if (folder.size() <= prefix || folder.size() > prefix + 3 || folder.compare(0, prefix, SPAN_DISK_FOLDER) != 0 ||
      folder[prefix] == '0' || !std::all_of(folder.begin() + prefix, folder.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  return std::stoul(folder.substr(prefix));
}

std::vector<std::string> WriteSpannedSet(const SpannedSet& set, const std::string& output, bool zipNames) {
  namespace fs = std::filesystem;
  fs::path out(output);
  auto diskFolder = [&](std::size_t d) { return SpanDiskFolder(out, d + 1); };
  const std::string setName = SpanSetFileName(out, zipNames), otherName = SpanSetFileName(out, !zipNames);
  // Every file is written before any replaces its old one: a failure leaves
  // the old set as it was, and no new disk beside it.
  struct Written {
    fs::path temporary, target;
  };
  std::vector<Written> written;
  std::vector<std::string> folders;
  TemporaryFiles temporaries;
  for (std::size_t d = 0; d < set.disks.size(); ++d) {
    fs::path disk = diskFolder(d);
    std::error_code error;
    fs::create_directories(disk, error);
    if (error) throw BuildError(disk.string() + ": cannot make the folder: " + error.message());
    const SpanDisk& sd = set.disks[d];
    auto write = [&](const fs::path& target, const Bytes& bytes) {
      written.push_back({temporaries.Write(target, target.string(), bytes), target});
    };
    if (zipNames && d == 0) write(disk / SpanSetFileName(out, false), sd.program);
    write(disk / setName, sd.setFile);
    folders.push_back(disk.string());
  }
  for (const Written& w : written) temporaries.Commit(w.temporary, w.target, w.target.string());
  // The disks of an earlier, longer set of the same name go: their files,
  // and their folders when nothing else is left in them.
  for (std::size_t d = set.disks.size();; ++d) {
    fs::path disk = diskFolder(d);
    std::error_code error;
    bool removed = false;
    for (const std::string& name : {setName, otherName}) removed = fs::remove(disk / name, error) || removed;
    if (!removed) break;
    fs::remove(disk, error);  // only when empty
  }
  return folders;
}

void MakeSpannedSet(const Bytes& stub, const std::string& stubLabel, ByteView zip, const ZipArchive& archive,
                    const SfxSettings& settings, std::uint64_t diskBytes, bool zipNames, const std::string& output,
                    std::ostream& report) {
  SpannedSet set = BuildSpannedSet(stub, stubLabel, zip, archive, settings, diskBytes, zipNames);
  std::vector<std::string> folders = WriteSpannedSet(set, output, zipNames);
  for (std::size_t d = 0; d < folders.size(); ++d)
    report << PrintableName(folders[d]) << ": volume label \"" << set.disks[d].label << "\"\n";
}
