// A deflated entry whose stream never ends on its own must not be decoded
// without end: the self-extractor reports the entry as unreadable.
#include <gtest/gtest.h>

#include "driver.h"

namespace {

TEST(DamagedStream, EndlessStreamIsReportedAsAReadError) {
  const std::string folder = driver::FreshFolder("damaged_stream");
  const std::string exe = folder + "\\endless.exe";
  const driver::ConsoleResult built = driver::RunConsole(
      driver::MksfxExe(), "--stub \"" + driver::StubExe() + "\" \"" +
                              driver::FixturePath("damaged_stream/endless.zip") + "\" -o \"" + exe + "\"");
  ASSERT_TRUE(built.ended && built.code == 0) << built.output;

  driver::Process process;
  ASSERT_TRUE(driver::Start(process, exe, "/AUTO \"" + folder + "\\out\""));
  HWND box = driver::WaitForMessageBox(process);
  ASSERT_NE(box, nullptr);
  const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
  EXPECT_EQ(info.caption, "Tolvar Self-Extractor");
  EXPECT_EQ(info.text, "Error reading " + exe + ".  Possible cause: bad disk or file transfer error. <2>");
  EXPECT_EQ(info.icon, driver::Icon::Error);
  EXPECT_EQ(info.buttons, (std::vector<driver::Button>{{IDOK, "OK"}}));
  driver::PressButton(box, IDOK);

  const driver::ExitResult result = driver::WaitForExit(process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, driver::kExitFailed);
  // The entry's file was created and holds no more than the decoder's window
  // could have flushed: nothing near a runaway size.
  WIN32_FILE_ATTRIBUTE_DATA data;
  ASSERT_TRUE(GetFileAttributesExA((folder + "\\out\\endless.txt").c_str(), GetFileExInfoStandard, &data));
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_LE(data.nFileSizeLow, 65536u);
}

}  // namespace
