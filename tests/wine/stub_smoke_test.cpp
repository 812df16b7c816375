// The x86_64 stub starts under Wine and ends by itself with exit code 0.
// Without an archive appended it may show an error box; that box is answered
// and listed, so that the test stays valid as the stub grows.
#include <gtest/gtest.h>

#include <iostream>

#include "driver.h"

using namespace driver;

TEST(StubSmoke, StartsAndEndsWithExitCodeZero) {
  StartOptions options;
  options.workDir = FreshFolder("stub_smoke");
  Process stub;
  ASSERT_TRUE(Start(stub, StubExe(), "", options));
  ExitResult result;
  for (const MessageBoxInfo& box : DismissBoxesUntilExit(stub, result)) {
    std::cout << "box \"" << box.caption << "\" [" << IconName(box.icon) << "]: " << box.text << "\n";
  }
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, 0u);
}
