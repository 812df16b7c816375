// inflate: the decoder's careful path: block headers, stored blocks, the
// code lengths of dynamic blocks, and symbol decoding that pulls its input
// one byte at a time, refilling from the source as it goes. Whenever enough
// input and window room are at hand it lets the fast path run
// (inflate_fast.cpp), and takes over again at the ends of the buffers.
// Includes base/ and inflate/ only.
#include "inflate/inflate_int.h"

enum : u32 {
  STORED_BLOCK = 0,
  FIXED_BLOCK = 1,
  DYNAMIC_BLOCK = 2,
  END_OF_BLOCK = 256,
  DYNAMIC_MAX_LITLEN_CODES = 286,  // that a dynamic block may declare
  DYNAMIC_MAX_DISTANCE_CODES = 30,
  CODE_LENGTH_CODES = 19,
  REPEAT_PREVIOUS = 16,    // code-length symbols 16 to 18 repeat a length
  REPEAT_ZERO = 17,
};

static_assert(sizeof(InflateState::lengths) >= DYNAMIC_MAX_LITLEN_CODES + DYNAMIC_MAX_DISTANCE_CODES,
              "room for both codes' lengths");

static const u8 CodeLengthOrder[CODE_LENGTH_CODES] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// ---- Bits, one byte at a time --------------------------------------------

// Adds the next input byte to the bit buffer; false at the end of the input.
static bool PullByte(InflateState* s) {
  InflateSource* in = s->source;
  if (!in->available && !in->refill(in)) return false;
  in->available--;
  s->bitBuffer |= (uptr)*in->next++ << s->bitCount;
  s->bitCount += 8;
  return true;
}

// Makes n bits (n <= 16) available; false when the input ends first.
static bool NeedBits(InflateState* s, u32 n) {
  while (s->bitCount < n)
    if (!PullByte(s)) return false;
  return true;
}

static void DropBits(InflateState* s, u32 n) {
  s->bitBuffer >>= n;
  s->bitCount -= n;
}

static u32 TakeBits(InflateState* s, u32 n) {
  u32 value = (u32)LowBits(s->bitBuffer, n);
  DropBits(s, n);
  return value;
}

// Finds the entry of the next code, pulling only as many bytes as the code
// needs; false when the input ends first. Drops nothing: an invalid code
// leaves its bits in place, as the fast path does.
static bool LookUp(InflateState* s, const u32* table, u32 rootBits, u32* entry) {
  for (;;) {
    u32 e = table[LowBits(s->bitBuffer, rootBits)];
    if ((e & ENTRY_SUBTABLE) && EntryBits(e) <= s->bitCount)
      e = table[EntryValue(e) + LowBits(s->bitBuffer >> rootBits, EntryTotalBits(e))];
    if (EntryBits(e) <= s->bitCount) {
      *entry = e;
      return true;
    }
    if (!PullByte(s)) return false;
  }
}

// Drops the code of a length or distance entry and adds its extra bits to
// its base; false when the input ends first.
static bool TakeValue(InflateState* s, u32 entry, u32* value) {
  DropBits(s, EntryBits(entry));
  u32 extra = EntryTotalBits(entry) - EntryBits(entry);
  if (!NeedBits(s, extra)) return false;
  *value = EntryValue(entry) + TakeBits(s, extra);
  return true;
}

// ---- Output into the window or the area ------------------------------------

// Passes the full span on and keeps its last 32 KiB, with what the fast path
// wrote past it, in front of the next one; false when the sink refuses. An
// area has no span to pass on: once it is full, the next byte finds no room.
static bool PassSpanOn(InflateState* s) {
  if (s->output != s->window) return true;
  if (!s->sink->take(s->sink, s->window + INFLATE_MAX_DISTANCE, INFLATE_SPAN)) return false;
  s->position -= INFLATE_SPAN;
  CopyBytes(s->window, s->window + INFLATE_SPAN, s->position);
  s->historyStart = 0;
  return true;
}

static bool PutByte(InflateState* s, u8 byte) {
  if (s->position == s->outputEnd) return false;  // a full area; the window's span has gone on
  s->output[s->position++] = byte;
  return s->position < s->outputEnd || PassSpanOn(s);
}

// Copies a match one byte at a time, so that a source that overlaps its own
// output repeats the pattern.
static InflateResult CopyMatch(InflateState* s, u32 length, u32 distance) {
  if (distance > s->position - s->historyStart) return InflateResult::DistanceTooFar;
  while (length--)
    if (!PutByte(s, s->output[s->position - distance])) return InflateResult::SinkStopped;
  return InflateResult::Ok;
}

// ---- Blocks --------------------------------------------------------------

static InflateResult DecodeSymbols(InflateState* s) {
  for (;;) {
    InflateResult result;
    if (FastPathFits(s)) {
      bool ended = InflateFast(s, &result);
      // It may have run past the span's end: the span goes on now, as it
      // would have here when it filled, before anything the result reports.
      if (s->position >= s->outputEnd && !PassSpanOn(s)) return InflateResult::SinkStopped;
      if (ended) return result;
    }
    u32 e, length, distance;
    if (!LookUp(s, s->litLenTable, INFLATE_LITLEN_BITS, &e)) return InflateResult::InputEnded;
    if (e & ENTRY_INVALID) return InflateResult::BadLitLenSymbol;
    if (e & ENTRY_LITERAL) {
      DropBits(s, EntryBits(e));
      if (!PutByte(s, (u8)EntryValue(e))) return InflateResult::SinkStopped;
      continue;
    }
    if (e & ENTRY_END_OF_BLOCK) {
      DropBits(s, EntryBits(e));
      return InflateResult::Ok;
    }
    if (!TakeValue(s, e, &length) || !LookUp(s, s->distanceTable, INFLATE_DISTANCE_BITS, &e))
      return InflateResult::InputEnded;
    if (e & ENTRY_INVALID) return InflateResult::BadDistanceSymbol;
    if (!TakeValue(s, e, &distance)) return InflateResult::InputEnded;
    result = CopyMatch(s, length, distance);
    if (result != InflateResult::Ok) return result;
  }
}

// A stored block's bytes go from the source to the output as they are; the
// bit buffer is empty after the length words.
static InflateResult CopyStored(InflateState* s) {
  DropBits(s, s->bitCount & 7);
  if (!NeedBits(s, 16)) return InflateResult::InputEnded;
  u32 length = TakeBits(s, 16);
  if (!NeedBits(s, 16)) return InflateResult::InputEnded;
  if (TakeBits(s, 16) != (~length & 0xFFFF)) return InflateResult::BadStoredLength;
  InflateSource* in = s->source;
  while (length) {
    if (!in->available && !in->refill(in)) return InflateResult::InputEnded;
    u32 n = s->outputEnd - s->position;
    if (!n) return InflateResult::SinkStopped;  // a full area
    if (n > length) n = length;
    if (n > in->available) n = in->available;
    CopyBytes(s->output + s->position, in->next, n);
    in->next += n;
    in->available -= n;
    length -= n;
    s->position += n;
    if (s->position == s->outputEnd && !PassSpanOn(s)) return InflateResult::SinkStopped;
  }
  return InflateResult::Ok;
}

// Reads a dynamic block's header and both of its codes. The code lengths
// come through the code-length code, its repeats running freely across the
// two codes.
static InflateResult ReadDynamicCodes(InflateState* s) {
  if (!NeedBits(s, 14)) return InflateResult::InputEnded;
  u32 litLenCodes = TakeBits(s, 5) + 257;
  u32 distanceCodes = TakeBits(s, 5) + 1;
  u32 codeLengthCodes = TakeBits(s, 4) + 4;
  if (litLenCodes > DYNAMIC_MAX_LITLEN_CODES || distanceCodes > DYNAMIC_MAX_DISTANCE_CODES)
    return InflateResult::TooManyCodes;

  u8* lengths = s->lengths;
  for (u32 i = 0; i < CODE_LENGTH_CODES; i++) {
    u32 length = 0;
    if (i < codeLengthCodes) {
      if (!NeedBits(s, 3)) return InflateResult::InputEnded;
      length = TakeBits(s, 3);
    }
    lengths[CodeLengthOrder[i]] = (u8)length;
  }
  if (BuildDecodeTable(s, s->codeLengthArea, INFLATE_CODE_LENGTH_ENOUGH, lengths, CODE_LENGTH_CODES, CODE_CODE_LENGTH,
                       INFLATE_CODE_LENGTH_BITS) != TABLE_COMPLETE)
    return InflateResult::BadCodeLengthCode;

  u32 total = litLenCodes + distanceCodes;
  for (u32 i = 0; i < total;) {
    // The code-length code's codes fit its root bits: no sub-table to follow.
    u32 e;
    while (EntryBits(e = s->codeLengthArea[LowBits(s->bitBuffer, INFLATE_CODE_LENGTH_BITS)]) > s->bitCount)
      if (!PullByte(s)) return InflateResult::InputEnded;
    DropBits(s, EntryBits(e));
    u32 symbol = EntryValue(e);
    if (symbol < REPEAT_PREVIOUS) {
      lengths[i++] = (u8)symbol;
      continue;
    }
    // 16: the previous length 3 to 6 times; 17: zero 3 to 10 times; 18: zero 11 to 138 times.
    u32 extra = symbol == REPEAT_PREVIOUS ? 2 : symbol == REPEAT_ZERO ? 3 : 7;
    if (!NeedBits(s, extra)) return InflateResult::InputEnded;
    u32 repeat = (symbol == 18 ? 11 : 3) + TakeBits(s, extra);
    u8 value = 0;
    if (symbol == REPEAT_PREVIOUS) {
      if (i == 0) return InflateResult::BadLengthRepeat;
      value = lengths[i - 1];
    }
    if (repeat > total - i) return InflateResult::BadLengthRepeat;
    while (repeat--) lengths[i++] = value;
  }

  if (!lengths[END_OF_BLOCK]) return InflateResult::NoEndOfBlock;
  TableShape shape = BuildDecodeTable(s, s->litLenArea, INFLATE_LITLEN_ENOUGH, lengths, litLenCodes, CODE_LITLEN,
                                      INFLATE_LITLEN_BITS);
  if (shape != TABLE_COMPLETE && shape != TABLE_SINGLE_BIT) return InflateResult::BadLitLenCode;
  shape = BuildDecodeTable(s, s->distanceArea, INFLATE_DISTANCE_ENOUGH, lengths + litLenCodes, distanceCodes,
                           CODE_DISTANCE, INFLATE_DISTANCE_BITS);
  if (shape == TABLE_UNUSABLE) return InflateResult::BadDistanceCode;
  s->litLenTable = s->litLenArea;
  s->distanceTable = s->distanceArea;
  return InflateResult::Ok;
}

// Decodes the blocks of one stream into the output the caller has set up,
// from the position given, which is also where the stream's history starts.
static InflateResult DecodeStream(InflateState* s, InflateSource* source, u32 first) {
  s->source = source;
  s->bitBuffer = 0;
  s->bitCount = 0;
  s->position = first;
  s->historyStart = first;
  if (!s->fixedReady) BuildFixedTables(s);
  u32 last;
  do {
    if (!NeedBits(s, 3)) return InflateResult::InputEnded;
    last = TakeBits(s, 1);
    u32 type = TakeBits(s, 2);
    InflateResult result;
    if (type == STORED_BLOCK) {
      result = CopyStored(s);
    } else {
      if (type == FIXED_BLOCK) {
        s->litLenTable = s->fixedLitLen;
        s->distanceTable = s->fixedDistance;
        result = InflateResult::Ok;
      } else if (type == DYNAMIC_BLOCK) {
        result = ReadDynamicCodes(s);
      } else {
        return InflateResult::BadBlockType;
      }
      if (result == InflateResult::Ok) result = DecodeSymbols(s);
    }
    if (result != InflateResult::Ok) return result;
  } while (!last);
  return InflateResult::Ok;
}

InflateResult Inflate(InflateState* s, InflateSource* source, InflateSink* sink) {
  s->sink = sink;
  s->output = s->window;
  s->outputEnd = INFLATE_WINDOW_SIZE;
  s->fastEnd = FAST_WINDOW_END;
  InflateResult result = DecodeStream(s, source, INFLATE_MAX_DISTANCE);
  if (result != InflateResult::Ok) return result;
  u32 rest = s->position - INFLATE_MAX_DISTANCE;
  if (rest && !sink->take(sink, s->window + INFLATE_MAX_DISTANCE, rest)) return InflateResult::SinkStopped;
  return InflateResult::Ok;
}

InflateResult InflateToArea(InflateState* s, InflateSource* source, u8* area, u32 areaSize, u32* length) {
  s->output = area;
  s->outputEnd = areaSize;
  s->fastEnd = FastAreaEnd(areaSize);
  InflateResult result = DecodeStream(s, source, 0);
  *length = s->position;
  return result;
}
