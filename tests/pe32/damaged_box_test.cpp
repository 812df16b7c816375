// The shipped PE32 with one byte of a stored file's data changed, run
// unattended under 32-bit Wine: the one error box it shows, as a user sees
// it, then its end after OK with the exit code of a failure.
// tests/pe32/run.sh makes the damaged program and passes what to expect in
// the environment:
//   SFX_DAMAGED_EXE     the self-extractor (a Windows path)
//   SFX_DAMAGED_TARGET  the folder to unzip to
//   SFX_DAMAGED_TEXT    the box's text
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"

using namespace driver;

namespace {

// Under qemu every Wine process takes a minute or two to start.
constexpr DWORD kSlowStartMs = 5 * 60 * 1000;

std::string Given(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') ADD_FAILURE() << name << " is not set";
  return value ? value : "";
}

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of('\\') + 1); }

}  // namespace

TEST(DamagedPe32, BadCrcBoxThenEnd) {
  const std::string exe = Given("SFX_DAMAGED_EXE"), target = Given("SFX_DAMAGED_TARGET");
  const std::string text = Given("SFX_DAMAGED_TEXT");
  ASSERT_FALSE(HasFailure());

  Process process;
  ASSERT_TRUE(Start(process, exe, "/AUTO \"" + target + "\""));
  HWND dialog = WaitForWindow(process, "Tolvar Self-Extractor - " + FileNameOf(exe), "#32770", kSlowStartMs);
  HWND box = WaitForFilledMessageBox(process, kSlowStartMs);
  ASSERT_NE(box, nullptr);
  const MessageBoxInfo info = ReadMessageBox(box);
  EXPECT_EQ(info.caption, "Tolvar Self-Extractor");
  EXPECT_EQ(info.text, text);
  EXPECT_EQ(info.icon, Icon::Error);
  EXPECT_EQ(info.buttons, (std::vector<Button>{{IDOK, "OK"}}));
  EXPECT_EQ(info.owner, dialog);
  PressButton(box, IDOK);

  ExitResult exit;
  for (const MessageBoxInfo& more : DismissBoxesUntilExit(process, exit, kSlowStartMs))
    ADD_FAILURE() << "a further box \"" << more.caption << "\": " << more.text;
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, kExitFailed);
}
