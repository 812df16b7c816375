// inflate: the decoder's fast path: the symbols of a fixed or dynamic block,
// decoded straight from the source's buffer into the output a machine word
// of input at a time, with no test for the end of either inside a symbol.
// Includes base/ and inflate/ only.
//
// Entry assumptions:
//   - the current block's tables and root bits are set in the state;
//   - state->bitCount < 8: between two codes the careful path holds less
//     than a byte;
//   - FastPathFits(state): at least FAST_MIN_INPUT bytes at source->next and
//     the output position before state->fastEnd.
//   The loop tests the last two again before every turn. With them a turn's
//   refills (two words on 64 bits, three on 32) stay inside the source's
//   bytes, and its literals and match, with the words a copy may write past
//   the match's end, stay inside the window and the slack after its span,
//   or inside the area. The span is never passed on here: the position may
//   be left past its end, and the caller passes it on.
//
// On return:
//   - true with *result Ok: the end-of-block code was taken;
//   - true with *result BadLitLenSymbol or BadDistanceSymbol: the bad code's
//     bits are still in the buffer, as the careful path leaves them;
//   - true with *result DistanceTooFar: the match's codes have been taken;
//   - false: too little input or output room is left; the careful path goes on.
//   Either way the whole bytes of the bit buffer that were not used go back to
//   the source, so bitCount < 8 again and the source stands at the byte where
//   the careful path would have left it.
#include "inflate/inflate_int.h"

static inline uptr LoadWord(const u8* p) {
  uptr v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

static inline void StoreWord(u8* p, uptr v) { __builtin_memcpy(p, &v, sizeof v); }

bool InflateFast(InflateState* s, InflateResult* result) {
  InflateSource* source = s->source;
  const u8* in = source->next;
  const u8* const inLast = in + source->available - FAST_MIN_INPUT;
  u8* const window = s->output;
  const u8* const historyStart = window + s->historyStart;
  u8* out = window + s->position;
  u8* const outEnd = window + s->fastEnd;
  const u32* const litLen = s->litLenTable;
  const u32* const distances = s->distanceTable;
  const u32 litLenBits = INFLATE_LITLEN_BITS;
  const u32 distanceBits = INFLATE_DISTANCE_BITS;
  const uptr litLenMask = ((uptr)1 << litLenBits) - 1;
  const uptr distanceMask = ((uptr)1 << distanceBits) - 1;
  uptr bits = s->bitBuffer;
  u32 count = s->bitCount;
  bool ended = false;

  // Tops the buffer up with whole bytes to at least BITBUF_REFILLED bits.
  // The bits loaded past the counted bytes are those bytes' own, so the next
  // refill ORs the same values over them. Only the low byte of count is
  // kept: take subtracts whole entries, whose low byte is the bits they
  // take, and what that leaves above the low byte is never read.
  auto refill = [&] {
    bits |= LoadWord(in) << (u8)count;
    in += sizeof(uptr) - 1 - (((u8)count >> 3) & (sizeof(uptr) - 1));
    count |= BITBUF_REFILLED;
  };
  // Drops the bits an entry takes: its code, and a length's or a distance's
  // extra bits with it.
  auto take = [&](u32 e) {
    bits >>= (u8)e;
    count -= e;
  };
  // The extra bits of a length's or a distance's entry just taken, from the
  // buffer as it was before: the bits taken (what was held, less what is left
  // shifted back into place, which spares forming a mask), less the code.
  auto extraBits = [&](uptr saved, u32 e) {
    return (u32)((saved - (bits << (u8)e)) >> (u8)(e >> ENTRY_CODE_SHIFT));
  };

  // The caller has made sure the first turn fits.
  refill();
  u32 e = litLen[bits & litLenMask];
  for (;;) {
    // Literals come in runs, as many as one refill surely holds. A literal
    // whose code runs on into a sub-table ends the run below.
    if (e & ENTRY_LITERAL) {
      take(e);
      *out++ = (u8)EntryValue(e);
      e = litLen[bits & litLenMask];
      if (!WIDE_BITBUF) {
        // The entry is right whatever the bits past those held when the
        // code lies within them.
        if ((e & ENTRY_LITERAL) && (u8)e <= (u8)count) {
          take(e);
          *out++ = (u8)EntryValue(e);
        }
        goto next;
      }
      if (e & ENTRY_LITERAL) {
        take(e);
        *out++ = (u8)EntryValue(e);
        e = litLen[bits & litLenMask];
        if (e & ENTRY_LITERAL) {
          take(e);
          *out++ = (u8)EntryValue(e);
          e = litLen[bits & litLenMask];
          if (e & ENTRY_LITERAL) {
            take(e);
            *out++ = (u8)EntryValue(e);
            e = litLen[bits & litLenMask];
          }
          goto next;
        }
      }
    }
    // One test lets a length from the root table through.
    if (e & (ENTRY_SUBTABLE | ENTRY_END_OF_BLOCK | ENTRY_INVALID)) {
      if (e & ENTRY_SUBTABLE) {
        e = litLen[EntryValue(e) + LowBits(bits >> litLenBits, EntryTotalBits(e))];
        if (e & ENTRY_LITERAL) {
          take(e);
          *out++ = (u8)EntryValue(e);
          if (WIDE_BITBUF) e = litLen[bits & litLenMask];
          goto next;
        }
      }
      if (e & (ENTRY_END_OF_BLOCK | ENTRY_INVALID)) {
        *result = InflateResult::BadLitLenSymbol;
        if (e & ENTRY_END_OF_BLOCK) {
          take(e);
          *result = InflateResult::Ok;
        }
        ended = true;
        break;
      }
    }
    {
      uptr saved = bits;
      take(e);
      u32 length = EntryValue(e) + extraBits(saved, e);

      // On 64 bits the buffer still holds the distance's root bits, so its
      // lookup need not wait for the refill, which adds bits above them only.
      if (WIDE_BITBUF) e = distances[bits & distanceMask];
      if (!WIDE_BITBUF || (u8)count < DISTANCE_REFILL_BELOW) refill();
      if (!WIDE_BITBUF) e = distances[bits & distanceMask];
      if (e & ENTRY_SUBTABLE) e = distances[EntryValue(e) + LowBits(bits >> distanceBits, EntryTotalBits(e))];
      if (e & ENTRY_INVALID) {
        *result = InflateResult::BadDistanceSymbol;
        ended = true;
        break;
      }
      u32 distance;
      if (WIDE_BITBUF || EntryTotalBits(e) <= (u8)count) {
        saved = bits;
        take(e);
        distance = EntryValue(e) + extraBits(saved, e);
      } else {
        u32 code = EntryBits(e), extra = EntryTotalBits(e) - code;
        bits >>= code;
        count -= code;
        refill();
        distance = EntryValue(e) + (u32)LowBits(bits, extra);
        bits >>= extra;
        count -= extra;
      }
      const u8* from = out - distance;
      if (from < historyStart) {
        *result = InflateResult::DistanceTooFar;
        ended = true;
        break;
      }
      if (WIDE_BITBUF) e = litLen[bits & litLenMask];

      u8* const end = out + length;
      if (distance >= sizeof(uptr)) {
        do {
          StoreWord(out, LoadWord(from));
          StoreWord(out + sizeof(uptr), LoadWord(from + sizeof(uptr)));
          out += 2 * sizeof(uptr);
          from += 2 * sizeof(uptr);
        } while (out < end);
      } else if (distance == 1) {
        uptr repeated = (uptr)*from * ((uptr)-1 / 0xFF);
        do {
          StoreWord(out, repeated);
          StoreWord(out + sizeof(uptr), repeated);
          out += 2 * sizeof(uptr);
        } while (out < end);
      } else {
        // A word from the source holds the pattern's distance bytes whole
        // before the first byte it would read from the copy's own output:
        // each step writes a word and moves on by the distance.
        do {
          StoreWord(out, LoadWord(from));
          out += distance;
          from += distance;
        } while (out < end);
      }
      out = end;
    }
  next:
    if (in > inLast || out >= outEnd) break;
    refill();
    if (!WIDE_BITBUF) e = litLen[bits & litLenMask];
  }

  in -= (u8)count >> 3;
  count &= 7;
  s->bitBuffer = LowBits(bits, count);
  s->bitCount = count;
  source->available -= (u32)(in - source->next);
  source->next = in;
  s->position = (u32)(out - window);
  return ended;
}
