// inflate: the decoder's private parts, shared by its three files: the
// format of a decode table entry, the table builder, the bit buffer, and the
// fast path. Nothing outside inflate/ includes this, except the tests of the
// tables. Includes inflate.h.
#pragma once
#include "inflate/inflate.h"

// ---- Decode table entries ------------------------------------------------
//
constexpr u32 MAX_CODE_BITS = 15;

// One u32 per table slot resolves a whole code in one lookup (two when the
// code is longer than the root bits and continues in a sub-table):
//
//   bits 0-7    bits of the code and its extra bits together, the bits the
//               entry takes from the input (for a link: the sub-table's bits)
//   bits 8-11   bits of the code, counted from its first bit (for a link:
//               the root bits)
//   bit 12      LITERAL: the value is a literal byte
//   bit 13      SUBTABLE: a link; the value is the sub-table's offset in the area
//   bit 14      END_OF_BLOCK
//   bit 15      INVALID: a pattern no symbol uses, or a symbol that is not allowed
//   bits 16-31  the value: literal byte, length or distance base, code-length
//               symbol, or sub-table offset
//
// A length or distance is then base + (the extra bits that follow the code),
// the extra bits being (bits & mask(total)) >> code bits. The low byte holds
// nothing but the total, and the flags are clear in a length's or a
// distance's entry, so the fast path shifts by the entry's low byte and
// takes the code bits from its second byte without masking either.
enum : u32 {
  ENTRY_TOTAL_MASK = 0xFF,
  ENTRY_CODE_SHIFT = 8,
  ENTRY_CODE_MASK = 15,
  ENTRY_LITERAL = 1u << 12,
  ENTRY_SUBTABLE = 1u << 13,
  ENTRY_END_OF_BLOCK = 1u << 14,
  ENTRY_INVALID = 1u << 15,
  ENTRY_VALUE_SHIFT = 16,
};
static_assert(MAX_CODE_BITS <= ENTRY_CODE_MASK, "a code's length fits its field");

inline u32 EntryBits(u32 entry) { return (entry >> ENTRY_CODE_SHIFT) & ENTRY_CODE_MASK; }
inline u32 EntryTotalBits(u32 entry) { return entry & ENTRY_TOTAL_MASK; }
inline u32 EntryValue(u32 entry) { return entry >> ENTRY_VALUE_SHIFT; }

// The alphabets a table can decode; each gives its symbols their entries.
enum CodeKind { CODE_LITLEN, CODE_DISTANCE, CODE_CODE_LENGTH };

// What a list of code lengths makes. Which shapes a block may use is the
// caller's choice (RFC 1951 and zlib: a lone one-bit code for literal/length
// and distance codes, an empty code for distances only).
enum TableShape {
  TABLE_COMPLETE,
  TABLE_SINGLE_BIT,   // one code of one bit; its other pattern is invalid
  TABLE_EMPTY,        // no codes: every lookup finds an invalid entry
  TABLE_UNUSABLE,     // oversubscribed, or incomplete in any other way
};

// Builds the table set for count code lengths into table, an area of
// entries entries, with a root table of rootBits bits: a code shorter than
// that fills every slot its bits begin. Returns the shape. A code whose
// tables would not fit the area (none can, in an area of its ENOUGH) is
// unusable too.
TableShape BuildDecodeTable(InflateState* state, u32* table, u32 entries, const u8* lengths, u32 count,
                            CodeKind kind, u32 rootBits);

// The worst-case entries of a table set as zlib's examples/enough.c counts them
// ("enough symbols rootBits 15"), for the sizes this decoder or zlib uses.
constexpr u32 KnownEnough(u32 symbols, u32 rootBits) {
  return symbols == 288 && rootBits == 10   ? 1334
         : symbols == 288 && rootBits == 11 ? 2342
         : symbols == 286 && rootBits == 9  ? 852
         : symbols == 32 && rootBits == 8   ? 402
         : symbols == 30 && rootBits == 6   ? 592
         : symbols == 19 && rootBits == 7   ? 128
                                            : 0;
}
static_assert(KnownEnough(INFLATE_MAX_LITLEN_CODES, INFLATE_LITLEN_BITS) == INFLATE_LITLEN_ENOUGH,
              "the literal/length area is sized for its root bits (count them with enough.c)");
static_assert(KnownEnough(INFLATE_MAX_DISTANCE_CODES, INFLATE_DISTANCE_BITS) == INFLATE_DISTANCE_ENOUGH,
              "the distance area is sized for its root bits (count them with enough.c)");
static_assert(KnownEnough(19, INFLATE_CODE_LENGTH_BITS) == INFLATE_CODE_LENGTH_ENOUGH,
              "the code-length area is sized for its root bits");
void BuildFixedTables(InflateState* state);

// ---- The bit buffer --------------------------------------------------------
//
// Input bits are taken from the least significant end of a machine word. The
// careful path pulls one byte at a time and only when a code needs more bits
// than it holds, so between two codes fewer than 8 bits are held. The fast
// path loads a whole word at once and, before it hands back, returns the
// whole bytes it did not use, so that both paths leave the input at the same
// byte.
constexpr u32 BITBUF_BITS = 8 * sizeof(uptr);
// A refill tops the buffer up with whole bytes: afterwards at least this many
// bits are held.
constexpr u32 BITBUF_REFILLED = (BITBUF_BITS - 1) & ~7u;
static_assert(BITBUF_BITS == 32 || BITBUF_BITS == 64, "the bit buffer is a 32- or 64-bit word");
static_assert(BITBUF_REFILLED == BITBUF_BITS - 8, "a refill leaves room for less than a byte");

inline uptr LowBits(uptr bits, u32 n) { return bits & (((uptr)1 << n) - 1); }

// ---- The fast path (inflate_fast.cpp) --------------------------------------

constexpr u32 MAX_MATCH = 258;
// Longest code with its extra bits: literal/length 15 + 5, distance 15 + 13.
constexpr u32 MAX_LITLEN_TOTAL_BITS = 20;
constexpr u32 MAX_DISTANCE_TOTAL_BITS = 28;
static_assert(BITBUF_REFILLED >= MAX_LITLEN_TOTAL_BITS, "one refill holds a length code and its extra bits");
// What one refill holds decides how the fast path decodes (bits counted at
// their worst). On 64 bits: a run of up to four literals whose codes fit the
// root table, the last one followed only by the lookup of the next entry; or
// up to two such literals and then a length, or a literal from a sub-table
// with that lookup; and before a distance code the buffer is refilled unless
// it holds the code, its extra bits and that lookup. On 32 bits: one symbol
// a refill, a second literal when its code happens to lie in the bits left,
// a refill before each distance code, and one of its own for a distance's
// extra bits where they do not fit.
constexpr bool WIDE_BITBUF = BITBUF_BITS == 64;
static_assert(!WIDE_BITBUF || (4 * INFLATE_LITLEN_BITS + INFLATE_LITLEN_BITS <= BITBUF_REFILLED &&
                               2 * INFLATE_LITLEN_BITS + MAX_LITLEN_TOTAL_BITS <= BITBUF_REFILLED &&
                               2 * INFLATE_LITLEN_BITS + MAX_CODE_BITS + INFLATE_LITLEN_BITS <= BITBUF_REFILLED &&
                               MAX_DISTANCE_TOTAL_BITS + INFLATE_LITLEN_BITS <= BITBUF_REFILLED),
              "a 64-bit refill holds each of the fast path's sequences");
static_assert(!WIDE_BITBUF || 2 * INFLATE_LITLEN_BITS + MAX_LITLEN_TOTAL_BITS + INFLATE_DISTANCE_BITS <= BITBUF_REFILLED,
              "after a 64-bit refill, two literals and a length leave the distance's root bits");
static_assert(WIDE_BITBUF || MAX_CODE_BITS <= BITBUF_REFILLED, "a 32-bit refill holds a distance code");
// Literals one turn may write.
constexpr u32 FAST_MAX_LITERALS = WIDE_BITBUF ? 4 : 2;
// Held bits below which the fast path refills before a distance code on 64
// bits; on 32 bits it refills before every one, which costs less than the test.
constexpr u32 DISTANCE_REFILL_BELOW = MAX_DISTANCE_TOTAL_BITS + INFLATE_LITLEN_BITS;
// Input the fast path must have at hand on every turn: each of its refills
// (two on 64 bits, three on 32) loads a whole word.
constexpr u32 FAST_MIN_INPUT = (WIDE_BITBUF ? 2 : 3) * sizeof(uptr);
// Bytes a match copy may write past the match's end: it copies two words a step.
constexpr u32 MATCH_OVERCOPY = 2 * sizeof(uptr);
// Room a turn needs after the byte it begins at: its literals, a whole
// match, and what the copy writes past it.
constexpr u32 FAST_TURN_ROOM = FAST_MAX_LITERALS + MAX_MATCH + MATCH_OVERCOPY - 1;
// In the window a turn may begin anywhere before the span's end: its output
// fits the slack after the span. In an area it begins no later than the
// turn's room before the area's end.
constexpr u32 FAST_WINDOW_END = INFLATE_WINDOW_SIZE;
static_assert(FAST_WINDOW_END + FAST_TURN_ROOM <= INFLATE_WINDOW_SIZE + INFLATE_WINDOW_SLACK,
              "a turn's output fits the window's slack");
static_assert(INFLATE_WINDOW_SLACK <= INFLATE_SPAN - INFLATE_MAX_DISTANCE, "the slack moves to the front in one copy");
inline u32 FastAreaEnd(u32 areaSize) { return areaSize > FAST_TURN_ROOM ? areaSize - FAST_TURN_ROOM : 0; }

inline bool FastPathFits(const InflateState* state) {
  return state->source->available >= FAST_MIN_INPUT && state->position < state->fastEnd;
}

// Decodes symbols of the current block from memory while FastPathFits.
// Returns true when the block ended (*result Ok) or failed (*result tells
// how), false when the careful path must go on.
bool InflateFast(InflateState* state, InflateResult* result);
