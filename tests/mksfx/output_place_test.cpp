// Where the self-extractor goes: never over an input, never packed into
// itself, through a symbolic link or into a pipe without replacing either, a
// spanned set whole or not at all, and no temporary file left behind, not
// even when the run is interrupted.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "sfx_test.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

class OutputPlaceTest : public SfxTest {
 protected:
  void SetUp() override {
    Make("zip -q -X in.zip a.txt");
    fs::create_directories(dir / "tree");
    WriteText(dir / "tree/ok.txt", "fine\n");
  }
  // The names in the self-extractor's central directory.
  std::vector<std::string> Entries(const std::string& file) {
    std::vector<std::string> names;
    for (const CentralRecord& r : ReadCentral(ReadBytes(dir / file)).records) names.push_back(r.name);
    return names;
  }
};

struct PlaceRefusal {
  const char* name;
  const char* make;  // shell command run first in the test folder
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const PlaceRefusal& c, std::ostream* os) { *os << c.name; }

const PlaceRefusal PLACE_REFUSALS[] = {
    {"TheInputArchive", "true", {"in.zip", "-o", "in.zip"},
     "mksfx: -o in.zip is the input archive; write the self-extractor elsewhere\n"},
    {"TheInputArchiveByALink", "ln -s in.zip link.zip", {"in.zip", "-o", "link.zip"},
     "mksfx: -o link.zip is the input archive; write the self-extractor elsewhere\n"},
    {"TheStub", "true", {"in.zip", "-o", "stub.exe"},
     "mksfx: -o stub.exe is the stub; write the self-extractor elsewhere\n"},
    {"AFileOfTheInputFolder", "true", {"tree", "-o", "tree/ok.txt"},
     "mksfx: -o tree/ok.txt is a file of the input folder tree, which would be packed and then overwritten; write "
     "the self-extractor elsewhere\n"},
    {"AFolder", "mkdir out", {"in.zip", "-o", "out"},
     "mksfx: cannot write out: it is a folder; mksfx writes a file, a named pipe or a character device\n"},
    {"ALinkToNothing", "ln -s nothere.exe out.exe", {"in.zip", "-o", "out.exe"},
     "mksfx: cannot write out.exe: a symbolic link to nothing (or to a loop)\n"},
    {"ALinkToItself", "ln -s loop.exe loop.exe", {"in.zip", "-o", "loop.exe"},
     "mksfx: cannot write loop.exe: a symbolic link to nothing (or to a loop)\n"},
};

std::string PlaceRefusalName(const ::testing::TestParamInfo<PlaceRefusal>& info) { return info.param.name; }

class PlaceRefusalTest : public OutputPlaceTest, public ::testing::WithParamInterface<PlaceRefusal> {};

TEST_P(PlaceRefusalTest, RefusesAndChangesNothing) {
  Make(GetParam().make);
  std::vector<std::string> before = dir.Files();
  Bytes zip = ReadBytes(dir / "in.zip"), stub = ReadBytes(dir / "stub.exe");
  std::vector<std::string> args = {"--stub", "stub.exe"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  RunResult r = RunMksfx(args, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_EQ(dir.Files(), before);
  EXPECT_TRUE(ReadBytes(dir / "in.zip") == zip);
  EXPECT_TRUE(ReadBytes(dir / "stub.exe") == stub);
  EXPECT_EQ(ReadText(dir / "tree/ok.txt"), "fine\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, PlaceRefusalTest, ::testing::ValuesIn(PLACE_REFUSALS), PlaceRefusalName);

TEST_F(OutputPlaceTest, ALinkIsWrittenThroughAndStaysALink) {
  Make("mkdir real && ln -s real/setup.exe out.exe && echo old > real/setup.exe");
  ASSERT_EQ(Build({}).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "out.exe"));
  EXPECT_EQ(Entries("real/setup.exe"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.txt", "b.bin", "in.zip", "out.exe", "real", "stub.exe", "sub",
                                                   "tree"}));
}

TEST_F(OutputPlaceTest, ANamedPipeIsWrittenToAndStaysAPipe) {
  ASSERT_EQ(Build({}).exitCode, 0);
  Make("mv out.exe file.exe && mkfifo pipe.exe");
  RunResult r = Shell("cat pipe.exe > got.exe & " + Quote(MksfxPath()) + " --stub stub.exe in.zip -o pipe.exe; wait",
                      dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.exe"));
  EXPECT_TRUE(ReadBytes(dir / "got.exe") == ReadBytes(dir / "file.exe"));
}

// Built twice into the folder it packs: the first output, and a temporary
// file left of an interrupted run, are not packed the second time.
TEST_F(OutputPlaceTest, TheOutputIsNeverPackedIntoItself) {
  ASSERT_EQ(Build({}, "tree").exitCode, 0);
  Make("mv out.exe first.exe && touch tree/setup.exe.mksfx-123456");
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunMksfx({"--stub", "stub.exe", "tree", "-o", "tree/setup.exe"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Entries("tree/setup.exe"), std::vector<std::string>{"ok.txt"});
  }
}

TEST_F(OutputPlaceTest, ARebuiltSetRemovesTheDisksOfTheOldOne) {
  WriteBytes(dir / "tree/big.bin", ReadBytes(dir / "b.bin"));
  Make("cat b.bin b.bin b.bin >> tree/big.bin");
  ASSERT_EQ(Build({"--span", "6000", "-0"}, "tree").exitCode, 0);
  ASSERT_TRUE(FileExists(dir / "disk3/out.EXE"));
  Make("mkdir disk3/keep && touch disk2/mine.txt");
  RunResult r = Build({"--span", "30000", "-0"}, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "disk1: volume label \"PKBACK# 001\"\n");
  EXPECT_FALSE(FileExists(dir / "disk2/out.EXE"));
  EXPECT_TRUE(FileExists(dir / "disk2/mine.txt"));  // not the set's: kept, and its folder with it
  EXPECT_FALSE(FileExists(dir / "disk3/out.EXE"));
  EXPECT_TRUE(FileExists(dir / "disk3/keep"));
}

// disk2 cannot be made: disk 1 of the new set is not written either.
TEST_F(OutputPlaceTest, ASetIsWrittenWholeOrNotAtAll) {
  WriteBytes(dir / "tree/big.bin", ReadBytes(dir / "b.bin"));
  WriteText(dir / "disk2", "in the way\n");
  RunResult r = Build({"--span", "6000", "-0"}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(FileExists(dir / "disk1/out.EXE"));
  EXPECT_EQ(Shell("ls -A disk1", dir.path()).out, "");
}

// A signal while the output is being written: no temporary file is left,
// and no output. SIGBUS is what a mapped input cut short by another program
// raises; it is said in words.
struct Interruption {
  int signal;
  const char* err;  // the whole of standard error
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << strsignal(c.signal); }

class InterruptionTest : public OutputPlaceTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptionTest, LeavesNoTemporaryFile) {
  // 96 MB that do not pack: the output takes a while to write.
  Make("head -c 96000000 /dev/urandom > tree/noise.bin");
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    if (!freopen("err.txt", "w", stderr)) _exit(127);
    execl(MKSFX_PATH, MKSFX_PATH, "--stub", "stub.exe", "tree", "-o", "out.exe", "-0", "-q", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool interrupted = false;
  for (auto start = std::chrono::steady_clock::now();
       !interrupted && std::chrono::steady_clock::now() - start < std::chrono::seconds(60);) {
    for (const std::string& name : dir.Files())
      if (name.rfind("out.exe.mksfx-", 0) == 0) interrupted = kill(child, GetParam().signal) == 0;
    if (!interrupted) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(interrupted) << "the temporary file never appeared";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam().signal) << status;
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"a.txt", "b.bin", "err.txt", "in.zip", "stub.exe", "sub", "tree"}));
  EXPECT_EQ(ReadText(dir / "err.txt"), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, InterruptionTest,
    ::testing::Values(Interruption{SIGINT, ""}, Interruption{SIGTERM, ""},
                      Interruption{SIGBUS, "mksfx: an input file was cut short by another program while it was being "
                                           "read\n"}),
    [](const ::testing::TestParamInfo<Interruption>& info) { return std::string(sigabbrev_np(info.param.signal)); });

// What ran out is said in words, and the output there before is kept.
struct Shortage {
  const char* name;
  const char* make;  // shell command run first in the test folder
  const char* run;   // shell command, $MKSFX the builder
  const char* message;
};

void PrintTo(const Shortage& c, std::ostream* os) { *os << c.name; }

const Shortage SHORTAGES[] = {
    // An archive the system will not map within the limit is read whole:
    // 1 GB of it does not fit in 400 MB.
    {"Memory", "truncate -s 1G big.zip", "ulimit -v 400000 && \"$MKSFX\" --stub stub.exe big.zip -o out.exe",
     "mksfx: ran out of memory (the system would give no more); nothing was written\n"},
    {"DiskSpace", "true", "\"$MKSFX\" --stub stub.exe in.zip -o /dev/full",
     "mksfx: cannot write /dev/full: the disk is full (no space left on the device)\n"},
    {"DiskSpaceForAFolder", "true", "\"$MKSFX\" --stub stub.exe tree -o /dev/full",
     "mksfx: cannot write /dev/full: the disk is full (no space left on the device)\n"},
};

std::string ShortageName(const ::testing::TestParamInfo<Shortage>& info) { return info.param.name; }

class ShortageTest : public OutputPlaceTest, public ::testing::WithParamInterface<Shortage> {};

TEST_P(ShortageTest, SaysWhatRanOutAndKeepsTheOldOutput) {
  Make(GetParam().make);
  WriteText(dir / "out.exe", "the old one\n");
  std::vector<std::string> before = dir.Files();
  RunResult r = Shell(std::string("MKSFX=") + Quote(MksfxPath()) + " && " + GetParam().run, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_EQ(dir.Files(), before);
  EXPECT_EQ(ReadText(dir / "out.exe"), "the old one\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, ShortageTest, ::testing::ValuesIn(SHORTAGES), ShortageName);

// A disk that fills while an archive's self-extractor is written to its
// temporary file: a file system of 256 KiB, mounted where only this run sees
// it, for a self-extractor of more than a megabyte. What the disk is left
// holding is listed from inside.
TEST_F(OutputPlaceTest, AFullDiskWhileAnArchiveIsWrittenIsSaidInWordsAndKeepsTheOldOutput) {
  Make("truncate -s 1M zeros.bin && zip -q -0 big.zip zeros.bin && mkdir full");
  RunResult r = Shell(std::string("MKSFX=") + Quote(MksfxPath()) +
                          " unshare -rm sh -c 'mount -t tmpfs -o size=256k tmpfs full || exit 77\n"
                          "echo \"the old one\" > full/out.exe\n"
                          "\"$MKSFX\" --stub stub.exe big.zip -o full/out.exe 2> err.txt\n"
                          "echo \"exit $?\"\n"
                          "ls -A full\n"
                          "cat full/out.exe'",
                      dir.path());
  if (r.exitCode == 77 || r.err.find("unshare") != std::string::npos)
    GTEST_SKIP() << "no file system of its own can be mounted here: " << r.err;
  EXPECT_EQ(r.out, "exit 1\nout.exe\nthe old one\n") << r.err;
  EXPECT_EQ(ReadText(dir / "err.txt"),
            "mksfx: cannot write full/out.exe: the disk is full (no space left on the device)\n");
}

// The resident size of one run of mksfx, in KiB, as the system counted it.
long MaxResidentKib(const std::string& folder, const std::vector<const char*>& args) {
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(MKSFX_PATH)};
    for (const char* a : args) argv.push_back(const_cast<char*>(a));
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stderr)) _exit(127);
    execv(MKSFX_PATH, argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return usage.ru_maxrss;
}

// Files are written as they are packed: a stored file larger than a
// thread's share goes through in blocks, and no more files are held at a
// time than the threads' shares allow. The self-extractor reads back whole.
TEST_F(OutputPlaceTest, MemoryStaysBoundedWhateverTheFolder) {
  enum : long { SHARE_KIB = 64 * 1024, SLACK_KIB = 48 * 1024 };
  Make("truncate -s 300M tree/large.bin");
  long stored = MaxResidentKib(dir.path(), {"--stub", "stub.exe", "-0", "--threads", "2", "tree", "-o", "out.exe"});
  EXPECT_LT(stored, SLACK_KIB) << "a stored file of 300 MB is never read whole";
  RunResult test = Shell("unzip -tq out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  Make("for i in 1 2 3 4 5 6 7 8 9; do truncate -s 20M tree/z$i.bin; done");
  long packed = MaxResidentKib(dir.path(), {"--stub", "stub.exe", "-1", "--threads", "2", "tree", "-o", "out.exe"});
  EXPECT_LT(packed, 2 * SHARE_KIB + SLACK_KIB) << "nine files of 20 MB and one of 300 MB with two threads";
  test = Shell("unzip -tq out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
}

// An archive is read where it lies, its entries tested and copied through
// in blocks, each given back once done with; the self-extractor is read
// back, and tested by --test, the same way. Only headers and the central
// directory are held.
TEST_F(OutputPlaceTest, MemoryStaysBoundedWhateverTheArchive) {
  enum : long { SLACK_KIB = 48 * 1024 };
  Make("mkdir big && truncate -s 300M big/large.bin && truncate -s 200M big/packed.bin && "
       "zip -q -0 -j big.zip big/large.bin && zip -q -1 -j big.zip big/packed.bin && rm -r big");
  long copied = MaxResidentKib(dir.path(), {"--stub", "stub.exe", "big.zip", "-o", "out.exe"});
  EXPECT_LT(copied, SLACK_KIB) << "an archive of 300 MB stored and 200 MB deflated is never held whole";
  RunResult test = Shell("unzip -tq out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  long tested = MaxResidentKib(dir.path(), {"--test", "out.exe"});
  EXPECT_LT(tested, SLACK_KIB) << "--test reads the self-extractor through";
}

}  // namespace
