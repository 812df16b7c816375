// The stub's own decoder unpacks both packed blocks, from memory into
// memory, to exactly what zlib gives; an area too small for them stops it.
#include <gtest/gtest.h>

#include "harness.h"
#include "packed_resources.h"
#include "support.h"

namespace {

struct Case {
  const char* name;
  const u8* packed;
  u32 size;
  size_t room;
};

const Case kCases[] = {
    {"messages", PackedMessages, PACKED_MESSAGES_SIZE, MESSAGE_TABLE_SIZE},
    {"password template", PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, PASSWORD_TEMPLATE_SIZE},
};

TEST(OwnDecoder, UnpacksBothBlocksLikeZlib) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    harness::Decoded d = harness::InflateInMemory(c.packed, c.size, c.room);
    EXPECT_EQ(d.result, InflateResult::Ok);
    EXPECT_EQ(d.output, InflateWithZlib(c.packed, size_t(c.size)));
    EXPECT_EQ(d.consumed, c.size) << "the stream ends with the packed block";
  }
}

TEST(OwnDecoder, AreaTooSmallStopsTheDecoder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t room = InflateWithZlib(c.packed, size_t(c.size)).size() - 1;
    harness::Decoded d = harness::InflateInMemory(c.packed, c.size, room);
    EXPECT_EQ(d.result, InflateResult::SinkStopped);
    EXPECT_TRUE(d.output.empty()) << "the block comes as one span";
  }
}

}  // namespace
