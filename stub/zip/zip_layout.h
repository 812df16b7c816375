// zip: the layout of ZIP records as named constants, shared by the stub and
// the builder (mksfx) so that both read and write the same bytes: signatures,
// record sizes and field offsets, the general-purpose flags, methods, and the
// limits of the names and sizes the stub reads. The second layer, above base/;
// it includes nothing, so that any part of either program may include it.
#pragma once

// ---- Signatures ---------------------------------------------------------
//
// Every record starts with "PK" and two bytes that tell its kind. The stub's
// image must not hold a signature whole, or a scan of a self-extractor would
// find one outside its archive: this table keeps only the two bytes, and the
// stub puts "PK" in front of them at start-up (zip_signatures.h). The whole
// values below are for the builder; the stub never names them.
enum ZipSignatureKind {
  SIG_LOCAL,          // local file header
  SIG_CENTRAL,        // central directory header
  SIG_END,            // end of central directory record
  SIG_SPAN_ONE,       // "PK00": a spanned archive that fits on one disk
  SIG_DESCRIPTOR,     // data descriptor; at the start of a spanned archive, its marker
  SIG_ZIP64_END,      // ZIP64 end of central directory record
  SIG_ZIP64_LOCATOR,  // ZIP64 end of central directory locator
  SIG_COUNT,
};

struct ZipSignatureTails {
  unsigned char kind[SIG_COUNT][2];
};
constexpr ZipSignatureTails ZIP_SIGNATURE_TAILS = {{{3, 4}, {1, 2}, {5, 6}, {'0', '0'}, {7, 8}, {6, 6}, {6, 7}}};

constexpr unsigned int ZipSignature(ZipSignatureKind kind) {
  return 0x4B50u | unsigned(ZIP_SIGNATURE_TAILS.kind[kind][0]) << 16 | unsigned(ZIP_SIGNATURE_TAILS.kind[kind][1]) << 24;
}

enum : unsigned int {
  ZIP_SIGNATURE_SIZE = 4,
  ZIP_LOCAL_SIG = ZipSignature(SIG_LOCAL),
  ZIP_CENTRAL_SIG = ZipSignature(SIG_CENTRAL),
  ZIP_END_SIG = ZipSignature(SIG_END),
  ZIP_DESCRIPTOR_SIG = ZipSignature(SIG_DESCRIPTOR),
  ZIP_SPAN_MARKER_SIG = ZipSignature(SIG_DESCRIPTOR),  // opens a spanned archive
  ZIP64_END_SIG = ZipSignature(SIG_ZIP64_END),
  ZIP64_LOCATOR_SIG = ZipSignature(SIG_ZIP64_LOCATOR),
  ZIP64_SENTINEL32 = 0xFFFFFFFF,
  ZIP64_SENTINEL16 = 0xFFFF,
};

// ---- Records: sizes and field offsets, counted from the signature -------

// Local file header: signature and 26 bytes, then name and extra field.
enum : unsigned int {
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
enum : unsigned int {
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
enum : unsigned int {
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
enum : unsigned int {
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
enum : unsigned int {
  ZIP64_LOCATOR_SIZE = 20,
  LOCATOR_END_DISK = 4,
  LOCATOR_END_OFFSET = 8,
  LOCATOR_DISK_COUNT = 16,
};

// Data descriptor with its signature: the only form the stub skips. The
// builder also reads the form without it and the ZIP64 forms with 8-byte sizes.
enum : unsigned int {
  DESCRIPTOR_SIZE = 16,
  UNSIGNED_DESCRIPTOR_SIZE = 12,
  ZIP64_DESCRIPTOR_SIZE = 24,
  UNSIGNED_ZIP64_DESCRIPTOR_SIZE = 20,
};

// Traditional encryption puts this header in front of an entry's data; its
// last byte, decrypted, checks the password.
enum { ENCRYPTION_HEADER_SIZE = 12 };

// ---- Flags, methods, extra fields, hosts -------------------------------

enum : unsigned short {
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
  EXTRA_AES = 0x9901,           // AES encryption (WinZip's AE-1, AE-2): version, "AE", strength, method
  HOST_FAT = 0,                 // high byte of "version made by": MS-DOS and Windows
  HOST_UNIX = 3,
  HOST_NTFS = 11,
};

// ---- Limits ---------------------------------------------------------------

// The longest stored name the stub reads; the builder refuses longer ones.
enum : unsigned int { ZIP_NAME_MAX = 200 };
// What a header's 16-bit length can give.
enum : unsigned int { EXTRA_FIELD_MAX = 0xFFFF };
// What the plain end record's count and a plain size field can hold.
enum : unsigned int { ZIP_MAX_ENTRIES = 0xFFFF, ZIP_LARGEST_SIZE = 0xFFFFFFFF };
// The largest size or offset a plain record holds: all bits set is the
// marker that sends a reader to the ZIP64 records.
enum : unsigned long long { ZIP_LARGEST_PLAIN = ZIP64_SENTINEL32 - 1 };
