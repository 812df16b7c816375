// inflate: the raw DEFLATE decoder (RFC 1951), pure computation behind one
// call. Input comes from a source that refills a buffer, output goes to a
// sink in spans of the decoder's window; the decoder knows nothing of files
// or memory areas, allocates nothing, and reports every outcome as an
// InflateResult. Includes base/ only.
#pragma once
#include "base/base.h"

// Where the decoder takes its bytes: the caller sets next and available,
// and refill is asked for more once they are used up. refill points next and
// available at fresh bytes and returns true, or returns false at the end of
// the input (it may also leave through the caller's own error exit).
struct InflateSource {
  const u8* next;
  u32 available;
  bool (*refill)(InflateSource* source);
};

// Where the output goes: take receives the output in order, in spans of
// INFLATE_SPAN bytes and a last, shorter one; false stops the decoder with
// SinkStopped.
struct InflateSink {
  bool (*take)(InflateSink* sink, const u8* data, u32 length);
};

enum class InflateResult : u8 {
  Ok,                  // the final block ended; its output has all gone to the sink
  InputEnded,          // the source ran out before the final block ended
  SinkStopped,         // the sink refused a span, or the output would run past the area's end
  BadBlockType,        // block type 3
  BadStoredLength,     // a stored block's length and its complement disagree
  TooManyCodes,        // a dynamic block declares over 286 literal/length or 30 distance codes
  BadCodeLengthCode,   // the code-length code is incomplete or oversubscribed
  BadLengthRepeat,     // a repeat with nothing before it, or past the last code length
  NoEndOfBlock,        // the literal/length code has no end-of-block symbol
  BadLitLenCode,       // the literal/length code is incomplete or oversubscribed
  BadDistanceCode,     // the distance code is incomplete or oversubscribed
  BadLitLenSymbol,     // an unused literal/length pattern, or symbol 286 or 287
  BadDistanceSymbol,   // an unused distance pattern, symbol 30 or 31, or none in the block
  DistanceTooFar,      // a match reaches back before the first byte of the stream
};

enum {
  // The window holds the 32 KiB a distance may reach back, followed by the
  // span of output that is passed to the sink each time it fills. After a
  // pass the span's last 32 KiB move to the front, so a match's source always
  // lies whole before it. The fast path may write a little past the span's
  // end, into the slack, which moves to the front with them.
  INFLATE_MAX_DISTANCE = 32768,
  INFLATE_SPAN = 65536,
  INFLATE_WINDOW_SIZE = INFLATE_MAX_DISTANCE + INFLATE_SPAN,
  INFLATE_WINDOW_SLACK = 288,  // checked in inflate_int.h
  // Root bits of each table, the same for every code of its kind, so that
  // the decoder indexes them by constant masks (the fixed codes fit them
  // whole), and the worst-case entries of a table with all
  // its sub-tables, as zlib's examples/enough.c counts them ("enough 288 10
  // 15", "enough 32 8 15", "enough 19 7 7"; checked in inflate_int.h).
  // Eleven root bits for literal/length codes where a refill holds three
  // literals of that length (64 bits), ten where it holds one.
  INFLATE_LITLEN_BITS = sizeof(uptr) == 8 ? 11 : 10,
  INFLATE_LITLEN_ENOUGH = sizeof(uptr) == 8 ? 2342 : 1334,
  INFLATE_DISTANCE_BITS = 8,
  INFLATE_DISTANCE_ENOUGH = 402,
  INFLATE_CODE_LENGTH_BITS = 7,
  INFLATE_CODE_LENGTH_ENOUGH = 128,
  INFLATE_MAX_LITLEN_CODES = 288,  // the fixed code's alphabet; a dynamic one has at most 286
  INFLATE_MAX_DISTANCE_CODES = 32,
};

// The decoder's whole state, owned by the caller and passed by pointer. Its
// fields are the decoder's own; a caller only allocates it, zero-filled, and
// may use one state for any number of streams, one after the other.
struct InflateState {
  uptr bitBuffer;      // input bits not yet used, taken from the least significant end
  u32 bitCount;        // valid bits in bitBuffer
  u8* output;          // the window, or the caller's area
  u32 outputEnd;       // where the output stops: the span's end (it goes on there), or the area's
  u32 fastEnd;         // the fast path begins no turn from here on (inflate_int.h)
  u32 position;        // next output byte to write, from INFLATE_MAX_DISTANCE on in the window
  u32 historyStart;    // first output byte a distance may reach: the stream's first, or 0
  bool fixedReady;     // the fixed-code tables are built
  InflateSource* source;
  InflateSink* sink;
  const u32* litLenTable;    // the tables of the current block
  const u32* distanceTable;
  u32 litLenArea[INFLATE_LITLEN_ENOUGH];
  u32 distanceArea[INFLATE_DISTANCE_ENOUGH];
  u32 codeLengthArea[INFLATE_CODE_LENGTH_ENOUGH];
  u32 fixedLitLen[1 << INFLATE_LITLEN_BITS];
  u32 fixedDistance[1 << INFLATE_DISTANCE_BITS];
  u32 sorted[INFLATE_MAX_LITLEN_CODES];  // the symbols' entries in code order, while a table is built
  u8 lengths[INFLATE_MAX_LITLEN_CODES + INFLATE_MAX_DISTANCE_CODES];
  u8 window[INFLATE_WINDOW_SIZE + INFLATE_WINDOW_SLACK];
};

// Decodes one stream from source to sink. A distance may reach no further
// back than the first byte of this stream. On Ok the source stands just past
// the last byte that holds a bit of the stream.
[[nodiscard]] InflateResult Inflate(InflateState* state, InflateSource* source, InflateSink* sink);

// Decodes one stream from source straight into an area of areaSize bytes,
// which serves as the window: no copy, no sink. On Ok *length is the
// output's length; output that would run past the area's end stops the
// decoder with SinkStopped, the area full.
[[nodiscard]] InflateResult InflateToArea(InflateState* state, InflateSource* source, u8* area, u32 areaSize,
                                          u32* length);
