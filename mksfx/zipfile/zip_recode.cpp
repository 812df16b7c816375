#include "zipfile/zip_recode.h"

#include <algorithm>
#include <numeric>

#include "zipfile/code_page.h"
#include "zipfile/entry_crypt.h"
#include "zipfile/entry_names.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_writer.h"

namespace {

Bytes ExtraOf(const Bytes& zip, std::size_t at, std::size_t nameField, std::size_t extraField, std::size_t header) {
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
ZipEntryFields CurrentFields(const Bytes& zip, const ZipEntry& e) {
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

bool IsUtf8(const std::string& text) {
  char32_t c;
  for (std::size_t at = 0; at < text.size();)
    if (!NextUtf8(text, at, c)) return false;
  return true;
}

// Where the entry's name is read from. zip on Linux and macOS stores names as
// the system has them and flags nothing, so a name from a Unix host that is
// valid UTF-8 is taken as such; MS-DOS and Windows tools store them in the
// OEM code page.
enum class NameSource { Stored, Utf8Flag, UnicodePath, UnixUtf8, OemCodePage };

NameSource NameSourceOf(const ZipEntryFields& f, std::string& unicodePath) {
  if (f.flags & FLAG_UTF8_NAME) return NameSource::Utf8Flag;
  if (FindUnicodePath(f.centralExtra, f.name, unicodePath) || FindUnicodePath(f.localExtra, f.name, unicodePath))
    return NameSource::UnicodePath;
  unsigned host = f.versionMadeBy >> 8;
  if (host == HOST_UNIX && IsUtf8(f.name)) return NameSource::UnixUtf8;
  if (host == HOST_FAT || host == HOST_NTFS) return NameSource::OemCodePage;
  return NameSource::Stored;
}

// The entry's name in UTF-8, when it gives one; refuses a Unicode path
// name that changes what the entry is, which the rewritten archive would
// otherwise be refused for once the password had been asked.
bool Utf8NameOf(const ZipEntryFields& f, const std::string& label, unsigned oemCodePage, std::string& utf8) {
  switch (NameSourceOf(f, utf8)) {
    case NameSource::Stored:
      return false;
    case NameSource::UnicodePath:
      if (IsFolderName(utf8) != IsFolderName(f.name))
        RefuseEntry(label, utf8,
                    std::string("the name in its Unicode path field is a ") + (IsFolderName(utf8) ? "folder" : "file") +
                        "'s, but the stored name is a " + (IsFolderName(f.name) ? "folder" : "file") + "'s");
      return true;
    case NameSource::OemCodePage:
      if (!CodePageToUtf8(f.name, oemCodePage, utf8))
        RefuseEntry(label, f.name, "the name has bytes without a character in its OEM code page, " +
                                       std::to_string(oemCodePage));
      return true;
    case NameSource::Utf8Flag:
    case NameSource::UnixUtf8:
      utf8 = f.name;
      return true;
  }
  return false;
}

void Rename(RecodeEntry& p, const std::string& label, const std::string& utf8, unsigned codePage) {
  CodePageText stored = ToCodePage(utf8, codePage, TextKind::Name);
  if (!stored.problem.empty()) RefuseEntry(label, utf8, "the name " + stored.problem);
  CheckNameLength(label, utf8, stored.bytes.size(), codePage);
  ZipEntryFields& f = p.fields;
  if (stored.bytes == f.name && !(f.flags & FLAG_UTF8_NAME)) return;
  f.name = stored.bytes;
  f.flags &= static_cast<std::uint16_t>(~FLAG_UTF8_NAME);
  f.localExtra = WithoutExtraField(f.localExtra, EXTRA_UNICODE_PATH);
  f.centralExtra = WithoutExtraField(f.centralExtra, EXTRA_UNICODE_PATH);
  p.renamed = true;
  if (IsAscii(utf8)) return;  // the stored name says it all
  Bytes unicodePath = UnicodePathExtra(f.name, utf8);
  Append(f.localExtra, unicodePath);
  Append(f.centralExtra, unicodePath);
  // Refused here, before the password is asked, not when the entry is written.
  if (f.localExtra.size() > EXTRA_FIELD_MAX || f.centralExtra.size() > EXTRA_FIELD_MAX)
    RefuseEntry(label, utf8, "no room in the extra field for the UTF-8 name (it would be longer than " +
                                 std::to_string(EXTRA_FIELD_MAX) + " bytes)");
}

RecodeEntry PlanEntry(const Bytes& zip, const ZipEntry& e, const std::string& label, const RecodeSettings& settings) {
  RecodeEntry p;
  p.fields = CurrentFields(zip, e);
  std::string utf8;
  bool hasUtf8 = Utf8NameOf(p.fields, label, settings.oemCodePage, utf8);
  p.shown = hasUtf8 ? utf8 : e.name;
  // The extractor writes the stored name: one Unicode path field that names
  // the entry otherwise, even in ASCII, makes it the stored name, so that
  // every listing shows the name written.
  if (hasUtf8 && (!IsAscii(utf8) || utf8 != e.name)) Rename(p, label, utf8, settings.codePage);
  else CheckNameLength(label, p.shown, e.name.size(), 0);
  if (settings.encrypt && !IsFolderName(e.name)) {
    if (e.flags & FLAG_ENCRYPTED)
      RefuseEntry(label, p.shown, "already encrypted; --encrypt takes archives whose entries are not");
    if (std::uint64_t{e.compressedSize} + EncryptionRoomFront(settings.method) + EncryptionRoomBack(settings.method) >
        ZIP_LARGEST_SIZE)
      RefuseEntry(label, p.shown, "too large to encrypt (what encryption adds would take it to 4 GiB)");
    p.encrypt = true;
  }
  return p;
}

void WriteEntry(ZipWriter& out, RecodeEntry& p, const Bytes& zip, const ZipEntry& e, const std::string& password,
                EncryptMethod method) {
  ZipEntryFields& f = p.fields;
  const std::uint8_t* data = zip.data() + e.dataOffset;
  if (!p.encrypt) {
    AppendZipEntry(out, f, data);
    return;
  }
  std::size_t front = EncryptionRoomFront(method);
  Bytes sealed(front + std::size_t{e.compressedSize});
  std::copy(data, data + e.compressedSize, sealed.begin() + static_cast<std::ptrdiff_t>(front));
  if (IsAes(method)) {
    sealed.reserve(sealed.size() + EncryptionRoomBack(method));
    SealEntryAes(f, sealed, password, StrengthOf(method));
    f.compressedSize = static_cast<std::uint32_t>(sealed.size());
    AppendZipEntry(out, f, sealed.data());
    return;
  }
  // With no data descriptor the check byte is the CRC's high byte, which the
  // header holds from the start.
  f.flags = static_cast<std::uint16_t>((f.flags | FLAG_ENCRYPTED) & ~FLAG_DESCRIPTOR);
  f.versionNeeded = std::max<std::uint16_t>(f.versionNeeded, VERSION_DEFLATED);
  EncryptEntry(sealed, password, static_cast<std::uint8_t>(e.crc >> 24));
  f.compressedSize = static_cast<std::uint32_t>(sealed.size());
  AppendZipEntry(out, f, sealed.data());
}

}  // namespace

RecodePlan PlanRecode(const Bytes& zip, const ZipArchive& archive, const std::string& label,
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
  plan.warnings = CheckWrittenNames(label, names, settings.codePage);
  return plan;
}

std::vector<std::string> ShownNames(const RecodePlan& plan) {
  std::vector<std::string> names(plan.entries.size());
  for (std::size_t k = 0; k < plan.entries.size(); ++k) names[plan.inputIndex[k]] = plan.entries[k].shown;
  return names;
}

bool ApplyRecode(RecodePlan& plan, const Bytes& zip, const ZipArchive& archive, const std::string& password,
                 ProgressSink& progress, Bytes& recoded) {
  std::uint64_t totalBytes = 0, bytesDone = 0;
  for (const ZipEntry& e : archive.entries) totalBytes += e.compressedSize;
  progress.Begin(plan.entries.size(), totalBytes);
  ZipWriter out;
  for (std::size_t k = 0; k < plan.entries.size(); ++k) {
    const ZipEntry& e = archive.entries[plan.inputIndex[k]];
    RecodeEntry& r = plan.entries[k];
    try {
      if (plan.change) WriteEntry(out, r, zip, e, password, plan.method);
    } catch (...) {
      progress.End();
      throw;
    }
    bytesDone += e.compressedSize;
    bool sealed = e.flags & FLAG_ENCRYPTED;
    bool deflated = e.method == METHOD_DEFLATED || (e.aes.strength && e.aes.method == METHOD_DEFLATED);
    progress.EntryDone("copying", r.shown, deflated, e.uncompressedSize,
                       e.compressedSize - std::min<std::size_t>(e.compressedSize, EncryptionOverhead(e)),
                       sealed || r.encrypt);
    progress.Advance(k + 1, bytesDone);
  }
  progress.End();
  if (!plan.change) return false;
  recoded = FinishZip(out, Slice(zip, archive.endOffset + END_RECORD_SIZE, archive.endSize - END_RECORD_SIZE));
  return true;
}
