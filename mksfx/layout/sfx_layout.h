// Putting a self-extractor together: stub, the new last section that holds
// the configuration block, the archive after it, and the filled-in parameter
// block.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "common/bytes.h"
#include "common/file_io.h"
#include "layout/params_block.h"
#include "layout/sfx_config.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_rewrite.h"

struct SfxSettings {
  SfxTexts texts;
  std::uint32_t flags = 0;  // SFX_* bits; SFX_PASSWORD is added when an entry is encrypted
  bool withCrc = true;      // false leaves expectedCrc 0
};

struct SfxImage {
  Bytes bytes;
  std::size_t paramsAt;     // file offset of the parameter block
  SfxParamValues params;
  RelocatedArchive archive; // offsets of its records in bytes
};

enum : std::uint32_t {
  SFX_FILE_ALIGNMENT = 512,
  SFX_SECTION_FLAGS = 0xE2000040,  // initialised data; discardable, executable, readable, writable
};
extern const char SFX_SECTION_NAME[];  // "_tolvar_"

// Refuses, naming label, a stub the builder cannot use: not a PE image, a
// file alignment other than 512, or a finished self-extractor.
void CheckStub(const Bytes& stub, const std::string& label);

// stubLabel names the stub in messages. Written by StreamSelfExtractor to
// memory, as the builder writes one to a file.
SfxImage BuildSelfExtractor(const Bytes& stub, const std::string& stubLabel, ByteView zip,
                            const ZipArchive& archive, const SfxSettings& settings);

// A self-extractor whose archive is written after its program as it is
// made: the program (stub, section and configuration block) goes first with
// its parameter block unfilled, and is written over once the archive ends.
struct SfxProgram {
  Bytes bytes;           // [0, archiveOffset) of the file
  std::size_t paramsAt;  // file offset of the parameter block
  SfxParamValues params;
  std::string stubLabel;
  bool withCrc;
};
// Checks the stub, the texts and, with --run, the program among names (the
// entries' stored names), as BuildSelfExtractor does.
SfxProgram BeginSelfExtractor(const Bytes& stub, const std::string& stubLabel, const std::vector<std::string>& names,
                              const SfxSettings& settings);
// Fills in the parameter block for the archive written after the program in
// out (its end record at endOffset, total bytes unpacked, any entry
// encrypted), seals the program with its CRC and writes it over the start of
// out, then the image checksum of the whole file when the stub carries one.
void FinishSelfExtractor(SfxProgram& program, ArchiveOutput& out, std::uint64_t endOffset, std::uint64_t total,
                         bool encrypted);

// What the archive written after the program tells its parameter block.
struct WrittenArchive {
  std::uint64_t endOffset;  // the end record's place in the file
  std::uint64_t total;      // the bytes the entries unpack to
  bool encrypted;           // some entry is
};
// The one way a self-extractor is written: the program to out, the archive
// after it by writeArchive, then FinishSelfExtractor.
void StreamSelfExtractor(SfxProgram& program, ArchiveOutput& out,
                         const std::function<WrittenArchive(ArchiveOutput&)>& writeArchive);

// Writes the parameter values p into the block at paramsAt, with the stub CRC
// when withCrc, and the image checksum when the stub carried one. The
// checksum covers the CRC; when the CRC starts at the file's first byte it
// covers the checksum in turn, and the checksum is left 0, "not set".
void SealImage(Bytes& image, std::size_t paramsAt, SfxParamValues& p, bool withCrc, const std::string& label);
// The same but for the checksum: returns the checksum field's offset when
// the finished file's checksum belongs there, else 0 (the field left 0).
std::size_t SealParams(Bytes& image, std::size_t paramsAt, SfxParamValues& p, bool withCrc, const std::string& label);

// The one marker offset in file[0, end); refuses none or several.
std::size_t FindParamsBlock(ByteView file, std::size_t end, const std::string& label);
