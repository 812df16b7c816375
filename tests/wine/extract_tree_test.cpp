// Unattended extraction of whole archives: the self-extractor must leave the
// tree that unzip leaves from the same archive, byte for byte and with the
// same file times, count the files, show no box and end with exit code 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

#include "driver.h"
#include "extract_support.h"

using namespace driver;
using namespace extract;

namespace {

struct RunResult {
  std::vector<MessageBoxInfo> boxes;
  ExitResult exit;
  std::vector<std::string> statusTexts;
};

RunResult RunUnattended(const std::string& exe, const std::string& target) {
  RunResult run;
  Process process;
  StatusSpy spy;
  if (!StartWatched(process, spy, exe, AutoSwitch(target))) return run;
  run.boxes = DismissBoxesUntilExit(process, run.exit);
  run.statusTexts = spy.TextsOf(kStatusLine);
  return run;
}

void ExpectQuietSuccess(const RunResult& run, size_t files) {
  for (const MessageBoxInfo& box : run.boxes)
    ADD_FAILURE() << "unexpected box \"" << box.caption << "\": " << box.text;
  EXPECT_TRUE(run.exit.ended);
  EXPECT_EQ(run.exit.code, kExitDone);
  ASSERT_FALSE(run.statusTexts.empty());
  EXPECT_EQ(run.statusTexts.back(), std::to_string(files) + " file(s) unzipped successfully");
}

size_t CountFiles(const std::string& root) {
  size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    files += entry.is_regular_file();
  return files;
}

void RemoveWhenPassed(const std::string& folder) {
  if (::testing::Test::HasFailure()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string CaseName(const ::testing::TestParamInfo<const char*>& info) { return info.param; }

}  // namespace

// ---- Archives made by Info-ZIP zip and Python's zipfile, against unzip ----

class ExtractTrees : public ::testing::TestWithParam<const char*> {};

TEST_P(ExtractTrees, SameTreeAndTimesAsUnzip) {
  const std::string name = GetParam();
  const std::string folder = ScratchFolder("trees\\" + name);
  const std::string exe =
      BuildSelfExtractor(Fixture("trees/" + name + ".zip"), folder + "\\" + name + ".exe");
  ASSERT_FALSE(exe.empty());
  const std::string target = folder + "\\out";  // not there yet: the program makes it
  const std::string reference = Fixture("trees/" + name + ".ref");

  const RunResult run = RunUnattended(exe, target);
  ExpectQuietSuccess(run, CountFiles(reference));
  ExpectSameTree(reference, target);
  RemoveWhenPassed(folder);
}

INSTANTIATE_TEST_SUITE_P(, ExtractTrees,
                         ::testing::Values("infozip_level0", "infozip_level1", "infozip_level2",
                                           "infozip_level3", "infozip_level4", "infozip_level5",
                                           "infozip_level6", "infozip_level7", "infozip_level8",
                                           "infozip_level9", "infozip_comment_noextra",
                                           "infozip_streamed", "python_deflated", "python_stored",
                                           "python_streamed", "big_100mb"),
                         CaseName);

// ---- Hand-made archives that must extract: the edges of the record walk ----

struct CraftedTree {
  const char* name;
  const char* why;
  bool shortFolder;  // the target must be short for the path to fit (C:\...)
};

void PrintTo(const CraftedTree& c, std::ostream* out) { *out << c.name; }

class CraftedTrees : public ::testing::TestWithParam<CraftedTree> {};

TEST_P(CraftedTrees, ExtractAsExpected) {
  const CraftedTree& c = GetParam();
  SCOPED_TRACE(c.why);
  const std::string name = c.name;
  const std::string folder = ScratchFolder("crafted_trees\\" + name);
  const std::string exe =
      BuildCraftedSelfExtractor(Fixture("crafted/" + name + ".zip"), folder + "\\" + name + ".exe");
  ASSERT_FALSE(exe.empty());
  // Made beforehand: an archive without entries makes no folder.
  const std::string target =
      c.shortFolder ? ShortFolder(name) : ScratchFolder("crafted_trees\\" + name + "\\out");
  const std::string expected = Fixture("crafted/" + name + ".after");

  const RunResult run = RunUnattended(exe, target);
  ExpectQuietSuccess(run, CountFiles(expected));
  ExpectSameTree(expected, target);
}

INSTANTIATE_TEST_SUITE_P(
    , CraftedTrees,
    ::testing::Values(
        CraftedTree{"clamped_times", "time and date fields out of range are brought into range", false},
        CraftedTree{"method12_empty", "an unknown method with no data gives an empty file", false},
        CraftedTree{"descriptor_skipped", "16 bytes after the data are skipped when bit 3 is set", false},
        CraftedTree{"pk00_marker", "the PK00 marker before the first entry is passed over", false},
        CraftedTree{"folder_with_data", "a folder entry's 2 bytes of data are skipped", false},
        CraftedTree{"backslash_names", "\\ separates folders; one leading separator is dropped", false},
        CraftedTree{"deflated_crafted", "a raw DEFLATE stream made by zlib", false},
        CraftedTree{"central_only", "an archive of only an end record unzips nothing", false},
        CraftedTree{"near_misses", "names with dots that do not lead out are extracted", false},
        CraftedTree{"name_200", "a name of 200 characters is accepted", true}),
    [](const ::testing::TestParamInfo<CraftedTree>& info) { return std::string(info.param.name); });

// ---- Archives in ZIP64 form, carried as they are: the sizes a local header
// marks come from its ZIP64 extra field, a data descriptor after such a
// header has 8-byte sizes, and a mark without the field is an invalid header.

namespace {

std::string Zip64Fixture(const std::string& name) { return FixturePath("zip64/" + name); }

class Zip64Trees : public ::testing::TestWithParam<const char*> {};

TEST_P(Zip64Trees, UnzipToTheSameBytes) {
  const std::string name = GetParam();
  const std::string folder = ScratchFolder("zip64\\" + name);
  const std::string exe = BuildCraftedSelfExtractor(Zip64Fixture(name + ".zip"), folder + "\\" + name + ".exe");
  ASSERT_FALSE(exe.empty());
  const std::string expected = Zip64Fixture(name + ".after");
  const RunResult run = RunUnattended(exe, folder + "\\out");
  ExpectQuietSuccess(run, CountFiles(expected));
  ExpectSameTree(expected, folder + "\\out", {"stored.txt", "deflated.txt", "wide.txt", "after.txt"});
}

INSTANTIATE_TEST_SUITE_P(, Zip64Trees, ::testing::Values("forced", "descriptor"), CaseName);

TEST(Zip64Marks, AMarkWithoutAZip64ExtraFieldIsAnInvalidHeader) {
  const std::string folder = ScratchFolder("zip64\\unanswered");
  const std::string exe = BuildCraftedSelfExtractor(Zip64Fixture("unanswered.zip"), folder + "\\unanswered.exe");
  ASSERT_FALSE(exe.empty());
  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(folder + "\\out")));
  ExpectOnlyErrorBox(process, spy, exe, "Invalid ZIP header.  Possible cause: file transfer error.");
}

}  // namespace
