// Stored names that would lead out of the target folder: a ".." component
// (with either separator), or a component of only dots and blanks with two or
// more dots. The run stops with a box naming the entry before anything of it
// is written; entries before it are extracted, nothing lands outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "driver.h"
#include "extract_support.h"

using namespace driver;
using namespace extract;

namespace {

struct UnsafeName {
  const char* name;    // crafted/unsafe_<name>.zip: good.txt, the unsafe entry, after.txt
  const char* stored;  // the unsafe entry's name as stored
};

void PrintTo(const UnsafeName& u, std::ostream* out) { *out << u.name; }

std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

class SafePaths : public ::testing::TestWithParam<UnsafeName> {};

TEST_P(SafePaths, UnsafeNameStopsTheRunAndWritesNothingOutside) {
  const UnsafeName& u = GetParam();
  const std::string fixture = std::string("crafted/unsafe_") + u.name;
  // The target lies two folders down, so that whatever a name could reach
  // is inside root and looked at.
  const std::string root = ScratchFolder(std::string("safe_paths\\") + u.name);
  const std::string exe = root + "\\unsafe.exe";
  ASSERT_FALSE(BuildCraftedSelfExtractor(Fixture(fixture + ".zip"), exe).empty());
  const std::string target = root + "\\one\\two";

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  ExpectOnlyErrorBox(process, spy, exe,
                     std::string("Zip contains the unsafe name \"") + u.stored +
                         "\", which leads out of the target folder - unzip operation cancelled.");
  ExpectSameTree(Fixture(fixture + ".after"), target);
  EXPECT_EQ(NamesIn(root), (std::set<std::string>{"one", "unsafe.exe"})) << "written beside the target";
  EXPECT_EQ(NamesIn(root + "\\one"), std::set<std::string>{"two"}) << "written beside the target";
}

INSTANTIATE_TEST_SUITE_P(, SafePaths,
                         ::testing::Values(UnsafeName{"up_slash", "../evil.txt"},
                                           UnsafeName{"up_twice", "a/../../evil.txt"},
                                           UnsafeName{"up_backslash_inner", "a\\..\\evil.txt"},
                                           UnsafeName{"up_backslash", "..\\evil.txt"},
                                           UnsafeName{"dots_blank", "... /evil.txt"},
                                           UnsafeName{"dot_blank_dot", "a/. ./evil.txt"},
                                           UnsafeName{"up_inside", "sub/../evil.txt"},
                                           UnsafeName{"up_folder_entry", "../evil/"},
                                           UnsafeName{"up_last", "a/.."}),
                         [](const ::testing::TestParamInfo<UnsafeName>& info) {
                           return std::string(info.param.name);
                         });

// Names that Windows would take for a device (NUL, aux.c, a folder CON, COM
// with a superscript digit) or for a stream of another file (a:b.txt) are
// written with "_" before the component and '_' for ':', data and all; the
// status line and the overwrite question name the file as it is written.
// The names are those of the table the builder's tests read too.
TEST(DeviceNames, WrittenWithAnUnderscoreBefore) {
  const std::string root = ScratchFolder("device_names");
  const std::string exe = root + "\\devices.exe";
  ASSERT_FALSE(BuildCraftedSelfExtractor(Fixture("crafted/device_names.zip"), exe).empty());
  const std::string target = root + "\\out";
  std::filesystem::create_directories(target);
  WriteAll(target + "\\_aux.c", "older\n");

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  ExitResult exit;
  const std::vector<MessageBoxInfo> boxes = DismissBoxesUntilExit(process, exit);  // Yes to overwrite
  std::string texts;
  for (const MessageBoxInfo& box : boxes) texts += "\n  " + box.text;
  ASSERT_EQ(boxes.size(), 1u) << texts;
  EXPECT_EQ(boxes[0].text, "File " + target + "\\_aux.c already exists.  Overwrite file?");
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, kExitDone);
  const std::string expected = Fixture("crafted/device_names.after");
  ExpectSameTree(expected, target);

  // The status line names files at a human rate, not each one: the first at
  // once, the one after the question, and whichever others it shows, each
  // as it is written.
  std::set<std::string> written;
  for (const auto& [path, kind] : ListTree(expected))
    if (kind == "file") written.insert(FileNameOf(path));
  const std::vector<std::string> status = spy.TextsOf(kStatusLine);
  for (const std::string& text : status) {
    if (text.rfind("Unzipping ", 0) == 0)
      EXPECT_EQ(written.count(text.substr(10)), 1u) << "\"" << text << "\" names no file as written";
  }
  for (const char* shown : {"_NUL", "_aux.c"}) {
    const std::string text = std::string("Unzipping ") + shown;
    EXPECT_NE(std::find(status.begin(), status.end(), text), status.end()) << "no \"" << text << "\"";
  }
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.back(), std::to_string(written.size()) + " file(s) unzipped successfully");
}
