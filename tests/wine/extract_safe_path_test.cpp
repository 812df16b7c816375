// Stored names that would lead out of the target folder: a ".." component
// (with either separator), or a component of only dots and blanks with two or
// more dots. The run stops with a box naming the entry before anything of it
// is written; entries before it are extracted, nothing lands outside.
#include <gtest/gtest.h>

#include <filesystem>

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

}  // namespace

class SafePaths : public ::testing::TestWithParam<UnsafeName> {};

TEST_P(SafePaths, UnsafeNameStopsTheRunAndWritesNothingOutside) {
  const UnsafeName& u = GetParam();
  const std::string fixture = std::string("crafted/unsafe_") + u.name;
  // The target lies two folders down, so that whatever a name could reach
  // is inside root and compared with the expected tree.
  const std::string root = ScratchFolder(std::string("safe_paths\\") + u.name);
  const std::string exe = BuildCraftedSelfExtractor(Fixture(fixture + ".zip"), root + "\\" + u.name + ".exe");
  ASSERT_FALSE(exe.empty());
  const std::string target = root + "\\one\\two";

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  ExpectOnlyErrorBox(process, spy, exe,
                     std::string("Zip contains the unsafe name \"") + u.stored +
                         "\", which leads out of the target folder - unzip operation cancelled.");
  ExpectSameTree(Fixture(fixture + ".after"), target);
  std::filesystem::remove(exe);
  const std::set<std::string> rootHolds = {"one"};
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(root)) found.insert(entry.path().filename().string());
  EXPECT_EQ(found, rootHolds) << "something was written beside the target";
  found.clear();
  for (const auto& entry : std::filesystem::directory_iterator(root + "\\one"))
    found.insert(entry.path().filename().string());
  EXPECT_EQ(found, std::set<std::string>{"two"}) << "something was written beside the target";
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
                         [](const ::testing::TestParamInfo<UnsafeName>& info) { return std::string(info.param.name); });
