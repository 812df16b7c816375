#include "layout/sfx_list.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "common/dos_time.h"
#include "layout/params_block.h"
#include "layout/sfx_config.h"
#include "layout/span_read.h"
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

const char NO_END_RECORD[] = ": no ZIP archive in it (no end of central directory record)";

// The spanning flags of the parameter block, when there is one: 0 for a
// one-file self-extractor, or for no program at all.
std::uint32_t SpanningFlags(ByteView file) {
  std::optional<SfxParamValues> p = FoundParams(file);
  std::uint32_t flags = p ? p->flags : 0;
  return flags & SFX_SPANNED ? flags & (SFX_SPANNED | SFX_SPANNED_EXE) : 0;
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
    SpanDiskPlace place = SpanDiskPlaceOf(program, label);
    if (place.disk == 0 && spanning)
      throw BuildError(label + ": the first disk of a spanned set, whose central directory is on its last disk: list "
                       "that one, or this one" + SPAN_SET_BESIDE);
    if (place.disk == 0 && found)
      throw BuildError(label + ": the last disk of a spanned set, whose central directory begins on disk " +
                       std::to_string(numbers.centralDisk + 1) + ": list it" + SPAN_SET_BESIDE);
    if (place.disk == 0) throw BuildError(label + NO_END_RECORD);
    gathered = GatherDirectory(program, label, place);
    numbers = ReadEndNumbers(gathered.bytes, gathered.end, label);
  }
  if (whole && numbers.thisDisk > 0)
    gathered.disks = SpanSetLine(static_cast<std::size_t>(numbers.thisDisk) + 1,
                                 static_cast<std::size_t>(numbers.thisDisk) + 1,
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
