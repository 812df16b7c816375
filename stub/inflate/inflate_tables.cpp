// inflate: decode tables for the canonical Huffman codes of RFC 1951
// (3.2.2): a root table indexed by the first bits of the input, and
// sub-tables for the codes that are longer, all in one area and linked by
// offsets. Each entry carries what its symbol means (literal, end of block,
// length or distance base with its extra bits), so that one lookup resolves a
// code. Includes base/ and inflate/ only.
#include "inflate/inflate_int.h"

enum : u32 {
  END_OF_BLOCK = 256,
  LAST_LENGTH_SYMBOL = 285,
  LAST_DISTANCE_SYMBOL = 29,
  FIXED_LITLEN_CODES = INFLATE_MAX_LITLEN_CODES,  // 286 and 287 take part in the code, never in data
  FIXED_DISTANCE_CODES = INFLATE_MAX_DISTANCE_CODES,
};

// The entry of a symbol before the bits of its code are added in. The bases
// and extra bits follow the tables of RFC 1951 (3.2.5): lengths 3 to 10 and
// distances 1 to 4 one apiece, then four length symbols or two distance
// symbols per count of extra bits, and length 258 on a symbol of its own.
static u32 SymbolEntry(CodeKind kind, u32 symbol) {
  if (kind == CODE_CODE_LENGTH) return symbol << ENTRY_VALUE_SHIFT;
  u32 base, extra = 0;
  if (kind == CODE_LITLEN) {
    if (symbol < END_OF_BLOCK) return ENTRY_LITERAL | symbol << ENTRY_VALUE_SHIFT;
    if (symbol == END_OF_BLOCK) return ENTRY_END_OF_BLOCK;
    if (symbol > LAST_LENGTH_SYMBOL) return ENTRY_INVALID;
    if (symbol < 265) {
      base = symbol - 254;
    } else if (symbol == LAST_LENGTH_SYMBOL) {
      base = 258;
    } else {
      extra = (symbol - 261) >> 2;
      base = ((4 + ((symbol - 261) & 3)) << extra) + 3;
    }
  } else {
    if (symbol > LAST_DISTANCE_SYMBOL) return ENTRY_INVALID;
    if (symbol < 4) {
      base = symbol + 1;
    } else {
      extra = (symbol >> 1) - 1;
      base = ((2 + (symbol & 1)) << extra) + 1;
    }
  }
  return base << ENTRY_VALUE_SHIFT | extra;
}

// Bits of the sub-table that opens for a code of length bits > root: as few
// as hold every code still to come that shares its first root bits (zlib's
// rule, which its enough.c counts).
static u32 SubTableBits(const u32* codesLeft, u32 length, u32 root, u32 longest) {
  u32 bits = length - root;
  s32 room = 1 << bits;
  while (bits + root < longest) {
    room -= (s32)codesLeft[bits + root];
    if (room <= 0) break;
    bits++;
    room <<= 1;
  }
  return bits;
}

// The code after code (of length bits), both bit-reversed: codes arrive in the
// input first bit first, so the tables are indexed by reversed codes.
static u32 NextCode(u32 code, u32 length) {
  u32 step = 1u << (length - 1);
  while (code & step) step >>= 1;
  return step ? (code & (step - 1)) + step : 0;
}

TableShape BuildDecodeTable(InflateState* state, u32* table, u32 entries, const u8* lengths, u32 count,
                            CodeKind kind, u32 rootBits) {
  u32 codesLeft[MAX_CODE_BITS + 1] = {};
  for (u32 s = 0; s < count; s++) codesLeft[lengths[s]]++;
  u32 longest = MAX_CODE_BITS;
  while (longest && !codesLeft[longest]) longest--;
  // Patterns left unused at each length; below zero the code is oversubscribed.
  s32 unused = 1;
  for (u32 length = 1; length <= MAX_CODE_BITS; length++) {
    unused = 2 * unused - (s32)codesLeft[length];
    if (unused < 0) return TABLE_UNUSABLE;
  }
  if (unused > 0 && longest > 1) return TABLE_UNUSABLE;
  const u32 root = rootBits, rootSize = 1u << root;
  // An empty code's patterns, and the one a lone one-bit code leaves unused,
  // are invalid after their first bit, as the careful path reads them.
  if (unused) {
    for (u32 i = 0; i < rootSize; i++) table[i] = ENTRY_INVALID | 1 | 1 << ENTRY_CODE_SHIFT;
    if (!longest) return TABLE_EMPTY;
  }

  // The symbols' entries in canonical order: by code length, by symbol
  // within one. Made in symbol order, which keeps SymbolEntry's branches
  // predictable.
  u32 start[MAX_CODE_BITS + 1];
  u32 symbols = 0;
  for (u32 length = 1; length <= MAX_CODE_BITS; length++) {
    start[length] = symbols;
    symbols += codesLeft[length];
  }
  u32* sorted = state->sorted;
  for (u32 s = 0; s < count; s++) {
    u32 length = lengths[s];
    if (length) sorted[start[length]++] = SymbolEntry(kind, s) + length + (length << ENTRY_CODE_SHIFT);
  }

  // A code of length bits <= root fills every root slot its bits begin. The
  // slots are filled a length at a time: the codes of one length are written
  // once each, below 1 << length, and before the next length that part of the
  // table is repeated to twice its size, which copies each shorter code into
  // the slots it also fills there. Wide copies cost less than a store to every
  // slot.
  u32 code = 0;                             // the next code, bit-reversed
  u32 filled = 1u << EntryBits(sorted[0]);  // root slots whose entries stand
  auto repeatUpTo = [&](u32 size) {
    for (; filled < size; filled <<= 1) CopyBytes(table + filled, table, filled * sizeof *table);
  };
  u32 free = rootSize;       // first entry after the tables made so far
  u32 prefix = rootSize;     // root index of the open sub-table; none yet
  u32 subStart = 0, subBits = 0;
  for (u32 i = 0; i < symbols; i++) {
    u32 entry = sorted[i];
    u32 length = EntryBits(entry);
    u32 reached = 1u << (length < root ? length : root);
    if (filled < reached) repeatUpTo(reached);
    if (length <= root) {
      table[code] = entry;
    } else {
      if ((code & (rootSize - 1)) != prefix) {
        prefix = code & (rootSize - 1);
        subBits = SubTableBits(codesLeft, length, root, longest);
        subStart = free;
        free += 1u << subBits;
        if (free > entries) return TABLE_UNUSABLE;
        table[prefix] = ENTRY_SUBTABLE | subStart << ENTRY_VALUE_SHIFT | subBits | root << ENTRY_CODE_SHIFT;
      }
      for (u32 at = code >> root; at < (1u << subBits); at += 1u << (length - root)) table[subStart + at] = entry;
    }
    codesLeft[length]--;
    code = NextCode(code, length);
  }
  repeatUpTo(rootSize);
  return unused ? TABLE_SINGLE_BIT : TABLE_COMPLETE;
}

// The fixed codes of RFC 1951 (3.2.6), whole: symbols 286 and 287 and
// distances 30 and 31 have codes, and decode as invalid.
void BuildFixedTables(InflateState* state) {
  u8* lengths = state->lengths;
  for (u32 s = 0; s < FIXED_LITLEN_CODES; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  for (u32 s = 0; s < FIXED_DISTANCE_CODES; s++) lengths[FIXED_LITLEN_CODES + s] = 5;
  BuildDecodeTable(state, state->fixedLitLen, sizeof state->fixedLitLen / 4, lengths, FIXED_LITLEN_CODES,
                   CODE_LITLEN, INFLATE_LITLEN_BITS);
  BuildDecodeTable(state, state->fixedDistance, sizeof state->fixedDistance / 4, lengths + FIXED_LITLEN_CODES,
                   FIXED_DISTANCE_CODES, CODE_DISTANCE, INFLATE_DISTANCE_BITS);
  state->fixedReady = true;
}
