// zip: the self-extractor's own layout around its archive, shared by the stub
// and the builder so that both agree on it byte for byte: the parameter block
// that the builder fills in inside the stub's writable data, the option bits
// of its flags word, and the sizes of the configuration block and its
// strings. Includes nothing, so that any part of either program may include it.
#pragma once

#pragma pack(push, 1)
struct SfxParamsBlock {
  unsigned char marker[8];         // "QRV" 01 "sfx" 02
  unsigned int expectedCrc;        // CRC of the covered range, this field taken as 0
  unsigned int archiveOffset;      // first byte of the ZIP data; end of the CRC range
  unsigned int configOffset;       // configuration block, 0 = none
  unsigned int eocdOffset;         // end-of-central-directory record, 0 = not checked
  unsigned int totalSize;          // sum of the entries' uncompressed sizes
  unsigned int flags;              // SFX_* bits
  unsigned int largeEocdOffset;    // with SFX_LARGE: the end record's offset, its low half,
  unsigned int largeEocdOffsetHigh;  // and its high half
  unsigned char reserved1[2];
  unsigned short completeMark;     // nonzero in a finished self-extractor
  unsigned char reserved2[4];      // the stub carries 8 here, unread
  unsigned int totalSizeHigh;      // with SFX_LARGE: the high half of totalSize
  unsigned char reserved4[2];
  unsigned int expectedEntryPoint; // AddressOfEntryPoint the PE header must carry
  unsigned char reserved3[2];
};
#pragma pack(pop)
static_assert(sizeof(SfxParamsBlock) == 60, "the parameter block is 60 bytes");

enum {
  SFX_PARAMS_SIZE = 60,
  SFX_MARKER_SIZE = 8,
  SFX_CRC_FIELD = 8,           // offset of expectedCrc inside the block
  SFX_COMPLETE_FIELD = 42,
  SFX_ENTRY_POINT_FIELD = 54,
};

// The block's first bytes, by which the builder and every tool find it. An
// initializer, so that the stub's one block is the only place they appear
// in the stub: a second copy there would be found first.
#define SFX_MARKER_BYTES {'Q', 'R', 'V', 1, 's', 'f', 'x', 2}
inline constexpr unsigned char SFX_MARKER[SFX_MARKER_SIZE] = SFX_MARKER_BYTES;

enum : unsigned int {
  SFX_OVERWRITE = 0x00000002,
  SFX_CAPTION = 0x00000010,
  SFX_PASSWORD = 0x00000100,
  SFX_UNATTENDED = 0x00000200,
  SFX_CRC_FROM_SECTIONS = 0x00000800,
  SFX_SPANNED = 0x00001000,
  SFX_SPANNED_EXE = 0x00008000,
  SFX_TITLE_CAPTION = 0x00040000,
  SFX_PROMPT_ASK = 0x00080000,
  SFX_PROMPT_OKCANCEL = 0x00100000,
  // A program of the archive is started after a full unzip: the block's
  // strings 6 and 7 are its stored name and its arguments. A stub that does
  // not know the bit reads the first five strings only and never runs it.
  SFX_RUN = 0x00200000,
  // With SFX_RUN: unzip into a new folder under %TEMP%, removed once the program ends.
  SFX_RUN_IN_TEMP = 0x00400000,
  // The archive reaches past 2 GiB or unzips to 4 GiB or more: the end
  // record's offset is largeEocdOffset and its high half, the total size has
  // a high half, and the archive may hold ZIP64 numbers. eocdOffset is then
  // SFX_LARGE_EOCD_MARK, where no end record can be, so that a stub that
  // does not know the bit refuses the file at start-up as damaged, before it
  // writes anything.
  SFX_LARGE = 0x00800000,
  // The configuration block's strings are UTF-8, not in the builder's ANSI
  // code page. Set only when one of them is outside ASCII, where the two
  // differ: a stub that does not know the bit shows ASCII texts alike.
  SFX_TEXTS_UTF8 = 0x01000000,
};
enum : unsigned int { SFX_LARGE_EOCD_MARK = 0xFFFFFFFF };

// Sizes of the configuration block and of the places its strings go to.
// A room counts the stored bytes, its NUL included. Decoded, a string never
// has more UTF-16 units than it has bytes (in UTF-8 as in a code page), so
// the same room in UTF-16 units holds it.
enum {
  SFX_CONFIG_MAX = 1256,     // whole block
  SFX_FOLDER_ROOM = 261,     // UnzipFolder: 260 bytes and NUL
  SFX_PROMPT_ROOM = 514,     // StartupPrompt block: 513 bytes and NUL
  SFX_CAPTION_ROOM = 65,     // CustomCaption: 64 bytes and NUL
  SFX_INFO_ROOM = 512,       // InfoText: 511 bytes and NUL
  SFX_CONFIG_STRINGS = 5,    // the strings every stub reads
  SFX_RUN_PROGRAM_ROOM = 201,    // the program's stored name: a name's most (ZIP_NAME_MAX) and NUL
  SFX_RUN_ARGUMENTS_ROOM = 256,  // its arguments: 255 bytes and NUL
};

// Offsets in the file's 32-bit fields are seeked to as signed 32-bit values:
// none may be larger. Only SFX_LARGE and ZIP64 numbers lead further.
enum : unsigned int { FILE_OFFSET_MAX = 0x7FFFFFFF };

// Every disk of a spanned set carries a volume label of this, a blank and
// its number ("PKBACK# 001" for disk 1); the stub reads the number after a
// blank or a ".".
inline constexpr char SPAN_LABEL_PREFIX[] = "PKBACK#";
enum { SPAN_LABEL_PREFIX_LENGTH = sizeof SPAN_LABEL_PREFIX - 1 };

// The CRC range starts at the section table when SFX_CRC_FROM_SECTIONS is set:
// the PE header offset (u32 at 0x3C) plus this.
enum { SFX_SECTION_TABLE_FROM_PE = 248 };
