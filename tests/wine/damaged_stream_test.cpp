// Deflated entries whose damage only the decoder can find: a stream that runs
// past the end of the entry's data, and a match that reaches back before the
// start of its entry's output, are damaged files, whatever the CRC field says.
#include <gtest/gtest.h>

#include "driver.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::string bytes;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(missing)";
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// Makes exe from the fixture's archive (untested by mksfx, which would refuse
// the damage) and runs it unattended into
// folder\out: the one box it shows is an error box with OK, which is pressed,
// and the program ends. Returns the box's text.
std::string RunToTheErrorBox(const std::string& folder, const std::string& zip, const std::string& exe) {
  const driver::ConsoleResult built = driver::RunConsole(
      driver::MksfxExe(),
      "--no-test --stub \"" + driver::StubExe() + "\" \"" + driver::FixturePath(zip) + "\" -o \"" + exe + "\"");
  EXPECT_TRUE(built.ended && built.code == 0) << built.output;
  driver::Process process;
  if (!built.ended || built.code != 0 || !driver::Start(process, exe, "/AUTO \"" + folder + "\\out\"")) return "";
  HWND box = driver::WaitForMessageBox(process);
  if (!box) return "";
  const driver::MessageBoxInfo info = driver::ReadMessageBox(box);
  EXPECT_EQ(info.caption, "Tolvar Self-Extractor");
  EXPECT_EQ(info.icon, driver::Icon::Error);
  EXPECT_EQ(info.buttons, (std::vector<driver::Button>{{IDOK, "OK"}}));
  driver::PressButton(box, IDOK);
  const driver::ExitResult result = driver::WaitForExit(process);
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.code, driver::kExitFailed);
  return info.text;
}

// The data was read whole; it is the stream that is damaged.
TEST(DamagedStream, StreamThatRunsPastItsDataIsADamagedFile) {
  const std::string folder = driver::FreshFolder("damaged_stream");
  const std::string exe = folder + "\\endless.exe";
  EXPECT_EQ(RunToTheErrorBox(folder, "damaged_stream/endless.zip", exe),
            "ZIP damaged: file " + folder +
                "\\out\\endless.txt: Bad CRC 00000000 (should be 8edf4777).  Possible cause: file transfer error.");
  // The entry's file was made, and nothing of the stream reached it.
  EXPECT_EQ(FileBytes(folder + "\\out\\endless.txt"), "");
}

// far.txt's CRC field holds the CRC of the bytes a decoder would write if it
// let the match copy what window.bin left behind.
TEST(DamagedStream, MatchBeforeTheEntrysFirstByteIsADamagedFile) {
  const std::string folder = driver::FreshFolder("damaged_stream_far");
  // Nothing of far.txt was written: its CRC is that of no bytes.
  EXPECT_EQ(RunToTheErrorBox(folder, "damaged_stream/far.zip", folder + "\\far.exe"),
            "ZIP damaged: file " + folder +
                "\\out\\far.txt: Bad CRC 00000000 (should be 825eaa52).  Possible cause: file transfer error.");
  EXPECT_TRUE(FileBytes(folder + "\\out\\window.bin") == FileBytes(driver::FixturePath("damaged_stream/window.bin")));
  EXPECT_EQ(FileBytes(folder + "\\out\\far.txt"), "");
}

}  // namespace
