// Hand-made DEFLATE streams for the tests: header fields and extra bits go in
// least significant bit first, Huffman codes most significant bit first.
#pragma once
#include <cstdint>
#include <vector>

#include "harness.h"

namespace deflate_writer {

using harness::Bytes;

struct BitWriter {
  Bytes bytes;
  uint32_t pending = 0;
  int pendingBits = 0;

  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; i++) {
      pending |= ((value >> i) & 1u) << pendingBits;
      if (++pendingBits == 8) Align();
    }
  }
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; i--) Put((code >> i) & 1u, 1);
  }
  void Align() {
    if (pendingBits) bytes.push_back((uint8_t)pending);
    pending = 0;
    pendingBits = 0;
  }
  Bytes Finish() {
    Align();
    return bytes;
  }
};

// Block header: last-block flag and type (0 stored, 1 fixed, 2 dynamic, 3).
inline void PutBlockHeader(BitWriter& w, bool last, int type) {
  w.Put(last ? 1 : 0, 1);
  w.Put((uint32_t)type, 2);
}

inline void PutStored(BitWriter& w, bool last, const Bytes& data) {
  PutBlockHeader(w, last, 0);
  w.Align();
  w.Put((uint32_t)data.size(), 16);
  w.Put(~(uint32_t)data.size() & 0xFFFF, 16);
  for (uint8_t b : data) w.Put(b, 8);
}

// The code words of RFC 1951's canonical code for the given lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  int count[17] = {0};
  for (int len : lengths) count[len]++;
  count[0] = 0;
  uint32_t next[17] = {0}, code = 0;
  for (int bits = 1; bits <= 16; bits++) next[bits] = code = (code + count[bits - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); s++)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// Symbol and extra bits of a match length (3..258) or a distance (1..32768).
struct CodedValue {
  int symbol, extraBits;
  uint32_t extra;
};

inline CodedValue LengthCode(int length) {
  static const int base[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const int extra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  int i = 28;
  while (base[i] > length) i--;
  return {257 + i, extra[i], (uint32_t)(length - base[i])};
}

inline CodedValue DistanceCode(int distance) {
  static const int base[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                             193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  int i = 29;
  while (base[i] > distance) i--;
  return {i, i < 4 ? 0 : i / 2 - 1, (uint32_t)(distance - base[i])};
}

// Fixed-code symbols (RFC 1951 3.2.6).
inline void PutFixedSymbol(BitWriter& w, int symbol) {
  if (symbol < 144)
    w.PutCode(0x30 + symbol, 8);
  else if (symbol < 256)
    w.PutCode(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    w.PutCode(symbol - 256, 7);
  else
    w.PutCode(0xC0 + symbol - 280, 8);
}

inline void PutFixedMatch(BitWriter& w, int length, int distance) {
  CodedValue l = LengthCode(length), d = DistanceCode(distance);
  PutFixedSymbol(w, l.symbol);
  w.Put(l.extra, l.extraBits);
  w.PutCode((uint32_t)d.symbol, 5);
  w.Put(d.extra, d.extraBits);
}

// A dynamic block's codes: the code words of both codes, for the data.
struct DynamicCodes {
  std::vector<int> literalLengths, distanceLengths;
  std::vector<uint32_t> literalCodes, distanceCodes;

  void Literal(BitWriter& w, int symbol) const { w.PutCode(literalCodes[symbol], literalLengths[symbol]); }
  void Distance(BitWriter& w, int symbol) const { w.PutCode(distanceCodes[symbol], distanceLengths[symbol]); }
  void Match(BitWriter& w, int length, int distance) const {
    CodedValue l = LengthCode(length), d = DistanceCode(distance);
    Literal(w, l.symbol);
    w.Put(l.extra, l.extraBits);
    Distance(w, d.symbol);
    w.Put(d.extra, d.extraBits);
  }
};

// One step of the code-length sequence: a length 0..15, or a repeat code
// 16, 17 or 18 with its extra bits.
struct LengthStep {
  int symbol;
  uint32_t extra = 0;
};

// The code-length code used for hand-made blocks: symbols 0..12 get 4 bits,
// 13..18 get 5 bits, a complete code with every symbol available.
inline std::vector<int> UsualLengthCode() {
  std::vector<int> lengths(19, 4);
  for (int s = 13; s < 19; s++) lengths[s] = 5;
  return lengths;
}

// Dynamic block header with raw count fields (nl - 257, nd - 1, nb - 4), the
// code-length code given per symbol, and the steps coded with it.
inline void PutDynamicHeader(BitWriter& w, bool last, int nlField, int ndField, int nbField,
                             const std::vector<int>& lengthCode, const std::vector<LengthStep>& steps) {
  static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  PutBlockHeader(w, last, 2);
  w.Put((uint32_t)nlField, 5);
  w.Put((uint32_t)ndField, 5);
  w.Put((uint32_t)nbField, 4);
  for (int i = 0; i < nbField + 4; i++) w.Put((uint32_t)lengthCode[order[i]], 3);
  std::vector<uint32_t> codes = CanonicalCodes(lengthCode);
  static const int extraBits[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
  for (const LengthStep& step : steps) {
    w.PutCode(codes[step.symbol], lengthCode[step.symbol]);
    w.Put(step.extra, extraBits[step.symbol]);
  }
}

// Dynamic block header for the given literal/length and distance lengths,
// each length sent as its own step. Returns the codes for the data.
inline DynamicCodes PutDynamicBlock(BitWriter& w, bool last, const std::vector<int>& literalLengths,
                                    const std::vector<int>& distanceLengths) {
  std::vector<LengthStep> steps;
  for (int len : literalLengths) steps.push_back({len});
  for (int len : distanceLengths) steps.push_back({len});
  PutDynamicHeader(w, last, (int)literalLengths.size() - 257, (int)distanceLengths.size() - 1, 15,
                   UsualLengthCode(), steps);
  return {literalLengths, distanceLengths, CanonicalCodes(literalLengths), CanonicalCodes(distanceLengths)};
}

// A length list of count zeros with the listed symbols set.
inline std::vector<int> SparseLengths(int count, std::initializer_list<std::pair<int, int>> set) {
  std::vector<int> lengths(count, 0);
  for (auto [symbol, length] : set) lengths[symbol] = length;
  return lengths;
}

}  // namespace deflate_writer
