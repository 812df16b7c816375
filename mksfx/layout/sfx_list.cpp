#include "layout/sfx_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/dos_time.h"
#include "layout/params_block.h"
#include "layout/sfx_config.h"
#include "layout/span_set.h"
#include "common/file_io.h"
#include "layout/stub_resources.h"
#include "zip/zip_layout.h"
#include "zipfile/zip64.h"
#include "zipfile/zip_recode.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_aes.h"
#include "zipfile/entry_names.h"

namespace {

bool HasSignature(ByteView b, std::size_t at, std::uint32_t sig) { return HasRange(b, at, 4) && GetU32(b, at) == sig; }

bool EndRecordFits(ByteView file, std::size_t at) {
  return HasSignature(file, at, ZIP_END_SIG) && HasRange(file, at, END_RECORD_SIZE) &&
         HasRange(file, at + END_RECORD_SIZE, GetU16(file, at + END_COMMENT_LENGTH));
}

// Where the parameter block says, else the last end record in the file;
// none when there is none.
std::optional<std::size_t> FindEnd(ByteView file) {
  if (std::optional<SfxParamValues> p = FoundParams(file)) {
    std::uint64_t eocd = EndRecordOffset(*p);
    if (eocd != 0 && eocd < file.size() && EndRecordFits(file, static_cast<std::size_t>(eocd)))
      return static_cast<std::size_t>(eocd);
  }
  std::size_t lowest = file.size() > END_SEARCH_SPAN ? file.size() - END_SEARCH_SPAN : 0;
  for (std::size_t at = file.size(); at-- > lowest;)
    if (EndRecordFits(file, at)) return at;
  return std::nullopt;
}

const char NO_END_RECORD[] = ": no ZIP archive in it (no end of central directory record)";
const char SET_BESIDE[] = " where the set's disks lie beside it in folders disk1, disk2, ..., as mksfx --span writes them";

// The spanning flags of the parameter block, when there is one: 0 for a
// one-file self-extractor, or for no program at all.
std::uint32_t SpanningFlags(ByteView file) {
  std::optional<SfxParamValues> p = FoundParams(file);
  std::uint32_t flags = p ? p->flags : 0;
  return flags & SFX_SPANNED ? flags & (SFX_SPANNED | SFX_SPANNED_EXE) : 0;
}

// Where a disk lies in its set, and its directory.
std::string SetLine(std::size_t disk, std::size_t first, std::size_t last) {
  return "set: disk " + std::to_string(disk) + " of " + std::to_string(last) + ", the central directory on disk" +
         (first == last ? " " : "s " + std::to_string(first) + " to ") + std::to_string(last) + "\n";
}

// A spanned set's central directory and end record, gathered from the
// set's disks beside the file given (disk is its number), which the set's
// end record says they are on.
struct GatheredDirectory {
  Bytes bytes;           // the directory, then the end record and comment
  std::size_t end = 0;   // where the end record begins in bytes
  std::string disks;     // the line that tells where they came from
};

GatheredDirectory GatherDirectory(ByteView file, const std::string& label, std::size_t disk,
                                  const std::string& setName) {
  namespace fs = std::filesystem;
  fs::path given(label);
  fs::path output = given.parent_path().parent_path() / setName;  // where the set was written
  auto diskFile = [&](std::size_t d) { return (SpanDiskFolder(output, d) / setName).string(); };
  // The file given is the set's file on its disk, unless it is the program
  // beside a set kept in ".ZIP" files.
  bool givenIsPart = given.filename() == setName;
  auto read = [&](std::size_t d) {
    return d == disk && givenIsPart ? Bytes(file.begin(), file.end())
                                    : ReadFileBytes(diskFile(d), "disk " + std::to_string(d) + " of the set");
  };
  // The end record is on the last disk: the one after which no disk follows.
  std::size_t last = disk;
  for (std::error_code error; fs::exists(diskFile(last + 1), error);) ++last;
  Bytes lastFile = read(last);
  std::optional<std::size_t> end = FindEnd(lastFile);
  if (!end)
    throw BuildError(label + ": disk " + std::to_string(disk) +
                     " of a spanned set, whose central directory is on its last disk; " + diskFile(last + 1) +
                     ", where disk " + std::to_string(last + 1) + " would be, is not there");
  EndNumbers n = ReadEndNumbers(lastFile, *end, diskFile(last));
  if (n.thisDisk + 1 != last)
    throw BuildError(label + ": the disks beside it are not one spanned set: " + diskFile(last) +
                     " holds the end record of disk " + std::to_string(n.thisDisk + 1));
  std::size_t first = static_cast<std::size_t>(n.centralDisk) + 1;
  GatheredDirectory g;
  for (std::size_t d = first; d <= last; ++d) {
    std::error_code error;
    if (!(d == disk && givenIsPart) && !fs::exists(diskFile(d), error))
      throw BuildError(label + ": the central directory of its spanned set begins on disk " + std::to_string(first) +
                       ", and " + diskFile(d) + " is not there");
    Bytes part = d == last ? lastFile : read(d);
    std::size_t from = d == first ? static_cast<std::size_t>(std::min<std::uint64_t>(n.centralOffset, part.size())) : 0;
    std::size_t to = d == last ? *end : part.size();
    AppendRange(g.bytes, part, from, to - std::min(from, to));
  }
  if (g.bytes.size() != n.centralSize) throw BuildError(label + ": the central directory of its spanned set is damaged");
  g.end = g.bytes.size();
  AppendRange(g.bytes, lastFile, *end, lastFile.size() - *end);
  g.disks = SetLine(disk, first, last);
  return g;
}

// The first central header: just before the end record (or the ZIP64 end
// record), else where the end record says.
std::size_t FindCentral(ByteView file, const EndNumbers& n, const std::string& label) {
  std::size_t end = n.directoryEnd;
  if (n.entriesTotal == 0) return end;
  if (n.centralSize <= end && HasSignature(file, end - n.centralSize, ZIP_CENTRAL_SIG)) return end - n.centralSize;
  if (n.centralOffset < file.size() && HasSignature(file, n.centralOffset, ZIP_CENTRAL_SIG)) return n.centralOffset;
  throw BuildError(label + ": the central directory is damaged");
}

// The uncompressed size, from the ZIP64 extra field when the header marks it.
std::uint64_t UncompressedSize(ByteView file, std::size_t at, const Bytes& extra) {
  std::uint32_t plain = GetU32(file, at + CENTRAL_UNCOMPRESSED);
  ByteRange data{};
  if (plain != ZIP64_SENTINEL32 || !FindZip64Extra(extra, {0, extra.size()}, data) || data.length < 8) return plain;
  return GetU64(extra, data.at);
}

std::string Row(std::uint64_t length, const std::string& date, const std::string& time, const std::string& name) {
  char number[32];
  std::snprintf(number, sizeof number, "%9llu", static_cast<unsigned long long>(length));
  return std::string(number) + "  " + date + " " + time + "   " + name + "\n";
}

// The icon sizes and version strings the program shows, each when it has
// them; a damaged resource tree does not keep the archive from being listed.
std::string ResourceLines(ByteView file, const std::string& label) {
  ResourceSummary resources;
  try {
    resources = SummarizeResources(file, label);
  } catch (const BuildError&) {
    return "";
  }
  std::string lines;
  if (!resources.icons.empty()) lines += "icons: " + resources.icons + "\n";
  if (!resources.version.empty()) lines += "version: " + PrintableName(resources.version) + "\n";
  return lines;
}

// What the self-extractor starts after the unzip, when it does, beside the
// resources' lines.
std::string RunSettingLines(ByteView file) {
  std::optional<SfxParamValues> found = FoundParams(file);
  if (!found || !(found->flags & SFX_RUN)) return "";
  const SfxParamValues& p = *found;
  std::vector<std::string> strings;
  if (p.configOffset != 0 && p.configOffset <= p.archiveOffset && p.archiveOffset <= file.size())
    strings = SplitConfigBlock(Slice(file, p.configOffset, p.archiveOffset - p.configOffset));
  if (strings.size() < SFX_CONFIG_STRINGS + 2) return "run: (a damaged setting)\n";
  std::string lines = "run: \"" + PrintableName(strings[SFX_CONFIG_STRINGS]) + "\"";
  if (!strings[SFX_CONFIG_STRINGS + 1].empty()) lines += " " + PrintableName(strings[SFX_CONFIG_STRINGS + 1]);
  lines += "\n";
  if (p.flags & SFX_RUN_IN_TEMP) lines += "run in: a new folder under %TEMP%, removed when the program ends\n";
  return lines;
}

// The archive's comment, its lines as they are but for control characters
// within them.
std::string CommentLines(const Bytes& comment) {
  std::string lines, text(comment.begin(), comment.end());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines += PrintableName(line) + "\n";
    at = end + 1;
  }
  return lines;
}

// The name the extractor writes, in UTF-8: it reads the stored bytes as
// UTF-8 when the UTF-8 flag is set, else in the target code page, whatever
// a Unicode path field says. A name it would refuse is shown as stored;
// control characters as \xHH.
std::string ListedName(const std::string& stored, std::uint16_t flags, unsigned codePage) {
  WrittenName written = WrittenNameOf(stored);
  const std::string& name = written.refusal.empty() ? written.name : stored;
  return PrintableName((flags & FLAG_UTF8_NAME) ? ValidUtf8(name) : FromCodePage(name, codePage));
}

}  // namespace

void ListSelfExtractor(ByteView program, const std::string& label, unsigned codePage, std::ostream& out) {
  std::optional<std::size_t> found = FindEnd(program);
  std::uint32_t spanning = SpanningFlags(program);
  EndNumbers numbers{};
  if (found) numbers = ReadEndNumbers(program, *found, label);
  // A disk of a spanned set that does not hold the whole central directory:
  // it is gathered from the set's disks beside it.
  GatheredDirectory gathered;
  bool whole = found && (numbers.thisDisk == 0 || numbers.centralDisk == numbers.thisDisk);
  if (!whole) {
    std::size_t disk = SpanDiskOf(label);
    if (disk == 0 && spanning)
      throw BuildError(label + ": the first disk of a spanned set, whose central directory is on its last disk: list "
                       "that one, or this one" + SET_BESIDE);
    if (disk == 0 && found)
      throw BuildError(label + ": the last disk of a spanned set, whose central directory begins on disk " +
                       std::to_string(numbers.centralDisk + 1) + ": list it" + SET_BESIDE);
    if (disk == 0) throw BuildError(label + NO_END_RECORD);
    std::string setName = spanning ? SpanSetFileName(label, !(spanning & SFX_SPANNED_EXE))
                                   : std::filesystem::path(label).filename().string();
    gathered = GatherDirectory(program, label, disk, setName);
    numbers = ReadEndNumbers(gathered.bytes, gathered.end, label);
  }
  if (whole && numbers.thisDisk > 0)
    gathered.disks = SetLine(static_cast<std::size_t>(numbers.thisDisk) + 1, static_cast<std::size_t>(numbers.thisDisk) + 1,
                             static_cast<std::size_t>(numbers.thisDisk) + 1);
  ByteView file = whole ? program : gathered.bytes;
  std::size_t end = whole ? *found : gathered.end;
  std::size_t at = FindCentral(file, numbers, label);
  std::uint64_t count = numbers.entriesTotal;
  std::string listing = "Archive:  " + PrintableName(label) + "\n" + ResourceLines(program, label) +
                        RunSettingLines(program) + gathered.disks;
  std::uint16_t commentLength = GetU16(file, end + END_COMMENT_LENGTH);
  if (commentLength) listing += CommentLines(Slice(file, end + END_RECORD_SIZE, commentLength));
  listing += "  Length      Date    Time    Name\n"
             "---------  ---------- -----   ----\n";
  std::uint64_t total = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (!HasSignature(file, at, ZIP_CENTRAL_SIG) || !HasRange(file, at, CENTRAL_HEADER_SIZE))
      throw BuildError(label + ": the central directory is damaged");
    std::size_t nameLength = GetU16(file, at + CENTRAL_NAME_LENGTH), extraLength = GetU16(file, at + CENTRAL_EXTRA_LENGTH);
    std::size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + GetU16(file, at + CENTRAL_COMMENT_LENGTH);
    if (!HasRange(file, at, next - at)) throw BuildError(label + ": the central directory is damaged");
    std::string stored(reinterpret_cast<const char*>(&file[at + CENTRAL_HEADER_SIZE]), nameLength);
    Bytes extra = Slice(file, at + CENTRAL_HEADER_SIZE + nameLength, extraLength);
    std::uint64_t length = UncompressedSize(file, at, extra);
    total += length;
    std::string name = ListedName(stored, GetU16(file, at + CENTRAL_FLAGS), codePage);
    // An AES entry is marked with its strength, an AE-1 one also with its kind.
    AesField aes;
    if (GetU16(file, at + CENTRAL_METHOD) == METHOD_AES &&
        FindAesField(file, {at + CENTRAL_HEADER_SIZE + nameLength, extraLength}, aes))
      name += "  (" + AesName(aes.strength) + (aes.version == AES_VENDOR_AE1 ? ", AE-1)" : ")");
    listing += Row(length, DosDateText(GetU16(file, at + CENTRAL_DATE)), DosTimeText(GetU16(file, at + CENTRAL_TIME)),
                   name);
    at = next;
  }
  char totals[96];
  std::snprintf(totals, sizeof totals, "%9llu                     %u file%s\n", static_cast<unsigned long long>(total),
                static_cast<unsigned>(count), count == 1 ? "" : "s");
  out << listing << "---------                     -------\n" << totals;
}
