// Putting a self-extractor together: stub, the new last section that holds
// the configuration block, the archive after it, and the filled-in parameter
// block.
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"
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

// stubLabel names the stub in messages.
SfxImage BuildSelfExtractor(const Bytes& stub, const std::string& stubLabel, const Bytes& zip,
                            const ZipArchive& archive, const SfxSettings& settings);

// Writes the parameter values p into the block at paramsAt, with the stub CRC
// when withCrc, and the image checksum when the stub carried one. The
// checksum covers the CRC; when the CRC starts at the file's first byte it
// covers the checksum in turn, and the checksum is left 0, "not set".
void SealImage(Bytes& image, std::size_t paramsAt, SfxParamValues& p, bool withCrc, const std::string& label);

// The one marker offset in file[0, end); refuses none or several.
std::size_t FindParamsBlock(const Bytes& file, std::size_t end, const std::string& label);
