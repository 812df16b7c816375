// The same stub, input and options give the same self-extractor byte for byte,
// wherever and whenever mksfx runs: in another working folder, with the tree
// in another place, with other thread counts, in another time zone when the
// input is an archive (a folder's times are local times, as ZIP keeps them).
// SOURCE_DATE_EPOCH must be a number; encryption alone differs on every run.
#include "sfx_test.h"
#include "tree_fixture.h"
#include "zip_view.h"

namespace {

class ReproducibleTest : public SfxTest {
 protected:
  // Builds in the working folder cwd (relative to the test's folder).
  Bytes BuildIn(const std::string& cwd, const std::vector<std::string>& env, const std::vector<std::string>& args) {
    RunResult r = RunMksfxWith(env, args, dir / cwd);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return ReadBytes(dir / cwd + "/" + args[args.size() - 1]);
  }
};

TEST_F(ReproducibleTest, AFolderGivesTheSameBytesFromAnyPlaceWorkingFolderAndThreads) {
  WriteSampleTree(dir / "tree");
  Make("mkdir -p far/away && cp -a tree far/away/tree");
  Bytes here = BuildIn(".", {"SOURCE_DATE_EPOCH"}, {"--stub", "stub.exe", "--threads", "1", "tree", "-o", "here.exe"});
  Bytes there = BuildIn("far", {"SOURCE_DATE_EPOCH"},
                        {"--stub", dir / "stub.exe", "--threads", "16", dir / "far/away/tree", "-o", "there.exe"});
  EXPECT_TRUE(here == there);
}

TEST_F(ReproducibleTest, AnArchiveGivesTheSameBytesInEveryTimeZone) {
  Make("zip -q -r -X in.zip a.txt b.bin sub");
  const std::vector<std::string> args = {"--stub", "../stub.exe", "../in.zip", "-o", "out.exe"};
  Make("mkdir utc kiritimati st_johns");
  Bytes utc = BuildIn("utc", {"TZ=UTC"}, args);
  EXPECT_TRUE(BuildIn("kiritimati", {"TZ=Pacific/Kiritimati"}, args) == utc);
  EXPECT_TRUE(BuildIn("st_johns", {"TZ=America/St_Johns"}, args) == utc);
}

TEST_F(ReproducibleTest, SourceDateEpochThatIsNoNumberIsRefused) {
  WriteSampleTree(dir / "tree");
  for (const char* value : {"yesterday", "-1", "1.5", "1600000000 ", "0x5F5E1000", "1234567890123"}) {
    RunResult r = RunMksfxWith({std::string("SOURCE_DATE_EPOCH=") + value}, {"--stub", "stub.exe", "tree", "-o", "out.exe"},
                               dir.path());
    EXPECT_EQ(r.exitCode, 1) << value;
    EXPECT_EQ(r.err, std::string("mksfx: SOURCE_DATE_EPOCH is \"") + value +
                         "\", not a whole number of seconds since 1970\n");
    EXPECT_FALSE(FileExists(dir / "out.exe")) << value;
  }
  // Empty counts as not set.
  EXPECT_EQ(RunMksfxWith({"SOURCE_DATE_EPOCH="}, {"--stub", "stub.exe", "tree", "-o", "out.exe"}, dir.path()).exitCode, 0);
}

// Each encrypted entry starts with 12 random bytes, so that two encryptions
// under one password never share a keystream: its data differs on every run,
// and nothing else does.
TEST_F(ReproducibleTest, EncryptedEntriesDifferInTheirDataAlone) {
  WriteText(dir / "pw.txt", "secret\n");
  const std::vector<std::string> options = {"--encrypt", "--password-file", "pw.txt"};
  Make("zip -q -r -X in.zip a.txt b.bin sub");
  ASSERT_EQ(Build(options).exitCode, 0);
  Bytes first = ReadBytes(dir / "out.exe");
  ASSERT_EQ(Build(options).exitCode, 0);
  Bytes second = ReadBytes(dir / "out.exe");
  ASSERT_EQ(first.size(), second.size());
  std::vector<bool> inData(first.size(), false);
  for (const CentralRecord& c : ReadCentral(first).records) {
    LocalRecord l = ReadLocal(first, c.localOffset);
    if (l.compressedSize == 0) continue;
    bool differs = false;
    for (std::size_t at = l.dataAt; at < l.dataAt + l.compressedSize; ++at) {
      inData[at] = true;
      differs = differs || first[at] != second[at];
    }
    EXPECT_TRUE(differs) << c.name;
  }
  for (std::size_t at = 0; at < first.size(); ++at) {
    if (!inData[at]) {
      ASSERT_EQ(first[at], second[at]) << "at " << at;
    }
  }
}

}  // namespace
