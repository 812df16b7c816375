// Raw DEFLATE decoder: block header, stored, fixed and dynamic blocks, and the
// window flush into the output stage. Symbol decoding lives in codes.cpp.
#include "inflate/inflate.h"

#include "extract/stage.h"
#include "inflate/bits.h"

InflateStateRec InflateState;
u8* InflateWindow;

enum {
  LITERAL_LOOKUP_BITS = 9,  // dynamic literal/length code
  DISTANCE_LOOKUP_BITS = 6, // dynamic distance code
  FIXED_LITERAL_LOOKUP_BITS = 7,
  FIXED_DISTANCE_LOOKUP_BITS = 5,
  LENGTH_CODE_LOOKUP_BITS = 7,
  LITERAL_CODES = 288,      // fixed literal/length alphabet
  MAX_LITERAL_CODES = 286,  // largest count a dynamic block may declare
  MAX_DISTANCE_CODES = 30,
  LENGTH_CODES = 19,        // code-length alphabet
  FIRST_LENGTH_SYMBOL = 257,
};

static const u16 LengthCodeOrder[LENGTH_CODES] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};
static const u16 LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
// The two 99 entries make symbols 286 and 287 invalid codes.
static const u16 LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,  2,
                                    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static const u16 DistanceBase[MAX_DISTANCE_CODES] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
static const u16 DistanceExtra[MAX_DISTANCE_CODES] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The lookup tables of the block being decoded. A stream abandoned through the
// recovery point (write error, user abort, no memory) leaves its tables here,
// and the next stream releases them before it starts.
enum { LITERAL_TABLES, DISTANCE_TABLES, LENGTH_CODE_TABLES, BLOCK_TABLE_COUNT };
static DecodeEntry* BlockTables[BLOCK_TABLE_COUNT];

static void ReleaseBlockTables() {
  for (int i = 0; i < BLOCK_TABLE_COUNT; i++) {
    FreeDecodeTable(BlockTables[i]);
    BlockTables[i] = 0;
  }
}

static void LoadBits(BitInput* in) {
  in->buffer = InflateState.bitBuffer;
  in->count = InflateState.bitCount;
}

static void StoreBits(const BitInput* in) {
  InflateState.bitBuffer = in->buffer;
  InflateState.bitCount = (u16)in->count;
}

void FlushWindow(u16 count) { StageBytes(InflateWindow, count); }

int Inflate() {
  ReleaseBlockTables();
  InflateState.windowPos = 0;
  InflateState.bitCount = 0;
  InflateState.bitBuffer = 0;
  int last;
  do {
    int result = InflateBlock(&last);
    if (result) return result;
  } while (!last);
  FlushWindow(InflateState.windowPos);
  return 0;
}

int InflateBlock(int* last) {
  BitInput in;
  LoadBits(&in);
  NeedBits(&in, 1);
  *last = (int)PeekBits(&in, 1);
  DropBits(&in, 1);
  NeedBits(&in, 2);
  u32 type = PeekBits(&in, 2);
  DropBits(&in, 2);
  StoreBits(&in);
  switch (type) {
    case 0: return InflateStored();
    case 1: return InflateFixed();
    case 2: return InflateDynamic();
    default: return 2;
  }
}

// Moves whole bytes from the input buffer into the window while the bit
// buffer is empty, which it is after the length words; the bytes are the
// same the bit buffer would have passed on one by one.
static u32 CopyStoredRun(u32 length, u32 pos) {
  u32 n = (u32)ArchiveInput.available;
  if (n > length) n = length;
  if (n > WINDOW_SIZE - pos) n = WINDOW_SIZE - pos;
  CopyBytes(InflateWindow + pos, ArchiveInput.readPos, n);
  ArchiveInput.readPos += n;
  ArchiveInput.available -= (s32)n;
  InflateState.pulledByte = InflateWindow[pos + n - 1];
  return n;
}

int InflateStored() {
  BitInput in;
  LoadBits(&in);
  u32 pos = InflateState.windowPos;
  DropBits(&in, in.count & 7);
  NeedBits(&in, 16);
  u32 length = PeekBits(&in, 16);
  DropBits(&in, 16);
  NeedBits(&in, 16);
  if (PeekBits(&in, 16) != (~length & 0xFFFF)) return 1;
  DropBits(&in, 16);
  while (length) {
    if (in.count == 0 && ArchiveInput.available > 0) {
      u32 n = CopyStoredRun(length, pos);
      pos += n;
      length -= n;
    } else {
      // At the end of the buffer: the pull refills, or repeats the last byte
      // when the data has run out.
      NeedBits(&in, 8);
      InflateWindow[pos++] = (u8)in.buffer;
      DropBits(&in, 8);
      length--;
    }
    if (pos == WINDOW_SIZE) {
      FlushWindow(WINDOW_SIZE);
      pos = 0;
    }
  }
  StoreBits(&in);
  InflateState.windowPos = (u16)pos;
  return 0;
}

// Decodes the block's symbols through both tables; releases them either way.
static int DecodeBlockCodes(s32 bl, s32 bd) {
  int result = InflateCodes(BlockTables[LITERAL_TABLES], BlockTables[DISTANCE_TABLES], bl, bd);
  ReleaseBlockTables();
  return result ? 1 : 0;
}

int InflateFixed() {
  u16 lengths[LITERAL_CODES];
  u32 i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < LITERAL_CODES; i++) lengths[i] = 8;
  s32 bl = FIXED_LITERAL_LOOKUP_BITS;
  int result = BuildDecodeTable(lengths, LITERAL_CODES, FIRST_LENGTH_SYMBOL, LengthBase, LengthExtra,
                                &BlockTables[LITERAL_TABLES], &bl);
  if (result) {
    ReleaseBlockTables();
    return result;
  }

  // Two of the 32 five-bit patterns stay unused: they decode as invalid codes.
  for (i = 0; i < MAX_DISTANCE_CODES; i++) lengths[i] = 5;
  s32 bd = FIXED_DISTANCE_LOOKUP_BITS;
  result = BuildDecodeTable(lengths, MAX_DISTANCE_CODES, 0, DistanceBase, DistanceExtra,
                            &BlockTables[DISTANCE_TABLES], &bd);
  if (result > 1) {
    ReleaseBlockTables();
    return result;
  }
  return DecodeBlockCodes(bl, bd);
}

// Reads the code lengths of both codes through the code-length table, the
// repeats running freely across the boundary between them. That table has a
// single level (its lookup bits are never below its longest code), and only
// the value of an entry counts: a one-bit code's unused pattern repeats the
// symbol of the used one. 1 on a repeat past the end.
static int ReadCodeLengths(BitInput* in, const DecodeEntry* table, u32 lookupBits, u16* lengths, u32 total) {
  u32 previous = 0;
  u32 i = 0;
  while (i < total) {
    NeedBits(in, lookupBits);
    const DecodeEntry* e = table + PeekBits(in, lookupBits);
    DropBits(in, e->bits);
    u32 symbol = e->value;
    if (symbol < 16) {
      lengths[i++] = (u16)symbol;
      previous = symbol;
      continue;
    }
    u32 repeat, value = 0;
    if (symbol == 16) {
      NeedBits(in, 2);
      repeat = 3 + PeekBits(in, 2);
      DropBits(in, 2);
      value = previous;
    } else if (symbol == 17) {
      NeedBits(in, 3);
      repeat = 3 + PeekBits(in, 3);
      DropBits(in, 3);
      previous = 0;
    } else {
      NeedBits(in, 7);
      repeat = 11 + PeekBits(in, 7);
      DropBits(in, 7);
      previous = 0;
    }
    if (i + repeat > total) return 1;
    while (repeat--) lengths[i++] = (u16)value;
  }
  return 0;
}

// Builds one code of a dynamic block into its slot of BlockTables. 0 when the
// table is usable; an incomplete code is invalid data, and so is a code with
// no lengths at all unless allowEmpty (a block may have no distance code).
static int BuildDynamicCode(const u16* lengths, u32 n, u16 simple, const u16* bases, const u16* extras,
                            int slot, s32* lookupBits, bool allowEmpty) {
  int result = BuildDecodeTable(lengths, (u16)n, simple, bases, extras, &BlockTables[slot], lookupBits);
  if (result == 0 && !BlockTables[slot] && !allowEmpty) result = 1;
  if (result) ReleaseBlockTables();
  return result;
}

int InflateDynamic() {
  BitInput in;
  LoadBits(&in);
  NeedBits(&in, 5);
  u32 nl = FIRST_LENGTH_SYMBOL + PeekBits(&in, 5);
  DropBits(&in, 5);
  NeedBits(&in, 5);
  u32 nd = 1 + PeekBits(&in, 5);
  DropBits(&in, 5);
  NeedBits(&in, 4);
  u32 nb = 4 + PeekBits(&in, 4);
  DropBits(&in, 4);
  if (nl > MAX_LITERAL_CODES || nd > MAX_DISTANCE_CODES) return 1;

  u16 lengths[MAX_LITERAL_CODES + MAX_DISTANCE_CODES];
  u32 i = 0;
  for (; i < nb; i++) {
    NeedBits(&in, 3);
    lengths[LengthCodeOrder[i]] = (u16)PeekBits(&in, 3);
    DropBits(&in, 3);
  }
  for (; i < LENGTH_CODES; i++) lengths[LengthCodeOrder[i]] = 0;
  s32 lengthBits = LENGTH_CODE_LOOKUP_BITS;
  int result = BuildDynamicCode(lengths, LENGTH_CODES, LENGTH_CODES, 0, 0, LENGTH_CODE_TABLES, &lengthBits, false);
  if (result) return result;
  result = ReadCodeLengths(&in, BlockTables[LENGTH_CODE_TABLES], (u32)lengthBits, lengths, nl + nd);
  ReleaseBlockTables();
  if (result) return result;
  StoreBits(&in);

  s32 bl = LITERAL_LOOKUP_BITS;
  result = BuildDynamicCode(lengths, nl, FIRST_LENGTH_SYMBOL, LengthBase, LengthExtra, LITERAL_TABLES, &bl, false);
  if (result) return result;
  s32 bd = DISTANCE_LOOKUP_BITS;
  result = BuildDynamicCode(lengths + nl, nd, 0, DistanceBase, DistanceExtra, DISTANCE_TABLES, &bd, true);
  if (result) return result;
  return DecodeBlockCodes(bl, bd);
}
