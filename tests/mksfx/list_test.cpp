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

// What --dump prints of a disk of a spanned set that holds no program: where
// it lies in the set, and which records begin on it. Each offset given is
// that of such a record in the disk's file; counts the records.
void ExpectDiskDumped(const std::string& dump, const Bytes& disk, const std::string& head, std::size_t& locals,
                      std::size_t& centrals) {
  ASSERT_EQ(dump.rfind(head, 0), 0u) << dump;
  std::smatch m;
  const std::string rest = dump.substr(head.size());
  std::regex lines("size: ([0-9]+) \\(0x[0-9a-f]{8}\\)\n"
                   "local headers: (\\(none\\)|([0-9]+), the first at ([0-9]+) \\(0x[0-9a-f]{8}\\))\n"
                   "central headers: (\\(none\\)|([0-9]+), the first at ([0-9]+) \\(0x[0-9a-f]{8}\\))\n"
                   "end record: (on disk 3|([0-9]+) \\(0x[0-9a-f]{8}\\))\n");
  ASSERT_TRUE(std::regex_match(rest, m, lines)) << dump;
  EXPECT_EQ(std::stoul(m[1]), disk.size());
  auto signatureAt = [&](const std::string& at, const char* sig) {
    std::size_t offset = std::stoul(at);
    return offset + 4 <= disk.size() && std::equal(sig, sig + 4, disk.begin() + static_cast<std::ptrdiff_t>(offset));
  };
  if (m[3].matched) {
    locals += std::stoul(m[3]);
    EXPECT_TRUE(signatureAt(m[4], "PK\x03\x04")) << dump;
  }
  if (m[6].matched) {
    centrals += std::stoul(m[6]);
    EXPECT_TRUE(signatureAt(m[7], "PK\x01\x02")) << dump;
  }
  if (m[9].matched) {
    EXPECT_EQ(std::stoul(m[9]), disk.size() - 22);  // the end record, no comment
  }
}

// A spanned set listed, tested and dumped from any of its disks, found
// beside each other in the folders mksfx --span writes: here the central
// directory begins on disk 2 and ends on disk 3, the last. --test tests the
// whole set; --dump shows the program's block from the program, and where
// a disk lies in the set from any other.
TEST_F(ListTest, ListsTestsAndDumpsASpannedSetFromAnyOfItsDisks) {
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
    std::size_t locals = 0, centrals = 0;
    for (const std::string& disk : disks) {
      SCOPED_TRACE(disk);
      RunResult r = RunMksfx({"--list", disk}, dir.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      std::string n(1, disk[4]);
      std::string setLine = "set: disk " + n + " of 3, the central directory on disks 2 to 3\n";
      std::string head = "Archive:  " + disk + "\n" + (disk == "disk1/out.EXE" ? programLines : "") + setLine;
      EXPECT_EQ(r.out, head + entries);
      r = RunMksfx({"--test", disk}, dir.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "No errors detected in " + disk + " (61 entries tested)\n");
      EXPECT_EQ(r.err, "");
      r = RunMksfx({"--dump", disk}, dir.path());
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.err, "");
      if (disk == "disk1/out.EXE") {
        EXPECT_EQ(r.out.rfind("parameter block: ", 0), 0u) << r.out;
        EXPECT_NE(r.out.find(zipNames ? " SFX_SPANNED\n" : " SFX_SPANNED SFX_SPANNED_EXE\n"), std::string::npos) << r.out;
      } else {
        ExpectDiskDumped(r.out, ReadBytes(dir / disk), setLine + "program: disk1/out.EXE\n", locals, centrals);
      }
    }
    // Every record begins on one disk; on disk 1 of the set kept in ".EXE"
    // files, the program's dump tells where the archive begins instead.
    EXPECT_EQ(centrals, 61u);
    EXPECT_EQ(locals, zipNames ? 61u : 60u);
    // A disk of the set changed: --test finds it from any other disk.
    Bytes second = ReadBytes(dir / ("disk2/out" + ext));
    Bytes changed = second;
    changed[100] ^= 0x55;
    WriteBytes(dir / ("disk2/out" + ext), changed);
    RunResult r = RunMksfx({"--test", "disk3/out" + ext}, dir.path());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("mksfx: disk3/out" + ext + ": entry \"big.bin\": its data is damaged: ", 0), 0u) << r.err;
    WriteBytes(dir / ("disk2/out" + ext), second);
    // A disk that the listing, the test or the dump needs is not there, or
    // the disk given is alone: the message says which disk, and where the
    // set must lie. An empty message: the option does its work.
    struct Missing {
      std::string away, listed, list, test, dump;
    };
    const std::string where = " where the set's disks lie beside it in folders disk1, disk2, ..., as mksfx --span "
                              "writes them\n";
    const std::string directoryAway =
        "the central directory of its spanned set begins on disk 2, and disk2/out" + ext + " is not there\n";
    const std::string lastAway =
        "disk 1 of a spanned set, whose central directory is on its last disk; disk3/out" + ext +
        ", where disk 3 would be, is not there\n";
    const Missing missing[] = {
        {"disk2", "disk3/out" + ext, directoryAway, directoryAway, directoryAway},
        {"disk3", "disk1/out.EXE", lastAway, lastAway, ""},
        {"disk3", "disk2/out" + ext,
         "disk 2 of a spanned set, whose central directory is on its last disk; disk3/out" + ext +
             ", where disk 3 would be, is not there\n",
         "disk 2 of a spanned set, whose central directory is on its last disk; disk3/out" + ext +
             ", where disk 3 would be, is not there\n",
         "disk 2 of a spanned set, whose central directory is on its last disk; disk3/out" + ext +
             ", where disk 3 would be, is not there\n"},
        {"disk1", "disk3/out" + ext, "", "disk 1 of its spanned set, disk1/out" + ext + ", is not there\n", ""},
        {"", "disk1/out.EXE",
         "the first disk of a spanned set, whose central directory is on its last disk: list that one, or this one" +
             where,
         "a file of a spanned set: test it" + where, ""},
        {"", "disk3/out" + ext,
         "the last disk of a spanned set, whose central directory begins on disk 2: list it" + where,
         "not a self-extractor (no parameter block in it)\n", "no parameter block (its marker is not there)\n"},
    };
    for (const Missing& m : missing) {
      std::string listed = m.listed;
      if (m.away.empty()) {  // copied out of its folder
        listed = "alone." + m.listed.substr(m.listed.size() - 3);
        fs::copy_file(dir / m.listed, dir / listed);
      } else {
        fs::rename(dir / m.away, dir / "away");
      }
      for (const auto& [option, message] : {std::pair{"--list", m.list}, {"--test", m.test}, {"--dump", m.dump}}) {
        SCOPED_TRACE(std::string(option) + " " + listed + " without " + m.away);
        RunResult r = RunMksfx({option, listed}, dir.path());
        if (message.empty()) {
          EXPECT_EQ(r.exitCode, 0) << r.err;
          EXPECT_EQ(r.err, "");
          continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "mksfx: " + listed + ": " + message);
      }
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
