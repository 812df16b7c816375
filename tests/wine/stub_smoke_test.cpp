// The x86_64 stub starts under Wine and ends by itself. Without an archive
// appended it is no finished self-extractor: it shows an error box, which is
// answered and listed, and ends with the exit code of an error.
#include <gtest/gtest.h>

#include <iostream>

#include "driver.h"

using namespace driver;

TEST(StubSmoke, StartsAndEndsWithTheErrorCode) {
  StartOptions options;
  options.workDir = FreshFolder("stub_smoke");
  Process stub;
  ASSERT_TRUE(Start(stub, StubExe(), "", options));
  ExitResult result;
  for (const MessageBoxInfo& box : DismissBoxesUntilExit(stub, result)) {
    std::cout << "box \"" << box.caption << "\" [" << IconName(box.icon) << "]: " << box.text << "\n";
  }
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, kExitFailed);
}
