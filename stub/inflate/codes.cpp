// Symbol decoding of fixed and dynamic blocks: literals into the window,
// length/distance pairs copied from it. A fast loop decodes straight from the
// input buffer while whole symbols fit; at buffer and window ends the decoder
// goes bit by bit through PullByte and flushes the window when it is full.
#include "extract/input.h"
#include "inflate/bits.h"
#include "inflate/inflate.h"

typedef unsigned long long u64;

enum {
  MAX_MATCH = 258,
  END_OF_BLOCK = 15,
  LITERAL = 16,
  INVALID_CODE = 99,
  // The fast loop needs room for a whole match (or two literals) before the
  // window must be flushed, and an 8-byte load's worth of input ahead of its
  // read point.
  FAST_WINDOW_LIMIT = WINDOW_SIZE - MAX_MATCH - 1,
  FAST_INPUT_MARGIN = 8,
  // Input taken per fast run, so that bit positions stay within 32 bits.
  FAST_RUN_BYTES = 1 << 20,
};

enum { CODES_END, CODES_INVALID, CODES_MORE };

// Little-endian 8-byte access at any alignment; the targets are all x86.
static inline u64 Load64(const u8* p) {
  u64 v;
  __builtin_memcpy(&v, p, 8);
  return v;
}

static inline void Store64(u8* p, u64 v) { __builtin_memcpy(p, &v, 8); }

static inline void Copy4(u8* dst, const u8* src) {
  u32 v;
  __builtin_memcpy(&v, src, 4);
  __builtin_memcpy(dst, &v, 4);
}

static inline void Copy2(u8* dst, const u8* src) {
  u16 v;
  __builtin_memcpy(&v, src, 2);
  __builtin_memcpy(dst, &v, 2);
}

// Bytes to advance after storing an 8-byte pattern of a repeating unit of
// 1 to 7 bytes: the largest multiple of the unit that fits in 8.
static const u8 PatternStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};

// Copies n bytes front to back within the window, so that a source that
// overlaps its own output repeats the pattern exactly as a byte-by-byte copy
// does. Writes nothing beyond dst + n: those bytes are still history.
static void CopyForward(u8* dst, const u8* src, u32 n) {
  if (dst > src + 7 || src > dst + 7) {
    if (n >= 8) {
      // Each load reads bytes that are already final, even the last one,
      // which overlaps the previous chunk.
      u8* end = dst + n;
      const u8* srcEnd = src + n;
      do {
        Store64(dst, Load64(src));
        dst += 8;
        src += 8;
      } while (dst + 8 <= end);
      Store64(end - 8, Load64(srcEnd - 8));
    } else if (n >= 4) {
      // Fewer than 8 bytes at least 8 apart: source and destination do not
      // overlap, so two halves that overlap each other cover them.
      Copy4(dst, src);
      Copy4(dst + n - 4, src + n - 4);
    } else if (n >= 2) {
      Copy2(dst, src);
      Copy2(dst + n - 2, src + n - 2);
    } else if (n) {
      *dst = *src;
    }
    return;
  }
  if (dst > src) {
    u32 unitSize = (u32)(dst - src);
    u8 unit[8] = {0};
    for (u32 i = 0; i < unitSize; i++) unit[i] = src[i];
    for (u32 i = unitSize; i < 8; i++) unit[i] = unit[i - unitSize];
    u64 pattern = Load64(unit);
    u32 step = PatternStep[unitSize];
    while (n >= 8) {
      Store64(dst, pattern);
      dst += step;
      n -= step;
    }
    src = dst - unitSize;
  }
  while (n--) *dst++ = *src++;
}

// Copies a match whose source starts at window index from (taken modulo the
// window size) in chunks that cross the end of the window on neither side,
// flushing the window whenever it fills. Returns the new window position.
static u32 CopyMatch(u32 pos, u32 from, u32 length) {
  while (length) {
    from &= WINDOW_SIZE - 1;
    u32 chunk = WINDOW_SIZE - (from > pos ? from : pos);
    if (chunk > length) chunk = length;
    CopyForward(InflateWindow + pos, InflateWindow + from, chunk);
    pos += chunk;
    from += chunk;
    length -= chunk;
    if (pos == WINDOW_SIZE) {
      FlushWindow(WINDOW_SIZE);
      pos = 0;
    }
  }
  return pos;
}

// --- Bit by bit, through PullByte ----------------------------------------

// Follows sub-table links to the entry of the next code and drops its bits;
// 0 for an invalid code.
static const DecodeEntry* LookUp(const DecodeEntry* table, u32 lookupBits, BitInput* in) {
  NeedBits(in, lookupBits);
  const DecodeEntry* e = table + PeekBits(in, lookupBits);
  while (e->op > LITERAL) {
    if (e->op == INVALID_CODE) return 0;
    DropBits(in, e->bits);
    u32 n = e->op - LITERAL;
    NeedBits(in, n);
    e = e->link + PeekBits(in, n);
  }
  DropBits(in, e->bits);
  return e;
}

static u32 TakeBits(BitInput* in, u32 n) {
  NeedBits(in, n);
  u32 v = PeekBits(in, n);
  DropBits(in, n);
  return v;
}

// Decodes one symbol.
static int DecodeSlow(const DecodeEntry* tl, const DecodeEntry* td, u32 bl, u32 bd, BitInput* in, u32* windowPos) {
  const DecodeEntry* e = LookUp(tl, bl, in);
  if (!e) return CODES_INVALID;
  u32 pos = *windowPos;
  if (e->op == LITERAL) {
    InflateWindow[pos++] = (u8)e->value;
    if (pos == WINDOW_SIZE) {
      FlushWindow(WINDOW_SIZE);
      pos = 0;
    }
    *windowPos = pos;
    return CODES_MORE;
  }
  if (e->op == END_OF_BLOCK) return CODES_END;
  u32 length = e->value + TakeBits(in, e->op);
  // A block without distance codes must not hold a length.
  if (!td) return CODES_INVALID;
  e = LookUp(td, bd, in);
  if (!e) return CODES_INVALID;
  u32 distance = e->value + TakeBits(in, e->op);
  *windowPos = CopyMatch(pos, pos - distance, length);
  return CODES_MORE;
}

// --- Straight from the input buffer ---------------------------------------

// Bits of the fast loop: up to 64 in hand, loaded ahead of need. The input is
// counted as used only as far as the bit-by-bit reader would have pulled it,
// that is up to the furthest bit any lookup looked at. Bits are counted from
// the first bit the run started with: taken is how many were consumed; the
// marks are how far the last root lookup of each table looked (a later one
// of the same table looks further) and how far any sub-table lookup looked.
struct FastBits {
  u64 buffer;
  u32 count;
  u32 taken;
  u32 literalMark;
  u32 distanceMark;
  u32 subTableMark;
};

static inline u32 LowBits(const FastBits* b, u32 n) { return (u32)b->buffer & ((1u << n) - 1); }

static inline void FastDrop(FastBits* b, u32 n) {
  b->buffer >>= n;
  b->count -= n;
  b->taken += n;
}

// Extra bits are consumed exactly as far as they are asked for, so they need
// no mark of their own.
static inline u32 FastTake(FastBits* b, u32 n) {
  u32 v = LowBits(b, n);
  FastDrop(b, n);
  return v;
}

// Follows the links from a root entry to the entry of the code and drops its
// bits; 0 for an invalid code.
static inline const DecodeEntry* FastResolve(const DecodeEntry* e, FastBits* b) {
  while (e->op > LITERAL) {
    if (e->op == INVALID_CODE) return 0;
    FastDrop(b, e->bits);
    u32 n = e->op - LITERAL;
    if (b->taken + n > b->subTableMark) b->subTableMark = b->taken + n;
    e = e->link + LowBits(b, n);
  }
  FastDrop(b, e->bits);
  return e;
}

// Decodes symbols while the input buffer holds a load's worth of bytes ahead
// and the window has room for a whole match; a refill before each symbol puts
// at least 56 bits in hand, more than the 48 one symbol can use.
static int DecodeFast(const DecodeEntry* tl, const DecodeEntry* td, u32 bl, u32 bd, BitInput* in, u32* windowPos) {
  s32 available = ArchiveInput.available;
  u32 pos = *windowPos;
  if (available < FAST_INPUT_MARGIN || pos > FAST_WINDOW_LIMIT) return CODES_MORE;
  if (available > FAST_RUN_BYTES) available = FAST_RUN_BYTES;
  const u8* start = ArchiveInput.readPos;
  const u8* next = start;
  const u8* lastLoad = start + available - FAST_INPUT_MARGIN;
  u8* window = InflateWindow;
  FastBits b = {in->buffer, in->count, 0, 0, 0, 0};
  int status = CODES_MORE;

  while (next <= lastLoad && pos <= FAST_WINDOW_LIMIT) {
    b.buffer |= Load64(next) << b.count;
    next += (63 - b.count) >> 3;
    b.count |= 56;
    b.literalMark = b.taken + bl;
    const DecodeEntry* e = FastResolve(tl + LowBits(&b, bl), &b);
    if (!e) {
      status = CODES_INVALID;
      break;
    }
    if (e->op == LITERAL) {
      window[pos++] = (u8)e->value;
      // Literals come in runs: a second one fits in the bits left in hand
      // (at least 41); anything else waits for the next refill. Either way
      // the next lookup asks for these bits again, so the peek sets no mark.
      const DecodeEntry* second = tl + LowBits(&b, bl);
      if (second->op == LITERAL) {
        FastDrop(&b, second->bits);
        window[pos++] = (u8)second->value;
      }
      continue;
    }
    if (e->op == END_OF_BLOCK) {
      status = CODES_END;
      break;
    }
    u32 length = e->value + FastTake(&b, e->op);
    if (!td) {
      status = CODES_INVALID;
      break;
    }
    b.distanceMark = b.taken + bd;
    if (!(e = FastResolve(td + LowBits(&b, bd), &b))) {
      status = CODES_INVALID;
      break;
    }
    u32 distance = e->value + FastTake(&b, e->op);
    if (distance <= pos) {
      CopyForward(window + pos, window + pos - distance, length);
      pos += length;
    } else {
      pos = CopyMatch(pos, pos - distance, length);  // source wraps around the window end
    }
  }

  // Hand back what the bit-by-bit reader would hold at this point.
  u32 asked = in->count > b.taken ? in->count : b.taken;
  if (asked < b.literalMark) asked = b.literalMark;
  if (asked < b.distanceMark) asked = b.distanceMark;
  if (asked < b.subTableMark) asked = b.subTableMark;
  u32 used = (asked - in->count + 7) >> 3;
  ArchiveInput.readPos = start + used;
  ArchiveInput.available -= (s32)used;
  // The pulled byte needs no update: the loop stops short of the buffer's last
  // byte, which the bit-by-bit reader pulls before the data can run out.
  u32 count = in->count + 8 * used - b.taken;
  in->buffer = (u32)b.buffer & ((1u << count) - 1);
  in->count = count;
  *windowPos = pos;
  return status;
}

int InflateCodes(DecodeEntry* tl, DecodeEntry* td, s32 bl, s32 bd) {
  BitInput in = {InflateState.bitBuffer, InflateState.bitCount};
  u32 pos = InflateState.windowPos;
  int status;
  do {
    status = DecodeFast(tl, td, (u32)bl, (u32)bd, &in, &pos);
    if (status == CODES_MORE) status = DecodeSlow(tl, td, (u32)bl, (u32)bd, &in, &pos);
  } while (status == CODES_MORE);
  if (status == CODES_INVALID) return 1;
  InflateState.bitBuffer = in.buffer;
  InflateState.bitCount = (u16)in.count;
  InflateState.windowPos = (u16)pos;
  return 0;
}
