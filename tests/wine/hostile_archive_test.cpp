// Archives whose listing looks clean while their records say more: an entry
// hidden in another entry's data, sizes that the data does not keep to, and
// stored names that Windows would not write as they stand. mksfx refuses what
// it can find; a self-extractor made without that test (--no-test) must still
// write nothing that a listing does not show, and stop with the
// damaged-data box naming the entry.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "driver.h"
#include "extract_support.h"

using namespace driver;
using namespace extract;

namespace {

// Every file (its bytes) and folder ("<folder>") under root, by relative
// path with "\".
std::map<std::string, std::string> TreeOf(const std::string& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(item.path(), root).string();
    tree[relative] = item.is_directory() ? "<folder>" : ReadAll(item.path().string());
  }
  return tree;
}

std::string Hostile(const std::string& name) { return FixturePath("hostile/" + name); }

// mksfx.exe refuses the archive, naming the entry, and writes no program.
void ExpectBuilderRefuses(const std::string& zip, const std::string& exe, const std::string& entry) {
  const ConsoleResult built =
      RunConsole(MksfxExe(), "--stub \"" + StubExe() + "\" \"" + zip + "\" -o \"" + exe + "\"");
  ASSERT_TRUE(built.ended);
  EXPECT_NE(built.code, 0u) << built.output;
  EXPECT_NE(built.output.find(entry), std::string::npos) << built.output;
  EXPECT_FALSE(Exists(exe));
}

// Runs exe unattended into target to a full unzip: no box, exit 0.
void ExpectFullUnzip(const std::string& exe, const std::string& target) {
  Process process;
  ASSERT_TRUE(Start(process, exe, AutoSwitch(target)));
  ExitResult exit;
  for (const MessageBoxInfo& box : DismissBoxesUntilExit(process, exit)) ADD_FAILURE() << box.text;
  EXPECT_TRUE(exit.ended);
  EXPECT_EQ(exit.code, kExitDone);
}

// Runs exe unattended into target: one error box with this text, OK, exit 2.
void ExpectDamagedRun(const std::string& exe, const std::string& target, const std::string& text) {
  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  ExpectOnlyErrorBox(process, spy, exe, text);
}

std::string Damaged(const std::string& file, const char* crc, const char* expected) {
  return "ZIP damaged: file " + file + ": Bad CRC " + crc + " (should be " + expected +
         ").  Possible cause: file transfer error.";
}

struct DataCase {
  const char* name;  // hostile/<name>.zip
  const char* entry; // the damaged entry, as mksfx names it
  const char* file;  // its file in the target folder
  const char* shownCrc;
  const char* expectedCrc;
  std::map<std::string, std::string> tree;  // the target folder afterwards
};

void PrintTo(const DataCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class DamagedData : public ::testing::TestWithParam<DataCase> {};

TEST_P(DamagedData, BuilderRefusesTheArchive) {
  const DataCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("hostile_builder_") + c.name);
  ExpectBuilderRefuses(Hostile(std::string(c.name) + ".zip"), folder + "\\x.exe", c.entry);
}

TEST_P(DamagedData, SelfExtractorStopsAtTheEntry) {
  const DataCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("hostile_data_") + c.name);
  const std::string exe =
      BuildSelfExtractor(Hostile(std::string(c.name) + ".zip"), folder + "\\" + c.name + ".exe",
                         {"--overwrite", "--no-test"});
  ASSERT_FALSE(exe.empty());
  const std::string target = folder + "\\out";
  ExpectDamagedRun(exe, target, Damaged(target + "\\" + c.file, c.shownCrc, c.expectedCrc));
  EXPECT_EQ(TreeOf(target), c.tree);
}

INSTANTIATE_TEST_SUITE_P(
    , DamagedData,
    ::testing::Values(
        // The stream of "notes\n" ends 65 KB before the entry's data does;
        // the setup.exe hidden there is never reached.
        DataCase{"hidden", "readme.txt", "readme.txt", "d6d8d23e", "d6d8d23e",
                 {{"setup.exe", "GOOD program"}, {"readme.txt", "notes\n"}}},
        // 20 MiB of zeros from an entry that declares 16 bytes: the first
        // span is already too long, and nothing of it is written.
        DataCase{"oversize", "small.txt", "small.txt", "00000000", "38773417", {{"small.txt", ""}}},
        DataCase{"short", "short.txt", "short.txt", "b50c79ff", "b50c79ff",
                 {{"short.txt", std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
                                            "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
                                            "\x20\x21\x22\x23\x24\x25\x26\x27\x28\x29\x2a\x2b\x2c\x2d\x2e\x2f"
                                            "\x30\x31",
                                            50)}}},
        DataCase{"stored_long", "long.txt", "long.txt", "00000000", "638c0d29", {{"long.txt", ""}}}),
    [](const ::testing::TestParamInfo<DataCase>& info) { return std::string(info.param.name); });

// mksfx refuses a folder entry with data; carried as it is, its data is
// passed over whatever its sizes say, and the local header hidden in it is
// not read as the next entry.
TEST(HiddenEntries, FolderDataIsPassedOverWhole) {
  const std::string folder = FreshFolder("hostile_folder");
  const std::string exe = folder + "\\f.exe";
  ExpectBuilderRefuses(Hostile("hidden_folder.zip"), exe, "docs/");
  ASSERT_FALSE(BuildCraftedSelfExtractor(Hostile("hidden_folder.zip"), exe, {"--overwrite"}).empty());
  const std::string target = folder + "\\out";
  ExpectFullUnzip(exe, target);
  EXPECT_EQ(TreeOf(target), (std::map<std::string, std::string>{
                                {"setup.exe", "GOOD program"}, {"docs", "<folder>"}, {"after.txt", "after\n"}}));
}

// ---- Stored names ----------------------------------------------------------

namespace {

struct NameCase {
  const char* name;    // hostile/names/<name>.zip: good.txt, the entry, after.txt
  bool builderTakes;   // mksfx builds it; else it refuses, naming the entry
  const char* stored;  // how mksfx names the entry
  std::string box;     // the self-extractor's error box, "" for a full unzip
  std::map<std::string, std::string> written;  // what the entry becomes
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class StoredNames : public ::testing::TestWithParam<NameCase> {};

// Names mksfx takes are built by it; the stub's handling of the others is
// shown with the archive carried as it is.
TEST_P(StoredNames, WrittenAsWindowsNamesOrRefused) {
  const NameCase& c = GetParam();
  const std::string folder = FreshFolder(std::string("hostile_name_") + c.name);
  const std::string zip = Hostile(std::string("names/") + c.name + ".zip");
  const std::string exe = folder + "\\" + c.name + ".exe";
  if (c.builderTakes) {
    ASSERT_FALSE(BuildSelfExtractor(zip, exe).empty());
  } else {
    ExpectBuilderRefuses(zip, exe, c.stored);
    ASSERT_FALSE(BuildCraftedSelfExtractor(zip, exe).empty());
  }
  const std::string target = folder + "\\out";
  std::map<std::string, std::string> tree = {{"good.txt", "good\n"}};
  if (c.box.empty()) {
    ExpectFullUnzip(exe, target);
    tree.insert(c.written.begin(), c.written.end());
    tree["after.txt"] = "after\n";
  } else {
    ExpectDamagedRun(exe, target, c.box);
  }
  EXPECT_EQ(TreeOf(target), tree);
}

constexpr char kBadHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";

INSTANTIATE_TEST_SUITE_P(
    , StoredNames,
    ::testing::Values(
        NameCase{"doubled", true, "a//b.txt", "", {{"a", "<folder>"}, {"a\\b.txt", "named\n"}}},
        NameCase{"trailing_dot_blank", true, "x. /y.txt", "", {{"x", "<folder>"}, {"x\\y.txt", "named\n"}}},
        NameCase{"dot_components", true, "./a/./b.txt", "", {{"a", "<folder>"}, {"a\\b.txt", "named\n"}}},
        NameCase{"trailing_dots_file", true, "notes.txt. .", "", {{"notes.txt", "named\n"}}},
        NameCase{"lead_folder", false, "/lead/", "", {{"lead", "<folder>"}}},
        NameCase{"share", false, "//server/share/x.txt", "",
                 {{"server", "<folder>"}, {"server\\share", "<folder>"}, {"server\\share\\x.txt", "named\n"}}},
        NameCase{"dot_file", false, "a/.", kBadHeader, {}},
        NameCase{"blank_file", false, "a/ ", kBadHeader, {}},
        NameCase{"up", false, "../evil.txt",
                 "Zip contains the unsafe name \"../evil.txt\", which leads out of the target folder - "
                 "unzip operation cancelled.",
                 {}},
        NameCase{"nul_inside", false, "a\\x00b.txt", kBadHeader, {}}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });
