/*
 * Prints what a finished self-extractor carries as text. A file with no marker that IsSpanDisk
 * accepts goes to DumpSpanDisk, which walks the set's gathered central directory to find which
 * local and central headers lie on this disk. Any other file must hold the parameter block at its
 * first marker; its fields are printed, then the configuration strings through DumpConfig, then
 * the icon and version summary. Everything is built in an ostringstream and written to out only at
 * the end, so a BuildError thrown on the way leaves out untouched.
 */
#include "layout/dump.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

#include "layout/params_block.h"
#include "layout/sfx_config.h"
#include "layout/span_read.h"
#include "layout/stub_resources.h"
#include "zipfile/code_page.h"
#include "zipfile/entry_names.h"
#include "zip/zip_layout.h"

namespace {

std::string Hex16(std::uint16_t v) {
  // Room for "0x", four hex digits and the terminating NUL.
  char text[7];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

// Decimal first, then Hex32's form of the same value in parentheses.
std::string Number(std::uint32_t v) { return std::to_string(v) + " (" + Hex32(v) + ")"; }

// The five strings, and the run setting's two when the flags call for them
// or the block holds them; in UTF-8, as SFX_TEXTS_UTF8 says they are, else
// read in code page 1252, the builder's before the texts were UTF-8.
void DumpConfig(ByteView file, const SfxParamValues& p, std::ostream& out) {
  // The first SFX_CONFIG_STRINGS names go with the block's first strings in order; the last two
  // are printed only for the run setting.
  static const char* const NAMES[] = {"folder", "skipped", "prompt", "caption", "info", "run program", "run arguments"};
  std::vector<std::string> strings;
  // A configOffset of 0 means no block, so every string prints as "(none)"; otherwise the block
  // runs from configOffset up to archiveOffset.
  if (p.configOffset != 0) {
    // Checked so that the Slice below gets a range that starts before it ends and ends inside the
    // file.
    if (p.configOffset > p.archiveOffset || p.archiveOffset > file.size())
      throw BuildError("the configuration block lies outside the file");
    strings = SplitConfigBlock(Slice(file, p.configOffset, p.archiveOffset - p.configOffset));
  }
  // Example: SFX_RUN clear but a block of seven strings still shows all seven names; a block of
  // five with SFX_RUN set shows the run pair as "(none)".
  bool withRun = (p.flags & SFX_RUN) || strings.size() > SFX_CONFIG_STRINGS;
  std::size_t shown = withRun ? std::size(NAMES) : std::size_t{SFX_CONFIG_STRINGS};
  for (std::size_t i = 0; i < shown; ++i) {
    std::string text = "(none)";
    if (i < strings.size())
      text = "\"" +
             PrintableName(p.flags & SFX_TEXTS_UTF8 ? ValidUtf8(strings[i]) : FromCodePage(strings[i], DEFAULT_CODE_PAGE)) +
             "\"";
    out << NAMES[i] << ": " << text << "\n";
  }
}

// With count 0 the offset is meaningless, so only "(none)" is printed.
std::string Where(std::size_t count, std::size_t first) {
  return count == 0 ? "(none)" : std::to_string(count) + ", the first at " + Number(static_cast<std::uint32_t>(first));
}

// A disk of a spanned set other than its program: where it lies in the set,
// and which of the set's records are on it, at offsets in its file.
void DumpSpanDisk(ByteView file, const std::string& label, std::ostream& out) {
  SpanDiskPlace place = SpanDiskPlaceOf(file, label);
  GatheredDirectory g = GatherDirectory(file, label, place);
  const std::size_t disk = place.disk - 1;  // as the records count
  // place.disk is one above the disk number the central records store; firstLocal starts at
  // file.size() so min keeps the lowest offset, and it is printed only once locals is above 0.
  std::size_t locals = 0, firstLocal = file.size(), centrals = 0, firstCentral = 0;
  // Where the directory's share of this disk begins in g.bytes, and in the file.
  std::size_t shareAt = 0, fileAt = 0, share = 0;
  // A disk before g.first holds none of the directory, so share stays 0. Otherwise shareAt adds
  // the earlier disks' shares: with g.first 2, this disk 4 and shares 100 and 300 before it, the
  // share begins at 400 in g.bytes; on the first directory disk it begins at centralOffset in the
  // file, on later ones at 0.
  if (place.disk >= g.first) {
    for (std::size_t d = g.first; d < place.disk; ++d) shareAt += g.shares[d - g.first];
    share = g.shares[place.disk - g.first];
    fileAt = place.disk == g.first ? static_cast<std::size_t>(g.centralOffset) : 0;
  }
  // The walk runs for the end record's total entry count, checking each header's bounds and
  // signature before reading it.
  std::uint16_t entries = GetU16(g.bytes, g.end + END_ENTRIES_TOTAL);
  for (std::size_t at = 0, i = 0; i < entries; ++i) {
    if (!HasRange(g.bytes, at, CENTRAL_HEADER_SIZE) || GetU32(g.bytes, at) != ZIP_CENTRAL_SIG)
      throw BuildError(label + ": the central directory of its spanned set is damaged");
    // Only entries whose local header begins on this disk are counted, and each such offset must
    // fall inside this file.
    if (GetU16(g.bytes, at + CENTRAL_DISK_START) == disk) {
      std::size_t local = GetU32(g.bytes, at + CENTRAL_LOCAL_OFFSET);
      if (!HasRange(file, local, LOCAL_HEADER_SIZE))
        throw BuildError(label + ": damaged: the central directory puts a local header at " + std::to_string(local) +
                         ", past the end of this disk (" + std::to_string(file.size()) + " bytes)");
      ++locals;
      firstLocal = std::min(firstLocal, local);
    }
    // A central header belongs to this disk when it starts inside its share; the post-increment
    // test records the file offset of the first one only.
    if (at >= shareAt && at < shareAt + share && centrals++ == 0) firstCentral = fileAt + (at - shareAt);
    // Each header is stepped over as its fixed part plus its name, extra field and comment.
    at += CENTRAL_HEADER_SIZE + GetU16(g.bytes, at + CENTRAL_NAME_LENGTH) +
          GetU16(g.bytes, at + CENTRAL_EXTRA_LENGTH) + GetU16(g.bytes, at + CENTRAL_COMMENT_LENGTH);
  }
  out << g.disks << "program: " << PrintableName(g.program) << "\n"
      << "size: " << Number(static_cast<std::uint32_t>(file.size())) << "\n"
      << "local headers: " << Where(locals, firstLocal) << "\n"
      << "central headers: " << Where(centrals, firstCentral) << "\n"
      << "end record: "
      << (place.disk == g.last ? Number(static_cast<std::uint32_t>(g.lastEnd)) : "on disk " + std::to_string(g.last))
      << "\n";
}

}  // namespace

void DumpSelfExtractor(ByteView file, const std::string& label, std::ostream& out) {
  // A file that holds the marker is always read as a program, never as a span disk.
  if (FirstMarker(file) == file.size() && IsSpanDisk(file, label)) {
    std::ostringstream text;
    DumpSpanDisk(file, label, text);
    out << text.str();
    return;
  }
  std::size_t at = FirstMarker(file);
  // FirstMarker returns file.size() when no marker is found.
  if (at == file.size()) throw BuildError(label + ": no parameter block (its marker is not there)");
  if (!HasRange(file, at, SFX_PARAMS_SIZE)) throw BuildError(label + ": the parameter block is cut short");
  SfxParamValues p = ReadParams(file, at);
  // Written out only once all of it could be read: a refusal prints nothing.
  std::ostringstream text;
  text << "parameter block: " << Number(static_cast<std::uint32_t>(at)) << "\n"
      << "expectedCrc: " << Hex32(p.expectedCrc) << "\n"
      << "archiveOffset: " << Number(p.archiveOffset) << "\n"
      << "configOffset: " << Number(p.configOffset) << "\n"
      << "eocdOffset: " << Number(p.eocdOffset) << "\n"
      << (p.flags & SFX_LARGE ? "large eocdOffset: " + std::to_string(EndRecordOffset(p)) + "\n" : "")
      << "totalSize: " << TotalSize(p) << "\n"
      << "flags: " << Hex32(p.flags) << (p.flags ? " " + FlagNames(p.flags) : "") << "\n"
      << "completeMark: " << Hex16(p.completeMark) << "\n"
      << "expectedEntryPoint: " << Hex32(p.expectedEntryPoint) << "\n";
  // DumpConfig's messages do not name the file, so they are thrown again with label in front.
  try {
    DumpConfig(file, p, text);
  } catch (const BuildError& e) {
    throw BuildError(label + ": " + e.what());
  }
  ResourceSummary resources = SummarizeResources(file, label);
  text << "icons: " << (resources.icons.empty() ? "(none)" : resources.icons) << "\n"
       << "version: " << (resources.version.empty() ? "(none)" : PrintableName(resources.version)) << "\n";
  out << text.str();
}
