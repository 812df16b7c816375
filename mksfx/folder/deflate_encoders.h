// The encoders a folder's files are deflated with: libdeflate at a level
// (fast to small), or zopfli for the smallest streams at many times the cost.
// Both work on whole buffers. zopfli's work is cut into parts of a file that
// compress on their own, so that one large file keeps every thread busy and
// the progress bar moves while it does; the parts laid end to end are one
// stream, the same whichever thread made each.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/bytes.h"

enum : int {
  LEVEL_STORE = 0,     // no encoder: every file stored
  LEVEL_TOP = 12,      // libdeflate's slowest and smallest
  // bench/mksfx_vs_zip.sh: within 0.03% of the top level's size at 0.8 of its
  // time; the top level takes as long as zip -9 on one processor.
  LEVEL_DEFAULT = 11,
};

struct Compression {
  int level = LEVEL_DEFAULT;  // 0 stores; 1..LEVEL_TOP are libdeflate's levels
  bool best = false;          // zopfli, with libdeflate's top level where that is smaller
};

// in[0, size) deflated by libdeflate at level, appended to out, when it comes
// to fewer than limit bytes; false, and out unchanged, when it does not.
bool DeflateBelow(const std::uint8_t* in, std::size_t size, int level, std::size_t limit, Bytes& out);

// A large file is deflated in pieces of PIECE_SIZE bytes (with --best, each
// in zopfli's parts), each on its own, so that it never has to be held whole; the pieces' streams
// laid end to end are one stream. Each piece but the last has its final
// block marked as not final and an empty stored block after it, so that the
// next piece starts on a byte. A piece loses only the matches that would
// have reached back into the piece before it.
enum : std::size_t { PIECE_SIZE = 16 << 20 };
// in[0, size) deflated as a piece: last says whether it ends the file.
Bytes DeflatePiece(const std::uint8_t* in, std::size_t size, int level, bool last);
// A piece's whole stream, or the last of its zopfli parts, made to end as
// every piece but the last does.
void LeavePieceOpen(Bytes& stream);
// Where a stream's final block begins and where its last bit ends, counted
// in bits from its first byte; false when it is not a whole DEFLATE stream.
bool FindFinalBlock(const Bytes& stream, std::uint64_t& finalHeader, std::uint64_t& end);

// zopfli's parts of a file of size bytes (none for an empty one); each part
// but the last is ZOPFLI_PART bytes.
enum : std::size_t { ZOPFLI_PART = 1000000 };
std::size_t ZopfliPartCount(std::size_t size);
// Part number part of in[0, size) deflated by zopfli, with the bytes before it
// as its window. A part before the last ends with an empty stored block, so
// that the next one starts on a byte; the last part's last block is final.
Bytes ZopfliPart(const std::uint8_t* in, std::size_t size, std::size_t part);
