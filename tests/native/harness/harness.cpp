/*
 * Runs the decoder under test on byte vectors in three ways: from memory with no refill, through a
 * source that hands out fixed-size blocks, and straight into a fixed area watched for overruns.
 * All runs share one zeroed InflateState, which Reset replaces. Each source and sink struct starts
 * with the library struct, so a callback can cast its argument back to the wrapper. Every run
 * reports input consumed as the bytes taken minus the whole bytes still held in the bit buffer.
 */
#include "harness.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace harness {
namespace {

struct FreeState {
  void operator()(InflateState* s) const { std::free(s); }
};
// The decoder state shared by every call. Decoder() creates it on first use.
std::unique_ptr<InflateState, FreeState> State;

// The bytes of a vector, handed out block bytes at a time.
struct BlockSource {
  // This member must come first so that the cast in RefillBlock reaches the other fields.
  InflateSource source;
  const Bytes* data;
  size_t at;
  uint32_t block;
  uint32_t refills;
};

bool RefillBlock(InflateSource* source) {
  BlockSource* s = reinterpret_cast<BlockSource*>(source);
  // Returning false once every block has been handed out tells the decoder there is no more input.
  if (s->at >= s->data->size()) return false;
  size_t n = std::min<size_t>(s->block, s->data->size() - s->at);
  source->next = s->data->data() + s->at;
  source->available = (u32)n;
  s->at += n;
  s->refills++;
  return true;
}

bool NoRefill(InflateSource*) { return false; }

struct CollectSink {
  InflateSink sink;
  Decoded* decoded;
  size_t limit;
};

bool Collect(InflateSink* sink, const u8* data, u32 length) {
  CollectSink* s = reinterpret_cast<CollectSink*>(sink);
  Decoded& d = *s->decoded;
  // The output never exceeds limit, so this subtraction cannot wrap. Refusing the span stops the
  // decoder at the limit.
  if (length > s->limit - d.output.size()) return false;
  d.output.insert(d.output.end(), data, data + length);
  d.spans.push_back(length);
  d.crc = Crc32Update(d.crc, data, length);
  return true;
}

}  // namespace

void Reset() {
  // calloc gives a zero-filled state, so each test starts the decoder from scratch.
  State.reset(static_cast<InflateState*>(std::calloc(1, sizeof(InflateState))));
}

InflateState* Decoder() {
  if (!State) Reset();
  return State.get();
}

Decoded InflateInMemory(const uint8_t* data, size_t size, size_t limit) {
  Decoded d;
  InflateSource source = {data, (u32)size, NoRefill};
  CollectSink sink = {{Collect}, &d, limit};
  d.result = Inflate(Decoder(), &source, &sink.sink);
  d.held = Decoder()->bitCount;
  // Bytes still in the bit buffer were read ahead but not decoded. For example, with size 100, 2
  // bytes left available and 19 bits held, 98 - 2 = 96 bytes were consumed.
  d.consumed = (uint32_t)(size - source.available) - d.held / 8;
  return d;
}

Decoded InflateIntoArea(const uint8_t* data, size_t size, uint32_t areaSize) {
  // More than a turn of the fast path could write past the area.
  const uint8_t Watched = 0xA5;
  const size_t WatchedBytes = 1024;
  // Guard bytes follow the area. Any guard byte that changes shows a write past areaSize.
  Bytes buffer(areaSize + WatchedBytes, Watched);
  Decoded d;
  InflateSource source = {data, (u32)size, NoRefill};
  u32 length = 0;
  d.result = ::InflateToArea(Decoder(), &source, buffer.data(), areaSize, &length);
  // Output and CRC are recorded only for a whole stream.
  if (d.result == InflateResult::Ok) {
    d.output.assign(buffer.begin(), buffer.begin() + length);
    if (length) d.spans.push_back(length);
    d.crc = Crc32Update(0, buffer.data(), length);
  }
  d.held = Decoder()->bitCount;
  d.consumed = (uint32_t)(size - source.available) - d.held / 8;
  d.wrotePastArea = std::any_of(buffer.begin() + areaSize, buffer.end(), [&](uint8_t b) { return b != Watched; });
  return d;
}

Decoded InflateIntoArea(const Bytes& stream, uint32_t areaSize) {
  return InflateIntoArea(stream.data(), stream.size(), areaSize);
}

Decoded InflateInMemory(const Bytes& stream, size_t limit) { return InflateInMemory(stream.data(), stream.size(), limit); }

Decoded InflateAsEntry(const Bytes& stream, uint32_t block, size_t limit) {
  Decoded d;
  BlockSource source = {{nullptr, 0, RefillBlock}, &stream, 0, block, 0};
  CollectSink sink = {{Collect}, &d, limit};
  d.result = Inflate(Decoder(), &source.source, &sink.sink);
  d.held = Decoder()->bitCount;
  // source.at counts every byte handed out across refills. What is still unread in the current
  // block is subtracted from it.
  d.consumed = (uint32_t)(source.at - source.source.available) - d.held / 8;
  d.refills = source.refills;
  return d;
}

}  // namespace harness

void PrintTo(InflateResult result, std::ostream* out) {
  static const char* const names[] = {
      "Ok",           "InputEnded",      "SinkStopped",     "BadBlockType",      "BadStoredLength",
      "TooManyCodes", "BadCodeLengthCode", "BadLengthRepeat", "NoEndOfBlock",    "BadLitLenCode",
      "BadDistanceCode", "BadLitLenSymbol", "BadDistanceSymbol", "DistanceTooFar"};
  size_t n = (size_t)result;
  // Values beyond the name table print as their number.
  if (n < sizeof names / sizeof names[0])
    *out << names[n];
  else
    *out << "InflateResult(" << n << ")";
}
