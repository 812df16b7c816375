// Record layouts of the ZIP format, as far as the builder reads or writes them.
#pragma once
#include <cstdint>

#include "common/bytes.h"

enum : std::uint32_t {
  ZIP_LOCAL_SIG = 0x04034b50,
  ZIP_CENTRAL_SIG = 0x02014b50,
  ZIP_END_SIG = 0x06054b50,
  ZIP_DESCRIPTOR_SIG = 0x08074b50,
  ZIP64_END_SIG = 0x06064b50,
  ZIP64_LOCATOR_SIG = 0x07064b50,
  ZIP64_SENTINEL32 = 0xFFFFFFFF,
  ZIP64_SENTINEL16 = 0xFFFF,
};

// Local file header: signature and 26 bytes, then name and extra field.
enum : std::uint32_t {
  LOCAL_HEADER_SIZE = 30,
  LOCAL_VERSION_NEEDED = 4,
  LOCAL_FLAGS = 6,
  LOCAL_METHOD = 8,
  LOCAL_TIME = 10,
  LOCAL_DATE = 12,
  LOCAL_CRC = 14,
  LOCAL_COMPRESSED = 18,
  LOCAL_UNCOMPRESSED = 22,
  LOCAL_NAME_LENGTH = 26,
  LOCAL_EXTRA_LENGTH = 28,
};

// Central directory header: signature and 42 bytes, then name, extra, comment.
enum : std::uint32_t {
  CENTRAL_HEADER_SIZE = 46,
  CENTRAL_VERSION_MADE_BY = 4,
  CENTRAL_FLAGS = 8,
  CENTRAL_METHOD = 10,
  CENTRAL_TIME = 12,
  CENTRAL_DATE = 14,
  CENTRAL_CRC = 16,
  CENTRAL_COMPRESSED = 20,
  CENTRAL_UNCOMPRESSED = 24,
  CENTRAL_NAME_LENGTH = 28,
  CENTRAL_EXTRA_LENGTH = 30,
  CENTRAL_COMMENT_LENGTH = 32,
  CENTRAL_DISK_START = 34,
  CENTRAL_INTERNAL_ATTRIBUTES = 36,
  CENTRAL_EXTERNAL_ATTRIBUTES = 38,
  CENTRAL_LOCAL_OFFSET = 42,
};

// End of central directory record: signature and 18 bytes, then the comment.
enum : std::uint32_t {
  END_RECORD_SIZE = 22,
  END_THIS_DISK = 4,
  END_CENTRAL_DISK = 6,
  END_ENTRIES_ON_DISK = 8,
  END_ENTRIES_TOTAL = 10,
  END_CENTRAL_SIZE = 12,
  END_CENTRAL_OFFSET = 16,
  END_COMMENT_LENGTH = 20,
  END_SEARCH_SPAN = END_RECORD_SIZE + 0xFFFF,  // the record and the longest comment
};

// ZIP64 end of central directory record: signature, the length of the rest
// (8 bytes), then fixed fields; a longer record is for strong encryption.
enum : std::uint32_t {
  ZIP64_END_SIZE = 56,
  ZIP64_END_LENGTH = 4,
  ZIP64_END_FIXED_LENGTH = ZIP64_END_SIZE - 12,
  ZIP64_END_THIS_DISK = 16,
  ZIP64_END_CENTRAL_DISK = 20,
  ZIP64_END_ENTRIES_ON_DISK = 24,
  ZIP64_END_ENTRIES_TOTAL = 32,
  ZIP64_END_CENTRAL_SIZE = 40,
  ZIP64_END_CENTRAL_OFFSET = 48,
};

// ZIP64 end locator, just in front of the end record.
enum : std::uint32_t {
  ZIP64_LOCATOR_SIZE = 20,
  LOCATOR_END_DISK = 4,
  LOCATOR_DISK_COUNT = 16,
};

// Data descriptor with its signature: the only form the extractor skips.
// Without the signature, and the ZIP64 forms with 8-byte sizes, are read.
enum : std::uint32_t {
  DESCRIPTOR_SIZE = 16,
  UNSIGNED_DESCRIPTOR_SIZE = 12,
  ZIP64_DESCRIPTOR_SIZE = 24,
  UNSIGNED_ZIP64_DESCRIPTOR_SIZE = 20,
};

enum : std::uint16_t {
  FLAG_ENCRYPTED = 0x0001,
  FLAG_DESCRIPTOR = 0x0008,
  FLAG_STRONG_ENCRYPTION = 0x0040,
  FLAG_UTF8_NAME = 0x0800,
  FLAG_MASKED_HEADERS = 0x2000,  // central directory encryption, part of strong encryption
  METHOD_STORED = 0,
  METHOD_DEFLATED = 8,
  METHOD_AES = 99,
  EXTRA_ZIP64 = 0x0001,
  EXTRA_UNICODE_PATH = 0x7075,  // Info-ZIP: the name in UTF-8, tied to the stored name by its CRC
  HOST_FAT = 0,                 // high byte of "version made by": MS-DOS and Windows
  HOST_UNIX = 3,
  HOST_NTFS = 11,
};

enum { ZIP_NAME_MAX = 200 };  // longest name the extractor reads
enum : std::size_t { EXTRA_FIELD_MAX = 0xFFFF };  // what a header's 16-bit length can give

// What the end record and the extractor's 32-bit counters can hold.
enum : std::uint32_t { ZIP_MAX_ENTRIES = 0xFFFF, ZIP_LARGEST_SIZE = 0xFFFFFFFF };
// The largest size or offset a plain record holds: all bits set is the
// marker that sends a reader to the ZIP64 records.
enum : std::uint64_t { ZIP_LARGEST_PLAIN = ZIP64_SENTINEL32 - 1 };
