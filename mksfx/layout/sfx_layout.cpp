#include "layout/sfx_layout.h"

#include "layout/pe_image.h"
#include "zip/zip_layout.h"

const char SFX_SECTION_NAME[] = "_tolvar_";

void CheckStub(const Bytes& stub, const std::string& label) {
  PeHeaders pe = ReadPeHeaders(stub, label);
  if (pe.fileAlignment != SFX_FILE_ALIGNMENT)
    throw BuildError(label + ": the file alignment is " + std::to_string(pe.fileAlignment) + ", not " +
                     std::to_string(SFX_FILE_ALIGNMENT));
  for (const PeSection& s : pe.sections)
    if (s.name == SFX_SECTION_NAME)
      throw BuildError(label + ": already has a " + SFX_SECTION_NAME + " section (is it a self-extractor?)");
  // A signature covers the file as it is and must stay at its end: what is
  // appended here would break it.
  PeDirectory certificate = DirectoryOf(pe, PE_CERTIFICATE_DIRECTORY);
  if (certificate.size != 0)
    throw BuildError(label + ": carries a signature (a certificate table of " + std::to_string(certificate.size) +
                     " bytes at " + std::to_string(certificate.address) +
                     "), which a self-extractor made from it could not keep; build from the unsigned stub, "
                     "then sign the self-extractor");
}

namespace {

std::uint32_t CheckedSize(std::uint64_t size) {
  if (size > UINT32_MAX) throw BuildError("the self-extractor would be larger than 4 GiB");
  return static_cast<std::uint32_t>(size);
}

// Traditional or AES: ReadZip refused the rest.
bool AnyEncrypted(const ZipArchive& archive) {
  for (const ZipEntry& e : archive.entries)
    if (e.flags & FLAG_ENCRYPTED) return true;
  return false;
}

}  // namespace

std::size_t FindParamsBlock(ByteView file, std::size_t end, const std::string& label) {
  std::vector<std::size_t> found = FindAll(file, SfxMarker(), end);
  if (found.empty()) throw BuildError(label + ": the parameter block's marker is not there");
  if (found.size() > 1)
    throw BuildError(label + ": the parameter block's marker occurs " + std::to_string(found.size()) +
                     " times (at " + std::to_string(found[0]) + " and " + std::to_string(found[1]) +
                     "); it must occur once");
  return found[0];
}

SfxProgram BeginSelfExtractor(const Bytes& stub, const std::string& stubLabel, const std::vector<std::string>& names,
                              const SfxSettings& settings) {
  CheckStub(stub, stubLabel);
  SfxProgram program{};
  program.stubLabel = stubLabel;
  program.withCrc = settings.withCrc;
  program.paramsAt = FindParamsBlock(stub, stub.size(), stubLabel);
  if (program.paramsAt + SFX_PARAMS_SIZE > stub.size())
    throw BuildError(stubLabel + ": the parameter block is cut short");
  Bytes config = BuildConfigBlock(settings.texts);
  if (settings.flags & SFX_RUN) CheckRunProgram(settings.texts.runProgram, names);
  SfxParamValues& p = program.params;
  std::uint32_t sectionStart = CheckedSize(RoundUp(stub.size(), SFX_FILE_ALIGNMENT));
  p.archiveOffset = CheckedSize(RoundUp(std::uint64_t{sectionStart} + config.size(), SFX_FILE_ALIGNMENT));
  p.configOffset = static_cast<std::uint32_t>(p.archiveOffset - config.size());
  // Stub, zeros up to sectionStart, zeros and the configuration block up to
  // the next multiple of 512 (the block ends the section), then the archive
  // as data after the last section. The loader maps sections only, so the
  // image stays the same size whatever the archive's; the archive's offsets
  // are those of the file. The block ends the section rather than starts it
  // because the extractor takes all from configOffset to archiveOffset as
  // the block.
  Bytes& out = program.bytes;
  out = stub;
  out.resize(sectionStart, 0);
  out.resize(p.configOffset, 0);
  Append(out, config);
  AddSection(out, stubLabel, SFX_SECTION_NAME, SFX_SECTION_FLAGS, sectionStart, p.archiveOffset - sectionStart);
  // The extractor zeroes the CRC field by searching its own file for the
  // marker, so the first one it meets must be the block's.
  if (FindAll(out, SfxMarker(), p.archiveOffset).size() != 1)
    throw BuildError("the configuration texts contain the parameter block's marker");
  p.flags = settings.flags | ConfigTextFlags(settings.texts);
  p.completeMark = SFX_COMPLETE;
  p.expectedEntryPoint = ReadPeHeaders(out, stubLabel).entryPoint;
  return program;
}

SfxImage BuildSelfExtractor(const Bytes& stub, const std::string& stubLabel, ByteView zip,
                            const ZipArchive& archive, const SfxSettings& settings) {
  std::vector<std::string> names;
  for (const ZipEntry& e : archive.entries) names.push_back(e.name);
  SfxProgram program = BeginSelfExtractor(stub, stubLabel, names, settings);
  SfxImage image{};
  MemoryOutput out;
  out.bytes.reserve(program.bytes.size() + zip.size() + DESCRIPTOR_SIZE * archive.entries.size());
  StreamSelfExtractor(program, out, [&](ArchiveOutput& to) {
    image.archive = RelocateArchive(zip, archive, to);
    return WrittenArchive{image.archive.endOffset, TotalUncompressedSize(archive), AnyEncrypted(archive)};
  });
  image.bytes = std::move(out.bytes);
  image.paramsAt = program.paramsAt;
  image.params = program.params;
  return image;
}

void StreamSelfExtractor(SfxProgram& program, ArchiveOutput& out,
                         const std::function<WrittenArchive(ArchiveOutput&)>& writeArchive) {
  out.Write(program.bytes);
  WrittenArchive written = writeArchive(out);
  FinishSelfExtractor(program, out, written.endOffset, written.total, written.encrypted);
}

void FinishSelfExtractor(SfxProgram& program, ArchiveOutput& out, std::uint64_t endOffset, std::uint64_t total,
                         bool encrypted) {
  SfxParamValues& p = program.params;
  if (encrypted) p.flags |= SFX_PASSWORD;
  SetEndAndTotal(p, endOffset, total);
  std::size_t checksumAt = SealParams(program.bytes, program.paramsAt, p, program.withCrc, program.stubLabel);
  out.WriteAt(0, program.bytes.data(), program.bytes.size());
  if (!checksumAt) return;
  Bytes checksum(4);
  PutU32(checksum, 0, PeChecksumOf(out, checksumAt));
  out.WriteAt(checksumAt, checksum.data(), checksum.size());
}

std::size_t SealParams(Bytes& image, std::size_t paramsAt, SfxParamValues& p, bool withCrc, const std::string& label) {
  PeHeaders pe = ReadPeHeaders(image, label);
  std::size_t checksumAt = ChecksumOffset(pe);
  bool crcFromStart = withCrc && !(p.flags & SFX_CRC_FROM_SECTIONS);
  bool checksum = GetU32(image, checksumAt) != 0 && !crcFromStart;
  PutU32(image, checksumAt, 0);
  p.expectedCrc = 0;
  WriteParams(image, paramsAt, p);
  if (withCrc) {
    p.expectedCrc = StubCrc(image, paramsAt, p.archiveOffset, p.flags & SFX_CRC_FROM_SECTIONS);
    WriteParams(image, paramsAt, p);
  }
  return checksum ? checksumAt : 0;
}

void SealImage(Bytes& image, std::size_t paramsAt, SfxParamValues& p, bool withCrc, const std::string& label) {
  std::size_t checksumAt = SealParams(image, paramsAt, p, withCrc, label);
  if (checksumAt) PutU32(image, checksumAt, PeChecksum(image, ReadPeHeaders(image, label)));
}
