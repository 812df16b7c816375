// The stub's own decoder unpacks both packed blocks, from memory into
// memory, to exactly what zlib gives; an area too small for them stops it.
#include <gtest/gtest.h>

#include <memory>

#include "inflate/inflate.h"
#include "packed_resources.h"
#include "resources/messages.h"
#include "support.h"

namespace {

// The decoder's output laid out in an area, refused once it would overrun.
struct AreaSink {
  InflateSink sink;
  Bytes* area;
  size_t used;
};

bool TakeIntoArea(InflateSink* sink, const u8* data, u32 length) {
  AreaSink* s = reinterpret_cast<AreaSink*>(sink);
  if (length > s->area->size() - s->used) return false;
  std::copy(data, data + length, s->area->begin() + long(s->used));
  s->used += length;
  return true;
}

bool NoMoreInput(InflateSource*) { return false; }

struct Unpacked {
  InflateResult result;
  size_t used;
  Bytes area;
};

Unpacked UnpackInto(const u8* packed, u32 size, size_t room) {
  std::unique_ptr<InflateState> state(new InflateState());
  Unpacked u{InflateResult::Ok, 0, Bytes(room, 0xCC)};
  InflateSource source = {packed, size, NoMoreInput};
  AreaSink sink = {{TakeIntoArea}, &u.area, 0};
  u.result = Inflate(state.get(), &source, &sink.sink);
  u.used = sink.used;
  return u;
}

struct Case {
  const char* name;
  const u8* packed;
  u32 size;
  size_t room;
};

const Case kCases[] = {
    {"messages", PackedMessages, PACKED_MESSAGES_SIZE, MESSAGE_TABLE_SIZE},
    {"password template", PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, PASSWORD_TEMPLATE_AREA},
};

TEST(OwnDecoder, UnpacksBothBlocksLikeZlib) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes expected = InflateWithZlib(c.packed, size_t(c.size));
    Unpacked u = UnpackInto(c.packed, c.size, c.room);
    EXPECT_EQ(u.result, InflateResult::Ok);
    ASSERT_EQ(u.used, expected.size());
    EXPECT_EQ(Bytes(u.area.begin(), u.area.begin() + long(u.used)), expected);
    EXPECT_EQ(Bytes(u.area.begin() + long(u.used), u.area.end()), Bytes(u.area.size() - u.used, 0xCC))
        << "nothing written past the data";
  }
}

TEST(OwnDecoder, AreaTooSmallStopsTheDecoderAndIsNotOverrun) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t room = InflateWithZlib(c.packed, size_t(c.size)).size() - 1;
    Unpacked u = UnpackInto(c.packed, c.size, room);
    EXPECT_EQ(u.result, InflateResult::SinkStopped);
    EXPECT_EQ(u.used, 0u) << "the block comes as one span";
  }
}

}  // namespace
