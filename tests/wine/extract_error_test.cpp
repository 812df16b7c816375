// Extraction runs that fail: each damaged or impossible archive brings up its
// one error box with the exact text, stop icon, OK, owned by the main dialog;
// then "Unzip Aborted", exit code 2, and on disk exactly what was made before
// the failure (entries before it whole, the failing file as far as written).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver.h"
#include "extract_paths.h"
#include "extract_support.h"

using namespace driver;
using namespace extract;

namespace {

constexpr char kReadError[] =
    "Error reading {exe}.  Possible cause: bad disk or file transfer error. <";
constexpr char kBadHeader[] = "Invalid ZIP header.  Possible cause: file transfer error.";
constexpr char kNameTooLong[] =
    "Zip contains filenames longer than are allowed by\n"
    "Windows. Tolvar Self-Extractor cannot process this\n"
    "Zip file.";

// "{out}" stands for the target folder, "{exe}" for the program's path.
std::string Expand(std::string text, const std::string& out, const std::string& exe) {
  for (const auto& [key, value] : {std::pair<std::string, std::string>{"{out}", out}, {"{exe}", exe}}) {
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  }
  return text;
}

std::string ReadErrorText(int code) { return std::string(kReadError) + std::to_string(code) + ">"; }

struct ErrorCase {
  const char* name;  // crafted/<name>.zip and crafted/<name>.after
  std::string message;
  std::vector<std::string> prepared;  // copied from the .after tree into the target first
  std::set<std::string> untimed;      // files whose time is not set: prepared or partly written
  std::vector<std::string> options;   // for mksfx
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

}  // namespace

class ExtractErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ExtractErrors, OneErrorBoxThenAborted) {
  const ErrorCase& c = GetParam();
  const std::string folder = ScratchFolder(std::string("errors\\") + c.name);
  const std::string exe = BuildCraftedSelfExtractor(
      Fixture(std::string("crafted/") + c.name + ".zip"), folder + "\\" + c.name + ".exe", c.options);
  ASSERT_FALSE(exe.empty());
  const std::string target = folder + "\\out";
  const std::string expected = Fixture(std::string("crafted/") + c.name + ".after");
  std::filesystem::create_directories(target);
  for (const std::string& item : c.prepared) CopyInto(expected + "\\" + item, target + "\\" + item);

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  // Everything is on disk before the box is shown: a file with a bad CRC
  // whole and timed, a cut file as far as it was written.
  ExpectOnlyErrorBox(process, spy, exe, Expand(c.message, target, exe),
                     [&] { ExpectSameTree(expected, target, c.untimed); });
  ExpectSameTree(expected, target, c.untimed);
}

INSTANTIATE_TEST_SUITE_P(
    , ExtractErrors,
    ::testing::Values(
        // Message 30: the file is written whole and timed before the box.
        ErrorCase{"bad_crc",
                  "ZIP damaged: file {out}\\bad.txt: Bad CRC 414fa339 (should be 0000abcd).  "
                  "Possible cause: file transfer error."},
        // Message 29: the output file is made before the method is looked at.
        ErrorCase{"method12", "Unsupported compression method", {}, {"m12.bin"}},
        // Message 31: records the walk does not know.
        ErrorCase{"bad_signature", kBadHeader},
        ErrorCase{"descriptor_signature", kBadHeader},
        ErrorCase{"empty_name", kBadHeader},
        ErrorCase{"nul_in_name", kBadHeader},
        // Message 32: a folder whose name the system refuses.
        // Message 32: a file where a folder should be holds no folder.
        ErrorCase{"folder_blocked", "Could not create \"{out}\\f\\sub\" - unzip operation cancelled.", {"f"}, {"f"}},
        // Message 28: a file where a folder should be counts as the folder,
        // and the file cannot be made in it; a folder of the file's name
        // cannot be replaced, even with overwriting on.
        ErrorCase{"file_in_place", "Can't create output file: {out}\\f\\x.txt", {"f"}, {"f"}},
        ErrorCase{"folder_in_place", "Can't create output file: {out}\\x.txt", {"x.txt"}, {},
                  {"--overwrite"}},
        // Message 50: names of 201 characters, in a local or a central header.
        ErrorCase{"name_201", kNameTooLong},
        ErrorCase{"central_name_201", kNameTooLong},
        // Message 36 with the place of the short read.
        ErrorCase{"cut_name", ReadErrorText(1)},
        ErrorCase{"cut_data", ReadErrorText(2), {}, {"partial.bin"}},
        ErrorCase{"cut_local_header", ReadErrorText(4)},
        ErrorCase{"cut_central_header", ReadErrorText(6)},
        ErrorCase{"cut_end_record", ReadErrorText(7)},
        ErrorCase{"cut_signature", ReadErrorText(9)},
        ErrorCase{"cut_after_entry", ReadErrorText(9)},
        // A skip over data that would pass the end of the file, however large.
        ErrorCase{"skip_back", ReadErrorText(10)},
        ErrorCase{"skip_past_end", ReadErrorText(10)}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

// Message 45: the folder is on a drive that does not exist.
TEST(ExtractTargets, MissingDriveIsNamed) {
  char letter = 0;
  for (char c = 'J'; c <= 'Y' && !letter; c++) {
    const char root[] = {c, ':', '\\', 0};
    if (GetDriveTypeA(root) <= DRIVE_NO_ROOT_DIR) letter = c;
  }
  ASSERT_NE(letter, 0) << "every drive letter from J to Y is in use";
  const std::string folder = ScratchFolder("missing_drive");
  const std::string exe = BuildSelfExtractor(Fixture("carrier.zip"), folder + "\\missing_drive.exe");
  ASSERT_FALSE(exe.empty());

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(std::string(1, letter) + ":\\out")));
  ExpectOnlyErrorBox(process, spy, exe,
                     std::string("Drive ") + letter + " is not a valid drive, unzip operation cancelled.");
}

// Output paths: a file or folder whose path is longer than the system takes
// in its short form (Wine takes 260 characters, Windows fewer) is written
// through the long form, with no box. The folder is 112 characters long.
TEST(ExtractTargets, LongOutputPaths) {
  const std::string base = "C:\\sfx_extract\\";
  std::string target = base + "long_path_";
  target.resize(112, 'x');
  const std::string folder = ScratchFolder("long_path");
  for (const char* fixture : {"path_259", "path_260", "path_261", "path_263", "path_264", "folder_260", "folder_261",
                              "folder_264", "folder_part_261"}) {
    SCOPED_TRACE(fixture);
    const std::string exe = BuildCraftedSelfExtractor(Fixture(std::string("crafted/") + fixture + ".zip"),
                                                      folder + "\\" + fixture + ".exe");
    ASSERT_FALSE(exe.empty());
    ShortFolder(target.substr(base.size()));
    Process process;
    StatusSpy spy;
    ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
    ExitResult exit;
    for (const MessageBoxInfo& box : DismissBoxesUntilExit(process, exit))
      ADD_FAILURE() << "unexpected box: " << box.text;
    EXPECT_EQ(exit.code, kExitDone);
    ExpectSameTree(Fixture(std::string("crafted/") + fixture + ".after"), target);
  }
}

// Message 35: a drive that fills up. CTest mounts a 64 KiB tmpfs as drive
// Q: (fixtures/full_drive.sh); the partly written file stays.
TEST(ExtractTargets, FullDriveStopsTheWriteAndKeepsThePart) {
  std::string status;
  std::getline(std::ifstream(driver::WindowsPath(SFX_EXTRACT_FULL_DRIVE_STATUS)), status);
  if (status.rfind("ready", 0) != 0) {
    GTEST_SKIP() << "no small drive to fill: "
                 << (status.empty() ? "the CTest fixture full_drive did not run" : status);
  }
  const std::string target = std::string(SFX_EXTRACT_FULL_DRIVE) + ":\\out";
  std::error_code ignored;
  std::filesystem::remove_all(target, ignored);
  const std::string folder = ScratchFolder("full_drive");
  const std::string exe = BuildSelfExtractor(Fixture("disk_full.zip"), folder + "\\full_drive.exe");
  ASSERT_FALSE(exe.empty());

  Process process;
  StatusSpy spy;
  ASSERT_TRUE(StartWatched(process, spy, exe, AutoSwitch(target)));
  ExpectOnlyErrorBox(process, spy, exe,
                     "Error writing to " + target + "\\big.bin.  Possible cause: disk full.");

  // The part written stays after the program has ended.
  EXPECT_EQ(ReadAll(target + "\\small.txt"), "small\n");
  const std::string part = ReadAll(target + "\\big.bin");
  const std::string whole = ReadAll(Fixture("disk_full.bin"));
  EXPECT_GT(part.size(), 0u);
  EXPECT_LT(part.size(), whole.size());
  EXPECT_TRUE(whole.compare(0, part.size(), part) == 0) << "the part written is not the file's beginning";
  std::filesystem::remove_all(target, ignored);
}
