#include "zipfile/zip_recode.h"

#include <algorithm>
#include <numeric>

#include "zipfile/code_page.h"
#include "zipfile/entry_crypt.h"
#include "zipfile/entry_names.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_rewrite.h"
#include "zipfile/zip_writer.h"

namespace {

Bytes ExtraOf(ByteView zip, std::size_t at, std::size_t nameField, std::size_t extraField, std::size_t header) {
  std::size_t start = at + header + GetU16(zip, at + nameField);
  return Slice(zip, start, GetU16(zip, at + extraField));
}

bool IsFolderName(const std::string& name) { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

// What a plain record of the entry needs to extract.
std::uint16_t PlainVersionNeeded(const ZipEntry& e) {
  bool deflatedOrEncrypted = e.method == METHOD_DEFLATED || (e.flags & FLAG_ENCRYPTED);
  return deflatedOrEncrypted || IsFolderName(e.name) ? VERSION_DEFLATED : VERSION_STORED;
}

// The entry's fields as they stand: the local header's for what the
// extractor reads from it, the central header's for the rest. The numbers
// of ZIP64 records are in the plain fields already; their extra fields go.
ZipEntryFields CurrentFields(ByteView zip, const ZipEntry& e) {
  ZipEntryFields f;
  std::size_t l = e.localOffset, c = e.centralOffset;
  f.name = e.name;
  f.versionMadeBy = GetU16(zip, c + CENTRAL_VERSION_MADE_BY);
  f.versionNeeded = GetU16(zip, l + LOCAL_VERSION_NEEDED);
  f.flags = e.flags;
  f.method = e.method;
  f.time = GetU16(zip, l + LOCAL_TIME);
  f.date = GetU16(zip, l + LOCAL_DATE);
  f.crc = e.crc;
  f.compressedSize = e.compressedSize;
  f.uncompressedSize = e.uncompressedSize;
  f.localExtra = ExtraOf(zip, l, LOCAL_NAME_LENGTH, LOCAL_EXTRA_LENGTH, LOCAL_HEADER_SIZE);
  f.centralExtra = ExtraOf(zip, c, CENTRAL_NAME_LENGTH, CENTRAL_EXTRA_LENGTH, CENTRAL_HEADER_SIZE);
  std::size_t commentAt = c + CENTRAL_HEADER_SIZE + e.name.size() + f.centralExtra.size();
  f.comment = Slice(zip, commentAt, GetU16(zip, c + CENTRAL_COMMENT_LENGTH));
  f.internalAttributes = GetU16(zip, c + CENTRAL_INTERNAL_ATTRIBUTES);
  f.externalAttributes = GetU32(zip, c + CENTRAL_EXTERNAL_ATTRIBUTES);
  if (e.zip64) {
    f.localExtra = WithoutExtraField(f.localExtra, EXTRA_ZIP64);
    f.centralExtra = WithoutExtraField(f.centralExtra, EXTRA_ZIP64);
    if (f.versionNeeded == VERSION_ZIP64) f.versionNeeded = PlainVersionNeeded(e);
  }
  return f;
}

// Where the entry's name is read from. zip on Linux and macOS stores names as
// the system has them and flags nothing, so a name from a Unix host that is
// valid UTF-8 is taken as such; MS-DOS and Windows tools store them in the
// OEM code page; any other unflagged name is taken in the code page the
// user names.
enum class NameSource { Utf8Flag, UnicodePath, Ascii, UnixUtf8, OemCodePage, CodePage };

NameSource NameSourceOf(const ZipEntryFields& f, std::string& unicodePath) {
  if (f.flags & FLAG_UTF8_NAME) return NameSource::Utf8Flag;
  if (FindUnicodePath(f.centralExtra, f.name, unicodePath) || FindUnicodePath(f.localExtra, f.name, unicodePath))
    return NameSource::UnicodePath;
  if (IsAscii(f.name)) return NameSource::Ascii;
  unsigned host = f.versionMadeBy >> 8;
  if (host == HOST_UNIX && IsUtf8(f.name)) return NameSource::UnixUtf8;
  if (host == HOST_FAT || host == HOST_NTFS) return NameSource::OemCodePage;
  return NameSource::CodePage;
}

// The entry's name in UTF-8. Refuses a Unicode path name that changes what
// the entry is, which the rewritten archive would otherwise be refused for
// once the password had been asked, and a name with bytes that are no
// character where it is read from.
std::string Utf8NameOf(const ZipEntryFields& f, const std::string& label, const RecodeSettings& settings) {
  std::string utf8;
  auto decode = [&](unsigned codePage, const std::string& which) {
    if (!CodePageToUtf8(f.name, codePage, utf8))
      RefuseEntry(label, f.name, "the name has bytes without a character in " + which + ", " +
                                     std::to_string(codePage));
  };
  switch (NameSourceOf(f, utf8)) {
    case NameSource::UnicodePath:
      if (IsFolderName(utf8) != IsFolderName(f.name))
        RefuseEntry(label, utf8,
                    std::string("the name in its Unicode path field is a ") + (IsFolderName(utf8) ? "folder" : "file") +
                        "'s, but the stored name is a " + (IsFolderName(f.name) ? "folder" : "file") + "'s");
      break;
    case NameSource::OemCodePage:
      decode(settings.oemCodePage, "its OEM code page");
      break;
    case NameSource::CodePage:
      decode(settings.codePage, "the code page of unmarked names (--codepage)");
      break;
    case NameSource::Utf8Flag:
    case NameSource::Ascii:
    case NameSource::UnixUtf8:
      utf8 = f.name;
      break;
  }
  return utf8;
}

// The name stored as the extractor reads it: in UTF-8, flagged as such when
// it is not ASCII, without a Unicode path field, which says no more.
void Rename(RecodeEntry& p, const std::string& utf8) {
  ZipEntryFields& f = p.fields;
  if (utf8 == f.name && IsAscii(utf8)) return;
  SetStoredName(f, utf8);
  f.localExtra = WithoutExtraField(f.localExtra, EXTRA_UNICODE_PATH);
  f.centralExtra = WithoutExtraField(f.centralExtra, EXTRA_UNICODE_PATH);
  p.renamed = true;
}

RecodeEntry PlanEntry(ByteView zip, const ZipEntry& e, const std::string& label, const RecodeSettings& settings) {
  RecodeEntry p;
  p.fields = CurrentFields(zip, e);
  // The extractor writes the stored name: one Unicode path field that names
  // the entry otherwise, even in ASCII, makes it the stored name, so that
  // every listing shows the name written. A name already flagged as UTF-8
  // stays as it is.
  p.shown = Utf8NameOf(p.fields, label, settings);
  CheckStoredName(label, p.shown, p.shown);
  if (!(e.flags & FLAG_UTF8_NAME)) Rename(p, p.shown);
  if (settings.encrypt && !IsFolderName(e.name)) {
    if (e.flags & FLAG_ENCRYPTED)
      RefuseEntry(label, p.shown, "already encrypted; --encrypt takes archives whose entries are not");
    p.encrypt = true;
  }
  return p;
}

void WriteEntry(ArchiveOutput& out, ZipWriter& central, RecodeEntry& p, ByteView zip, const ZipEntry& e, const std::string& password,
                EncryptMethod method) {
  ZipEntryFields& f = p.fields;
  if (!HasRange(zip, e.dataOffset, e.compressedSize))
    throw BuildError("unexpected end of data at offset " + std::to_string(e.dataOffset));
  ByteView stored = zip.Sub(e.dataOffset, static_cast<std::size_t>(e.compressedSize));
  if (!p.encrypt) {
    WriteZipEntry(out, central, f, stored);
    return;
  }
  // The sizes are known before the data is written, and so is the CRC, whose
  // high byte checks the traditional encryption header: the headers are
  // written as they stand, the data encrypted on its way from the input.
  MarkEntryEncrypted(f, method, false);
  EntrySealer sealer(method, password, static_cast<std::uint8_t>(e.crc >> 24));
  f.compressedSize = e.compressedSize + sealer.Overhead();
  std::uint64_t localOffset = out.Position();
  out.Write(LocalHeader(f));
  sealer.Begin(out);
  sealer.Write(out, stored);
  sealer.End(out);
  AddCentralHeader(central, f, localOffset);
}

}  // namespace

RecodePlan PlanRecode(ByteView zip, const ZipArchive& archive, const std::string& label,
                      const RecodeSettings& settings) {
  const std::vector<ZipEntry>& entries = archive.entries;
  RecodePlan plan;
  plan.inputIndex.resize(entries.size());
  std::iota(plan.inputIndex.begin(), plan.inputIndex.end(), 0);
  std::sort(plan.inputIndex.begin(), plan.inputIndex.end(),
            [&](std::size_t a, std::size_t b) { return entries[a].localOffset < entries[b].localOffset; });
  plan.change = settings.encrypt || archive.zip64;
  plan.method = settings.method;
  for (std::size_t i : plan.inputIndex) {
    plan.entries.push_back(PlanEntry(zip, entries[i], label, settings));
    plan.change = plan.change || plan.entries.back().renamed;
  }
  std::vector<NamedEntry> names(entries.size());
  for (std::size_t k = 0; k < plan.entries.size(); ++k)
    names[plan.inputIndex[k]] = {plan.entries[k].shown, plan.entries[k].fields.name};
  plan.warnings = CheckWrittenNames(label, names);
  return plan;
}

std::vector<std::string> ShownNames(const RecodePlan& plan) {
  std::vector<std::string> names(plan.entries.size());
  for (std::size_t k = 0; k < plan.entries.size(); ++k) names[plan.inputIndex[k]] = plan.entries[k].shown;
  return names;
}

namespace {

// Tells progress of the entries as they are written, in file order.
class EntryProgress {
 public:
  EntryProgress(RecodePlan& plan, const ZipArchive& archive, ProgressSink& progress)
      : plan_(plan), archive_(archive), progress_(progress) {
    std::uint64_t totalBytes = 0;
    for (const ZipEntry& e : archive.entries) totalBytes += e.compressedSize;
    progress_.Begin(plan.entries.size(), totalBytes);
  }
  ~EntryProgress() { progress_.End(); }
  void Done(std::size_t k) {
    const ZipEntry& e = archive_.entries[plan_.inputIndex[k]];
    const RecodeEntry& r = plan_.entries[k];
    bytesDone_ += e.compressedSize;
    bool sealed = e.flags & FLAG_ENCRYPTED;
    bool deflated = e.method == METHOD_DEFLATED || (e.aes.strength && e.aes.method == METHOD_DEFLATED);
    progress_.EntryDone("copying", r.shown, deflated, e.uncompressedSize,
                        e.compressedSize - std::min<std::uint64_t>(e.compressedSize, EncryptionOverhead(e)),
                        sealed || r.encrypt);
    progress_.Advance(k + 1, bytesDone_);
  }

 private:
  RecodePlan& plan_;
  const ZipArchive& archive_;
  ProgressSink& progress_;
  std::uint64_t bytesDone_ = 0;
};

}  // namespace

std::uint64_t WriteArchive(RecodePlan& plan, ByteView zip, const ZipArchive& archive, const std::string& password,
                           ProgressSink& progress, ArchiveOutput& out) {
  bool copy = !plan.change && CopyFitsAt(archive, out.Position());
  ZipWriter central;
  {
    EntryProgress shown(plan, archive, progress);
    if (copy) return RelocateArchive(zip, archive, out, [&](std::size_t k) { shown.Done(k); }).endOffset;
    for (std::size_t k = 0; k < plan.entries.size(); ++k) {
      WriteEntry(out, central, plan.entries[k], zip, archive.entries[plan.inputIndex[k]], password, plan.method);
      shown.Done(k);
    }
  }
  std::uint64_t endOffset = 0;
  out.Write(DirectoryAndEnd(central, out.Position(),
                            Slice(zip, archive.endOffset + END_RECORD_SIZE, archive.endSize - END_RECORD_SIZE),
                            endOffset));
  return endOffset;
}

bool ApplyRecode(RecodePlan& plan, ByteView zip, const ZipArchive& archive, const std::string& password,
                 ProgressSink& progress, Bytes& recoded) {
  if (!plan.change) {
    EntryProgress shown(plan, archive, progress);
    for (std::size_t k = 0; k < plan.entries.size(); ++k) shown.Done(k);
    return false;
  }
  MemoryOutput out;
  WriteArchive(plan, zip, archive, password, progress, out);
  recoded = std::move(out.bytes);
  return true;
}
