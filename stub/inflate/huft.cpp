// Canonical Huffman decoding tables with a multi-level lookup: a root table
// indexed by the first L input bits, and sub-tables for the longer codes.
#include "inflate/huft.h"

enum {
  MAX_CODE_BITS = 16,  // longest code length a list may hold
  MAX_SYMBOLS = 288,   // largest alphabet: the fixed literal/length code
  INVALID_CODE = 99,   // op of a pattern that no symbol uses
};

void FreeDecodeTable(DecodeEntry* root) {
  // Every table carries a hidden entry in front that links the next table of
  // the same code, so the root alone reaches all of them.
  while (root) {
    DecodeEntry* block = root - 1;
    root = block->link;
    FreeLocal(block);
  }
}

// Zero-filled table of 2^bits entries plus the hidden chain entry in front;
// on failure the tables built so far are released and the run ends.
static DecodeEntry* AllocTable(u32 bits, DecodeEntry* chain) {
  DecodeEntry* block = (DecodeEntry*)AllocLocal(((1u << bits) + 1) * (u32)sizeof(DecodeEntry));
  if (!block) {
    FreeDecodeTable(chain);
    FatalError("not enough memory");
  }
  return block + 1;
}

// Counts the codes of each length; returns the number of symbols in use.
static u32 CountLengths(const u16* lengths, u32 n, u32* count) {
  for (u32 k = 0; k <= MAX_CODE_BITS; k++) count[k] = 0;
  for (u32 i = 0; i < n; i++) count[lengths[i]]++;
  return n - count[0];
}

// Bit patterns left unused by the code, or -1 when there are more codes than
// patterns. Works from the shortest length down, doubling the room per bit.
static s32 UnusedPatterns(const u32* count, u32 minLen, u32 maxLen) {
  s32 unused = 1 << minLen;
  for (u32 k = minLen; k < maxLen; k++, unused <<= 1) {
    unused -= (s32)count[k];
    if (unused < 0) return -1;
  }
  unused -= (s32)count[maxLen];
  return unused < 0 ? -1 : unused;
}

// Symbols ordered by code length, by symbol number within one length.
static void SortSymbols(const u16* lengths, u32 n, const u32* count, u16* sorted) {
  u32 next[MAX_CODE_BITS + 1];
  next[1] = 0;
  for (u32 k = 1; k < MAX_CODE_BITS; k++) next[k + 1] = next[k] + count[k];
  for (u32 i = 0; i < n; i++)
    if (lengths[i]) sorted[next[lengths[i]]++] = (u16)i;
}

// Bits of the table for the first code of length k below w resolved bits:
// as few as hold every code of its subtree, at most z.
static u32 SubTableBits(const u32* count, u32 k, s32 w, u32 z, u32 codesLeft) {
  u32 j = k - (u32)w;
  u32 free = 1u << j;
  if (free > codesLeft) {
    // The codes of length k fit with room to spare: see whether the longer
    // codes that follow fill that room within fewer than z bits.
    free -= codesLeft;
    if (j < z) {
      u32 len = k;
      while (++j < z) {
        free <<= 1;
        if (free <= count[++len]) break;
        free -= count[len];
      }
    }
  }
  // Only a code that leaves patterns unused can ask for more than z bits; its
  // tables are never decoded through, so capping keeps them small and sound.
  return j > z ? z : j;
}

// The walk over the codes in canonical order that fills the tables.
struct TableWalk {
  s32 L;                                       // lookup bits of every level
  s32 level;                                   // level of the open table
  s32 w;                                       // code bits resolved above it
  u32 code;                                    // code counter, bit-reversed: codes arrive LSB first
  DecodeEntry* table;                          // the open table
  u32 tableSize;
  DecodeEntry* levelTable[MAX_CODE_BITS + 1];  // open table of each level
  u32 levelPrefix[MAX_CODE_BITS + 1];          // code bits below that table
  DecodeEntry* first;                          // root, head of the chain
  DecodeEntry* last;                           // tail of the chain
  DecodeEntry entry;                           // last entry made: a filler keeps its value
};

// Opens a table one level deeper for the code of length k, chains it, and
// links it from its parent at the index of the code's next L bits.
static void OpenTable(TableWalk* t, const u32* count, u32 k, u32 maxLen, u32 codesLeft) {
  t->level++;
  t->w += t->L;
  u32 rest = maxLen - (u32)t->w;
  u32 j = SubTableBits(count, k, t->w, rest < (u32)t->L ? rest : (u32)t->L, codesLeft);
  t->table = AllocTable(j, t->first);
  if (t->last)
    t->last[-1].link = t->table;
  else
    t->first = t->table;
  t->last = t->table;
  t->tableSize = 1u << j;
  t->levelTable[t->level] = t->table;
  if (t->level) {
    t->levelPrefix[t->level] = t->code & ((1u << t->w) - 1);
    t->entry.op = (u8)(16 + j);
    t->entry.bits = (u8)t->L;
    t->entry.link = t->table;
    t->levelTable[t->level - 1][t->code >> (t->w - t->L)] = t->entry;
  }
}

// Stores the entry for the code of length k in every slot of the open table
// whose low bits are the code's bits below w.
static void StoreEntry(TableWalk* t, u32 k) {
  u32 step = 1u << (k - (u32)t->w);
  for (u32 slot = t->code >> t->w; slot < t->tableSize; slot += step) t->table[slot] = t->entry;
}

// Advances the bit-reversed code counter past a code of length k, and backs
// out of the tables whose prefix the next code no longer has. The next code
// is then longer than the level left open, so it opens a new table before
// anything is stored.
static void NextCode(TableWalk* t, u32 k) {
  u32 bit = 1u << (k - 1);
  while (t->code & bit) {
    t->code ^= bit;
    bit >>= 1;
  }
  t->code ^= bit;
  while ((t->code & ((1u << t->w) - 1)) != t->levelPrefix[t->level]) {
    t->level--;
    t->w -= t->L;
  }
}

int BuildDecodeTable(const u16* lengths, u16 n, u16 simple, const u16* bases,
                     const u16* extras, DecodeEntry** root, s32* lookupBits) {
  *root = 0;
  u32 count[MAX_CODE_BITS + 1];
  u32 used = CountLengths(lengths, n, count);
  if (used == 0) {
    *lookupBits = 0;
    return HUFT_COMPLETE;
  }

  u32 minLen = 1;
  while (!count[minLen]) minLen++;
  u32 maxLen = MAX_CODE_BITS;
  while (!count[maxLen]) maxLen--;
  s32 L = *lookupBits;
  if (L < (s32)minLen) L = (s32)minLen;
  if (L > (s32)maxLen) L = (s32)maxLen;
  *lookupBits = L;

  s32 unused = UnusedPatterns(count, minLen, maxLen);
  if (unused < 0) return HUFT_OVERSUBSCRIBED;
  // Filler codes of the longest length take the unused patterns, so that
  // every slot of every table gets an entry.
  count[maxLen] += (u32)unused;

  u16 sorted[MAX_SYMBOLS];
  SortSymbols(lengths, n, count, sorted);

  TableWalk t = {};
  t.L = L;
  t.level = -1;
  t.w = -L;  // no table open yet
  u32 placed = 0;  // symbols placed so far; the codes after them are fillers
  for (u32 k = minLen; k <= maxLen; k++) {
    for (u32 codesLeft = count[k]; codesLeft; codesLeft--) {
      while ((s32)k > t.w + L) OpenTable(&t, count, k, maxLen, codesLeft);
      t.entry.bits = (u8)(k - (u32)t.w);
      if (placed >= used) {
        t.entry.op = INVALID_CODE;
      } else {
        u16 s = sorted[placed++];
        if (s < simple) {
          t.entry.op = (u8)(s < 256 ? 16 : 15);
          t.entry.value = s;
        } else {
          t.entry.op = (u8)extras[s - simple];
          t.entry.value = bases[s - simple];
        }
      }
      StoreEntry(&t, k);
      NextCode(&t, k);
    }
  }

  *root = t.first;
  return unused != 0 && maxLen != 1 ? HUFT_INCOMPLETE : HUFT_COMPLETE;
}
