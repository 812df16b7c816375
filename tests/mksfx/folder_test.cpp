// A folder's tree made into a self-extractor: unzip gives back the same tree;
// entries come in name order, the same bytes on every run. What each level
// makes of the files: compression_test.cpp.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>

#include "sfx_test.h"
#include "tree_fixture.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

// The entries a folder's tree must give: its files and its empty folders.
std::vector<std::string> ExpectedEntries(const std::string& root) {
  // TreePaths marks folders with a trailing '/'. Only empty folders are kept, because a folder
  // with files comes back through its files' paths. The order is the one TreePaths gives.
  std::vector<std::string> entries;
  for (const std::string& p : TreePaths(root))
    if (p.back() != '/' || fs::is_empty(root + "/" + p)) entries.push_back(p);
  return entries;
}

// What packing saved, in whole percent rounded to the nearest, as zip shows it.
std::uint32_t SavedPercent(std::uint32_t size, std::uint32_t packed) {
  // Rounds 100 * (size - packed) / size half up in integer arithmetic. For size 3000 and packed
  // 18: (2982 * 200 + 3000) / 6000 = 599400 / 6000 = 99. size must be nonzero, packed must not
  // exceed size, and (size - packed) * 200 must fit in 32 bits.
  return ((size - packed) * 200 + size) / (2 * size);
}

class FolderTest : public SfxTest {
 protected:
  // Runs before each test. The tests that need another tree remove this one first.
  void SetUp() override { WriteSampleTree(dir / "tree"); }

  // Options go after the output name. The build must succeed and print nothing on either stream.
  Bytes BuildTree(const std::vector<std::string>& options, const std::string& output = "out.exe") {
    std::vector<std::string> args = {"--stub", "stub.exe", "tree", "-o", output};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunMksfx(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    return ReadBytes(dir / output);
  }

  // Each entry's record and the source file's bytes.
  void ForEachFile(const Bytes& out, const std::function<void(const CentralRecord&, const LocalRecord&, const Bytes&)>& check) {
    // Folder entries, which end in '/', are skipped. Each file's source is read through its shown
    // name.
    for (const CentralRecord& r : ReadCentral(out).records)
      if (r.name.back() != '/') check(r, ReadLocal(out, r.localOffset), ReadBytes(dir / "tree/" + ShownName(r)));
  }
};

TEST_F(FolderTest, UnzipGivesBackTheSameTreeWithItsTimes) {
  BuildTree({});
  // unzip -t reports "extra bytes" when the archive's offsets do not account for the stub in front
  // of it, so their absence checks the offsets.
  RunResult test = Shell("unzip -t out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_EQ(test.out.find("extra bytes"), std::string::npos) << test.out;
  // LC_ALL=C.UTF-8 lets unzip write the UTF-8 names as they are.
  RunResult unzip = Shell("LC_ALL=C.UTF-8 unzip -q out.exe -d x", dir.path());
  ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
  EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", true), "");
  // Checks that the sample tree is large enough, over 300 entries, for the comparison to mean
  // something.
  EXPECT_GT(ExpectedEntries(dir / "tree").size(), 300u);
}

TEST_F(FolderTest, HoldsTheFilesAndEmptyFoldersInNameOrder) {
  Bytes out = BuildTree({});
  std::vector<std::string> names;
  for (const CentralRecord& r : ReadCentral(out).records) names.push_back(ShownName(r));
  EXPECT_EQ(names, ExpectedEntries(dir / "tree"));
  Params p = ReadParams(out);
  // Walks the local records from archiveOffset as the stub would. The walk must meet one record
  // per central entry and end exactly at the end-of-central-directory offset.
  StubWalk walk = WalkAsStub(out, p.archiveOffset);
  EXPECT_TRUE(walk.ok) << walk.problem;
  EXPECT_EQ(walk.locals.size(), names.size());
  EXPECT_EQ(walk.endAt, p.eocdOffset);
  EXPECT_EQ(p.flags, 0x800u);
  std::uint64_t total = 0;
  // totalSize counts file bytes only; folder entries add nothing.
  for (const std::string& n : names)
    if (n.back() != '/') total += fs::file_size(dir / "tree/" + n);
  EXPECT_EQ(p.totalSize, total);
}

// One thread, three threads and the default must give byte-identical output.
TEST_F(FolderTest, SameBytesOnEveryRunWhateverTheThreads) {
  Bytes one = BuildTree({"--threads", "1"}, "one.exe");
  Bytes three = BuildTree({"--threads", "3"}, "three.exe");
  Bytes standard = BuildTree({}, "standard.exe");
  EXPECT_TRUE(one == three);
  EXPECT_TRUE(one == standard);
}

TEST_F(FolderTest, LevelZeroStoresEveryFile) {
  Bytes out = BuildTree({"-0"});
  ForEachFile(out, [&](const CentralRecord& r, const LocalRecord& l, const Bytes& source) {
    EXPECT_EQ(r.method, 0) << r.name;
    // Stored data must be the source bytes, unchanged, between dataAt and dataAt + compressedSize.
    EXPECT_TRUE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(l.dataAt),
                      out.begin() + static_cast<std::ptrdiff_t>(l.dataAt + l.compressedSize)) == source);
  });
}

// Local DOS date and time of a moment, as the test reckons it.
std::pair<std::uint16_t, std::uint16_t> DosOf(std::int64_t seconds) {
  // DOS date packs year - 1980 into bits 9 to 15, month into 5 to 8 and day into 0 to 4. DOS time
  // packs hour into 11 to 15, minute into 5 to 10 and seconds / 2 into 0 to 4. Odd seconds
  // therefore truncate here.
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm f{};
  localtime_r(&t, &f);
  return {static_cast<std::uint16_t>((f.tm_year - 80) << 9 | (f.tm_mon + 1) << 5 | f.tm_mday),
          static_cast<std::uint16_t>(f.tm_hour << 11 | f.tm_min << 5 | f.tm_sec / 2)};
}

TEST_F(FolderTest, TimesAreLocalDosTimesHeldWithinTheirRange) {
  fs::remove_all(dir / "tree");
  WriteFileAt(dir / "tree/odd.txt", {'o'}, 1600000001);
  WriteFileAt(dir / "tree/even.txt", {'e'}, 1600000002);
  WriteFileAt(dir / "tree/before 1980.txt", {'b'}, 100000000);
  WriteFileAt(dir / "tree/after 2107.txt", {'a'}, 4500000000LL);
  // odd.txt is expected at 1600000002: its local second 41 shows up as 42, one second later, not
  // 20 two-second units. Times before 1980 clamp to 0x0021, which is 0 << 9 | 1 << 5 | 1,
  // 1980-01-01 00:00:00. Times after 2107 clamp to 0xFF9F, which is 127 << 9 | 12 << 5 | 31, with
  // 0xBF7D as 23:59:58.
  std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> expected = {
      {"odd.txt", DosOf(1600000002)},
      {"even.txt", DosOf(1600000002)},
      {"before 1980.txt", {0x0021, 0x0000}},
      {"after 2107.txt", {0xFF9F, 0xBF7D}},
  };
  for (const CentralRecord& r : ReadCentral(BuildTree({})).records) {
    EXPECT_EQ(r.date, expected.at(r.name).first) << r.name;
    EXPECT_EQ(r.time, expected.at(r.name).second) << r.name;
  }
}

// SOURCE_DATE_EPOCH: no time written is later, so that a tree made anew (a
// build's output, a fresh checkout) gives the same bytes; earlier times stay.
TEST_F(FolderTest, SourceDateEpochIsTheLatestTimeWritten) {
  const std::int64_t epoch = 1600000000;
  fs::remove_all(dir / "tree");
  WriteFileAt(dir / "tree/old.txt", {'o'}, 1500000000);
  WriteFileAt(dir / "tree/new.txt", {'n'}, 1700000000);
  fs::create_directories(dir / "tree/empty");
  auto build = [&](const std::string& epochSetting, const std::string& output) {
    RunResult r = RunMksfxWith({epochSetting}, {"--stub", "stub.exe", "tree", "-o", output}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadBytes(dir / output);
  };
  const std::string setting = "SOURCE_DATE_EPOCH=" + std::to_string(epoch);
  Bytes first = build(setting, "first.exe");
  std::map<std::string, std::pair<std::uint16_t, std::uint16_t>> expected = {
      {"old.txt", DosOf(1500000000)}, {"new.txt", DosOf(epoch)}, {"empty/", DosOf(epoch)}};
  for (const CentralRecord& r : ReadCentral(first).records) {
    EXPECT_EQ(r.date, expected.at(r.name).first) << r.name;
    EXPECT_EQ(r.time, expected.at(r.name).second) << r.name;
  }

  // Moving new.txt still later must not change a single byte while the same epoch is set.
  WriteFileAt(dir / "tree/new.txt", {'n'}, 1800000000);
  EXPECT_TRUE(build(setting, "again.exe") == first);
  // Given only as a bare name, the setting no longer caps times, so new.txt shows its own date.
  for (const CentralRecord& r : ReadCentral(build("SOURCE_DATE_EPOCH", "unset.exe")).records) {
    if (r.name == "new.txt") {
      EXPECT_EQ(r.date, DosOf(1800000000).first);
    }
  }
}

TEST_F(FolderTest, FollowsSymbolicLinksToFilesAndFolders) {
  fs::remove_all(dir / "tree");
  fs::create_directories(dir / "tree");
  fs::create_directories(dir / "elsewhere/inner");
  WriteText(dir / "elsewhere/inner/deep.txt", "deep\n");
  fs::create_symlink("../a.txt", dir / "tree/link to a.txt");
  fs::create_symlink("../elsewhere", dir / "tree/linked folder");
  BuildTree({});
  std::vector<std::string> names;
  for (const CentralRecord& r : ReadCentral(ReadBytes(dir / "out.exe")).records) names.push_back(r.name);
  // a.txt lies outside the tree, yet the link's entry holds its contents. The linked folder is
  // walked as if it were in the tree, and only its file is listed because inner is not empty.
  EXPECT_EQ(names, (std::vector<std::string>{"link to a.txt", "linked folder/inner/deep.txt"}));
  EXPECT_EQ(Shell("unzip -p out.exe 'link to a.txt'", dir.path()).out, ReadText(dir / "a.txt"));
}

// --no-follow: each link left out with a warning, a link in a loop too; the
// rest packed.
TEST_F(FolderTest, NoFollowLeavesLinksOutWithAWarning) {
  fs::remove_all(dir / "tree");
  fs::create_directories(dir / "tree/real");
  fs::create_directories(dir / "elsewhere");
  WriteText(dir / "tree/real/kept.txt", "kept\n");
  fs::create_symlink("../a.txt", dir / "tree/link to a.txt");
  fs::create_symlink("../elsewhere", dir / "tree/real/linked folder");
  fs::create_symlink("loop", dir / "tree/loop");
  RunResult r = RunMksfx({"--stub", "stub.exe", "tree", "-o", "out.exe", "--no-follow"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The warnings come in name order. The looping link is only left out, where following would
  // refuse it.
  EXPECT_EQ(r.err,
            "mksfx: warning: tree: entry \"link to a.txt\": a symbolic link, left out (--no-follow)\n"
            "mksfx: warning: tree: entry \"loop\": a symbolic link, left out (--no-follow)\n"
            "mksfx: warning: tree: entry \"real/linked folder\": a symbolic link, left out (--no-follow)\n");
  std::vector<std::string> names;
  for (const CentralRecord& c : ReadCentral(ReadBytes(dir / "out.exe")).records) names.push_back(c.name);
  // real/ has no entry of its own because kept.txt keeps it from being empty.
  EXPECT_EQ(names, std::vector<std::string>{"real/kept.txt"});
}

TEST_F(FolderTest, VerboseListsEachEntryAsItGoes) {
  fs::remove_all(dir / "tree");
  WriteFileAt(dir / "tree/b.txt", Bytes(3000, 'b'), 1600000000);
  WriteFileAt(dir / "tree/a/noise.bin", ReadBytes(dir / "b.bin"), 1600000000);
  WriteFileAt(dir / "tree/a/empty.txt", {}, 1600000000);
  fs::create_directories(dir / "tree/c/");
  RunResult r = RunMksfx({"--stub", "stub.exe", "tree", "-o", "out.exe", "-v"}, dir.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Entries are in name order, so records[2] is b.txt, after a/empty.txt and a/noise.bin.
  std::uint32_t saved = SavedPercent(3000, ReadCentral(ReadBytes(dir / "out.exe")).records[2].compressedSize);
  EXPECT_EQ(r.out,
            "  adding: a/empty.txt (stored 0%)\n"
            "  adding: a/noise.bin (stored 0%)\n"
            "  adding: b.txt (deflated " + std::to_string(saved) + "%)\n"
            "  adding: c/ (stored 0%)\n");
  EXPECT_EQ(saved, 99u);  // 3000 equal bytes pack into a handful: 99.4% saved
  EXPECT_EQ(r.err, "");
}

TEST_F(SfxTest, VerboseListsTheEntriesOfAnArchiveToo) {
  // Copied entries keep the archive's own order, b.bin before a.txt, not name order, so records[1]
  // is a.txt.
  Make("zip -q -X in.zip b.bin a.txt");
  RunResult r = Build({"-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  CentralView v = ReadCentral(ReadBytes(dir / "in.zip"));
  std::uint32_t packed = v.records[1].compressedSize;
  EXPECT_EQ(r.out,
            "  copying: b.bin (stored 0%)\n"
            "  copying: a.txt (deflated " + std::to_string(SavedPercent(SAMPLE_A_SIZE, packed)) + "%)\n");
}

}  // namespace
