// The stub's own decoder in memory mode unpacks both packed blocks to exactly
// what zlib gives, inside the bounds of the areas the stub uses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "extract/input.h"
#include "extract/stage.h"
#include "inflate/inflate.h"
#include "packed_resources.h"
#include "support.h"

namespace {

enum { MESSAGE_AREA = 5617, PASSWORD_AREA = 600, SLACK = 64 };

struct Unpacked {
  int result;
  bool cut;
  Bytes area;  // the bounded area followed by SLACK bytes that must stay untouched
  size_t written;
};

Unpacked UnpackInMemory(const u8* packed, s32 size, size_t bound) {
  Unpacked u{};
  u.area.assign(bound + SLACK, 0xCC);
  InflateWindow = static_cast<u8*>(std::calloc(WINDOW_BLOCK_SIZE, 1));
  BeginMemorySource(packed, size);
  BeginMemoryOutput(u.area.data(), u.area.data() + bound);
  u.result = Inflate();
  u.cut = OutputStage.memoryOverflow;
  u.written = size_t(OutputStage.writePos - u.area.data());
  EndMemoryOutput();
  EndMemorySource();
  std::free(InflateWindow);
  InflateWindow = nullptr;
  return u;
}

struct Case {
  const char* name;
  const u8* packed;
  s32 size;
  size_t bound;
};

const Case kCases[] = {
    {"messages", PackedMessages, PACKED_MESSAGES_SIZE, MESSAGE_AREA},
    {"password template", PackedPasswordTemplate, PACKED_PASSWORD_TEMPLATE_SIZE, PASSWORD_AREA},
};

TEST(OwnDecoder, UnpacksBothBlocksLikeZlib) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes expected = InflateWithZlib(c.packed, size_t(c.size));
    Unpacked u = UnpackInMemory(c.packed, c.size, c.bound);
    EXPECT_EQ(u.result, 0);
    EXPECT_FALSE(u.cut);
    ASSERT_EQ(u.written, expected.size());
    EXPECT_EQ(Bytes(u.area.begin(), u.area.begin() + long(u.written)), expected);
    EXPECT_EQ(Bytes(u.area.begin() + long(u.written), u.area.end()),
              Bytes(u.area.size() - u.written, 0xCC)) << "nothing written past the data";
  }
}

// The stub's guard check relies on the cut: an area too small for the data
// must report it and keep every byte after the bound.
TEST(OwnDecoder, AreaTooSmallIsReportedAndNotOverrun) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    size_t bound = InflateWithZlib(c.packed, size_t(c.size)).size() - 1;
    Unpacked u = UnpackInMemory(c.packed, c.size, bound);
    EXPECT_TRUE(u.cut);
    EXPECT_EQ(Bytes(u.area.begin() + long(bound), u.area.end()), Bytes(SLACK, 0xCC));
  }
}

}  // namespace
