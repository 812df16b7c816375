// Canonical Huffman lookup tables with sub-tables, built per block.
#pragma once
#include "base/base.h"

struct DecodeEntry {
  u8 op;    // 0..13 base with op extra bits; 15 end of block; 16 literal/plain
            // symbol; 17..32 link to a sub-table of op-16 bits; 99 invalid
  u8 bits;  // input bits consumed at this level
  union {
    u16 value;          // literal, symbol or base
    DecodeEntry* link;  // sub-table (op 17..32), or the next table of the chain
  };
};

enum { HUFT_COMPLETE = 0, HUFT_INCOMPLETE = 1, HUFT_OVERSUBSCRIBED = 2 };

// lengths[n]: code length of each symbol (0 = unused, at most 16), n <= 288. Symbols below
// simple get op 16 (or 15 from 256 on) and their own number; the others take
// op and value from extras/bases[s - simple]. *lookupBits is clamped to the
// shortest and longest length and passed back. An all-zero list gives no table.
int BuildDecodeTable(const u16* lengths, u16 n, u16 simple, const u16* bases,
                     const u16* extras, DecodeEntry** root, s32* lookupBits);
void FreeDecodeTable(DecodeEntry* root);
