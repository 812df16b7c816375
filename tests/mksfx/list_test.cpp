// --list: the entries of a self-extractor as unzip -l shows them, whatever
// made it; and the progress bar, which only a terminal sees.
#include <algorithm>
#include <filesystem>
#include <regex>

#include "sfx_test.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

class ListTest : public SfxTest {
 protected:
  // --list and unzip -l of the same file, both expected to succeed.
  void ExpectListedAsUnzipDoes(const std::string& file) {
    RunResult mine = RunMksfx({"--list", file}, dir.path());
    RunResult unzip = Shell("LC_ALL=C.UTF-8 unzip -l " + Quote(file), dir.path());
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
    EXPECT_EQ(mine.exitCode, 0) << mine.err;
    EXPECT_EQ(mine.err, "");
    EXPECT_EQ(mine.out, unzip.out);
  }
};

TEST_F(ListTest, ListsAFolderBuiltSelfExtractorAsUnzipDoes) {
  WriteSampleTree(dir / "tree");
  ASSERT_EQ(Build({}, "tree").exitCode, 0);
  ExpectListedAsUnzipDoes("out.exe");
}

TEST_F(ListTest, ListsAnArchiveBuiltSelfExtractorWithItsComment) {
  Make("zip -q -X -r in.zip a.txt b.bin sub && echo 'made for the test' | zip -q -z in.zip");
  ASSERT_EQ(Build({}).exitCode, 0);
  ExpectListedAsUnzipDoes("out.exe");
  EXPECT_EQ(RunMksfx({"--list", "out.exe"}, dir.path()).out.rfind("Archive:  out.exe\nmade for the test\n  Length", 0),
            0u);
}

TEST_F(ListTest, SaysFileForOneEntry) {
  Make("zip -q -X in.zip a.txt");
  ASSERT_EQ(Build({}).exitCode, 0);
  ExpectListedAsUnzipDoes("out.exe");
  EXPECT_EQ(RunMksfx({"--list", "out.exe"}, dir.path()).out,
            "Archive:  out.exe\n"
            "  Length      Date    Time    Name\n"
            "---------  ---------- -----   ----\n" +
                Shell("unzip -l out.exe | sed -n 4p", dir.path()).out +
                "---------                     -------\n"
                "     1800                     1 file\n");
}

// mksfx stores no such name now; one made by hand stands for a
// self-extractor of an older mksfx. A flagged name is UTF-8 whatever
// --codepage says.
TEST_F(ListTest, ReadsUnflaggedNamesInTheCodePageGivenAndFlaggedOnesInUtf8) {
  Make("printf 'x' > cafX.txt && printf 'y' > 'caf\xc3\xa9.txt' && zip -q -X in.zip cafX.txt 'caf\xc3\xa9.txt'");
  ASSERT_EQ(Build({}).exitCode, 0);
  Bytes out = ReadBytes(dir / "out.exe");
  const std::string ascii = "cafX.txt";
  int patched = 0;
  for (auto at = out.begin(); (at = std::search(at, out.end(), ascii.begin(), ascii.end())) != out.end(); ++patched)
    at[3] = 0xE9;
  ASSERT_EQ(patched, 2);  // the local and the central header
  WriteBytes(dir / "out.exe", out);
  RunResult in1252 = RunMksfx({"--list", "out.exe"}, dir.path());
  RunResult in437 = RunMksfx({"--list", "out.exe", "--codepage", "437"}, dir.path());
  EXPECT_NE(in1252.out.find("   caf\xc3\xa9.txt\n        1  "), std::string::npos) << in1252.out;
  // 0xE9 is theta in code page 437.
  EXPECT_NE(in437.out.find("   caf\xce\x98.txt\n        1  "), std::string::npos) << in437.out;
  EXPECT_NE(in437.out.find("   caf\xc3\xa9.txt\n------"), std::string::npos) << in437.out;
}

// A spanned set listed from any of its disks, found beside each other in
// the folders mksfx --span writes: here the central directory begins on
// disk 2 and ends on disk 3, the last.
TEST_F(ListTest, ListsASpannedSetFromAnyOfItsDisks) {
  fs::create_directories(dir / "many");
  for (int i = 1; i <= 60; ++i)
    WriteText(dir / ("many/file_with_a_long_name_" + std::to_string(i) + ".txt"), std::to_string(i) + "\n");
  WriteBytes(dir / "many/big.bin", NoiseContent(7, 50000));
  ASSERT_EQ(Build({}, "many").exitCode, 0);
  RunResult whole = RunMksfx({"--list", "out.exe"}, dir.path());
  std::size_t lines = whole.out.find('\n') + 1, table = whole.out.find("  Length");
  std::string programLines = whole.out.substr(lines, table - lines), entries = whole.out.substr(table);
  for (bool zipNames : {false, true}) {
    SCOPED_TRACE(zipNames ? "--span-zip" : "--span");
    std::string ext = zipNames ? ".ZIP" : ".EXE";
    std::vector<std::string> options = {"--span", "28500"};
    if (zipNames) options.push_back("--span-zip");
    RunResult built = Build(options, "many");
    ASSERT_EQ(built.exitCode, 0) << built.err;
    ASSERT_TRUE(FileExists(dir / ("disk3/out" + ext)) && !FileExists(dir / ("disk4/out" + ext))) << built.out;
    std::vector<std::string> disks = {"disk1/out.EXE", "disk1/out" + ext, "disk2/out" + ext, "disk3/out" + ext};
    for (const std::string& disk : disks) {
      RunResult r = RunMksfx({"--list", disk}, dir.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::string n(1, disk[4]);
      std::string head = "Archive:  " + disk + "\n" +
                         (disk == "disk1/out.EXE" ? programLines : "") + "set: disk " + n +
                         " of 3, the central directory on disks 2 to 3\n";
      EXPECT_EQ(r.out, head + entries);
    }
    // A disk that the directory needs is not there, or the disk listed is
    // alone: the message says which disk holds the directory.
    struct Missing {
      std::string away, listed, message;
    };
    const std::string where = " where the set's disks lie beside it in folders disk1, disk2, ..., as mksfx --span "
                              "writes them\n";
    const Missing missing[] = {
        {"disk2", "disk3/out" + ext,
         "the central directory of its spanned set begins on disk 2, and disk2/out" + ext + " is not there\n"},
        {"disk3", "disk1/out.EXE",
         "disk 1 of a spanned set, whose central directory is on its last disk; disk3/out" + ext +
             ", where disk 3 would be, is not there\n"},
        {"", "disk1/out.EXE",
         "the first disk of a spanned set, whose central directory is on its last disk: list that one, or this one" +
             where},
        {"", "disk3/out" + ext, "the last disk of a spanned set, whose central directory begins on disk 2: list it" + where},
    };
    for (const Missing& m : missing) {
      std::string listed = m.listed;
      if (m.away.empty()) {  // copied out of its folder
        listed = "alone." + m.listed.substr(m.listed.size() - 3);
        fs::copy_file(dir / m.listed, dir / listed);
      } else {
        fs::rename(dir / m.away, dir / "away");
      }
      RunResult r = RunMksfx({"--list", listed}, dir.path());
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "mksfx: " + listed + ": " + m.message);
      if (m.away.empty())
        fs::remove(dir / listed);
      else
        fs::rename(dir / "away", dir / m.away);
    }
    for (const char* d : {"disk1", "disk2", "disk3"}) fs::remove_all(dir / d);
  }
}

TEST_F(ListTest, AFileWithoutAnArchiveIsRefused) {
  RunResult r = RunMksfx({"--list", "a.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mksfx: a.txt: no ZIP archive in it (no end of central directory record)\n");
}

// mksfx run on a terminal of its own; the transcript is what it showed.
RunResult OnTerminal(const std::string& dir, const std::string& args) {
  RunResult r = Shell(Quote(PYTHON_PROGRAM) + " " + Quote(ON_TERMINAL_SCRIPT) + " transcript -- " +
                          Quote(MksfxPath()) + " " + args,
                      dir);
  r.out = ReadText(dir + "/transcript");
  return r;
}

// Enough work to take well over the moment after which the bar shows: the
// default level on text of short words, three files of 8 MB; with --best,
// one of 3 MB.
void WriteSlowTree(const std::string& root, int files = 3, std::size_t fileSize = 8000000) {
  enum { WORDS = 500 };
  std::uint32_t seed = 1;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  std::vector<std::string> words(WORDS);
  for (std::string& w : words)
    for (std::uint32_t n = 2 + next() % 6; n > 0; --n) w += static_cast<char>('a' + next() % 10);
  fs::create_directories(root);
  for (int f = 0; f < files; ++f) {
    std::string text;
    while (text.size() < fileSize) text += words[next() % WORDS] + " ";
    text.resize(fileSize);
    WriteText(root + "/slow " + std::to_string(f) + ".txt", text);
  }
}

TEST_F(SfxTest, AProgressBarShowsOnATerminalAndIsClearedAtTheEnd) {
  WriteSlowTree(dir / "tree");
  RunResult r = OnTerminal(dir.path(), "--stub stub.exe tree -o out.exe --threads 1");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::regex bar("\r *[0-9]+% \\[[#.]{20}\\] [0-3]/3 files  [0-9]+\\.[0-9]/24\\.0 MB  [0-9]+\\.[0-9] MB/s\x1b\\[K");
  EXPECT_TRUE(std::regex_search(r.out, bar)) << r.out;
  EXPECT_EQ(r.out.substr(r.out.size() - 4), "\r\x1b[K");
  EXPECT_TRUE(FileExists(dir / "out.exe"));
}

TEST_F(SfxTest, WithBestTheBarMovesWithinALargeFile) {
  WriteSlowTree(dir / "tree", 1, 3000000);
  RunResult r = OnTerminal(dir.path(), "--stub stub.exe tree -o out.exe --best --threads 1");
  ASSERT_EQ(r.exitCode, 0) << r.out;
  std::regex partWay("\r *[0-9]+% \\[[#.]{20}\\] 0/1 files  [12]\\.0/3\\.0 MB ");
  EXPECT_TRUE(std::regex_search(r.out, partWay)) << r.out;
}

TEST_F(SfxTest, MinusQKeepsATerminalFreeOfTheBar) {
  WriteSlowTree(dir / "tree");
  RunResult r = OnTerminal(dir.path(), "--stub stub.exe tree -o out.exe --threads 1 -q");
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "");
}

}  // namespace
