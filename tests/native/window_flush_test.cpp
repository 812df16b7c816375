// FlushWindow: the window passed on to the stage in pieces that fill it.
#include <gtest/gtest.h>

#include "harness.h"

using namespace harness;

namespace {

// The window is filled with i*7 + i/251, so its content depends on position. A piece copied from
// the wrong offset then fails the comparison instead of matching by chance.
class WindowFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    for (u32 i = 0; i < WINDOW_SIZE; i++) InflateWindow[i] = (u8)(i * 7 + i / 251);
  }
  Bytes Window(u32 from, u32 to) { return Bytes(InflateWindow + from, InflateWindow + to); }
};

TEST_F(WindowFlush, FullWindowAfter100StagedBytesGoesOutIn16BlocksAnd100Remain) {
  for (u32 i = 0; i < 100; i++) OutputStage.stage[i] = 0xEE;
  OutputStage.writePos = OutputStage.stage + 100;
  OutputStage.fill = 100;
  CrcValue = 0xFFFFFFFF;

  // With 100 bytes already staged, only the first 32668 window bytes reach the writes. The last
  // 100 stay in the stage, waiting for a later flush.
  FlushWindow(WINDOW_SIZE);

  // Pieces of 1948, 2048 x 15 and 100: a stage flush after each of the first 16.
  EXPECT_EQ(WriteSizes(), std::vector<uint32_t>(16, STAGE_BLOCK));
  Bytes expected(100, 0xEE);
  Bytes front = Window(0, WINDOW_SIZE - 100);
  expected.insert(expected.end(), front.begin(), front.end());
  EXPECT_TRUE(Written() == expected);
  EXPECT_EQ(ProgressTotal(), 16u * STAGE_BLOCK);
  EXPECT_EQ(ProgressCalls(), 16u);
  EXPECT_EQ(OutputStage.fill, 100);
  EXPECT_EQ(OutputStage.writePos, OutputStage.stage + 100);
  EXPECT_EQ(Bytes(OutputStage.stage, OutputStage.stage + 100), Window(WINDOW_SIZE - 100, WINDOW_SIZE));
  // The CRC must cover exactly the bytes written: the 100 staged 0xEE bytes and the window's
  // front, but not the 100 still staged. It starts from the 0xFFFFFFFF set above and uses the
  // usual table step.
  u32 crc = 0xFFFFFFFF;
  for (u8 b : expected) crc = (crc >> 8) ^ CrcTable[(crc ^ b) & 0xFF];
  EXPECT_EQ(CrcValue, crc);
}

// A count of zero must leave the stage's position and fill as they were and issue no write.
TEST_F(WindowFlush, CountOfZeroPassesNothing) {
  OutputStage.writePos = OutputStage.stage + 5;
  OutputStage.fill = 5;
  FlushWindow(0);
  EXPECT_EQ(OutputStage.fill, 5);
  EXPECT_EQ(OutputStage.writePos, OutputStage.stage + 5);
  EXPECT_TRUE(WriteSizes().empty());
}

// In memory mode the window goes straight into the caller's area. There is no stage write, no
// progress call and no CRC update, and the stage's fill is left untouched.
TEST_F(WindowFlush, MemoryModeLaysTheWindowOutContiguously) {
  Bytes area(WINDOW_SIZE + 10, 0);
  BeginMemoryOutput(area.data(), area.data() + area.size());
  OutputStage.fill = 100;  // left over from before: only decides when the stage flushes
  CrcValue = 0x12345678;
  FlushWindow(WINDOW_SIZE);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + WINDOW_SIZE), Window(0, WINDOW_SIZE));
  EXPECT_EQ(OutputStage.writePos, area.data() + WINDOW_SIZE);
  EXPECT_EQ(OutputStage.fill, 100);
  EXPECT_FALSE(OutputStage.memoryOverflow);
  EXPECT_TRUE(WriteSizes().empty());
  EXPECT_EQ(ProgressCalls(), 0u);
  EXPECT_EQ(CrcValue, 0x12345678u);
  EndMemoryOutput();
}

}  // namespace
