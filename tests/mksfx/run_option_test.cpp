// --run and --temp: the program a self-extractor starts after a full unzip.
// How the settings are written (two flag bits and two strings after the
// configuration block's five), what the builder refuses, and what --dump
// and --list show. Without --run the output is what it always was.
#include <zlib.h>

#include "sfx_test.h"

namespace {

using namespace std::string_literals;

class RunOptionTest : public SfxTest {
 protected:
  // The sample files as a folder with fixed times: the same bytes on every run.
  RunResult BuildTree(const std::vector<std::string>& options) {
    Make("mkdir -p tree && cp -a a.txt b.bin sub tree/");
    std::vector<std::string> args = {"--stub", "stub.exe", "--threads", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"tree", "-o", "out.exe"});
    return RunMksfxWith({"TZ=UTC", "SOURCE_DATE_EPOCH=315532800"}, args, dir.path());
  }
};

std::uint32_t Crc(const Bytes& b) { return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// Made with the builder before --run existed (same fake stub, tree, options
// and times), then pinned again when the archive moved after the last
// section: a self-extractor without --run must not change by a byte.
TEST_F(RunOptionTest, WithoutRunTheOutputIsByteForByteAsBefore) {
  RunResult r = BuildTree({"--folder", "C:\\Target", "--prompt", "Ready?", "--caption", "Setup", "--info", "-i",
                           "--overwrite", "--unattended"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  EXPECT_EQ(out.size(), 7922u);
  EXPECT_EQ(Crc(out), 970976269u);
}

// The two strings follow the five, the flags say so, and nothing else moves.
TEST_F(RunOptionTest, TheSettingIsTwoFlagBitsAndTwoStringsAfterTheFive) {
  Make("zip -q -X -r in.zip a.txt b.bin sub");
  struct Case {
    std::vector<std::string> options;
    std::string block;
    std::uint32_t flags;
  } cases[] = {
      {{"--run", "a.txt"}, "\0\0\0\0\0a.txt\0\0"s, SFX_RUN},
      {{"--run", "sub/c.txt  /S  -x \"q r\" "}, "\0\0\0\0\0sub/c.txt\0/S  -x \"q r\" \0"s, SFX_RUN},
      {{"--run", "\"b.bin\" x", "--temp"}, "\0\0\0\0\0b.bin\0x\0"s, SFX_RUN | SFX_RUN_IN_TEMP},
      {{"--temp", "--run", "  a.txt", "--folder", "F"}, "F\0\0\0\0\0a.txt\0\0"s, SFX_RUN | SFX_RUN_IN_TEMP},
  };
  for (const Case& c : cases) {
    RunResult r = Build(c.options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    Params p = ReadParams(out);
    EXPECT_EQ(std::string(out.begin() + p.configOffset, out.begin() + p.archiveOffset), c.block) << c.options[1];
    EXPECT_EQ(p.flags, SFX_CRC_FROM_SECTIONS | c.flags) << c.options[1];
    EXPECT_EQ(CrcWithHole(out, U32(out, 0x3C) + SFX_SECTION_TABLE_FROM_PE, p.archiveOffset, p.at + 8), p.expectedCrc);
  }
}

struct Refusal {
  const char* name;
  std::vector<std::string> options;
  const char* message;
  bool usage;  // a command line that makes no sense: exit code 2 and the usage text
};

const Refusal REFUSALS[] = {
    {"NotInTheArchive", {"--run", "setup.exe /S"}, "--run: \"setup.exe\" is not a file in the archive", false},
    {"CaseDiffers", {"--run", "A.TXT"}, "--run: \"A.TXT\" is not a file in the archive", false},
    {"ImplicitFolder", {"--run", "sub"}, "--run: \"sub\" is a folder in the archive, not a file", false},
    {"FolderEntry", {"--run", "sub/"}, "--run: \"sub/\" is a folder in the archive, not a file", false},
    {"LeadsOut", {"--run", "../a.txt"}, "--run: \"../a.txt\" leads out of the unzip folder", false},
    {"Drive", {"--run", "C:a.txt"}, "--run: \"C:a.txt\" leads out of the unzip folder", false},
    {"LeadingSeparator", {"--run", "\"/a.txt\""}, "--run: \"/a.txt\" leads out of the unzip folder", false},
    {"LongName", {"--run", std::string(201, 'n')}, "--run: the program's name is 201 bytes long (in UTF-8); at most 200 bytes fit",
     false},
    {"LongArguments", {"--run", "a.txt " + std::string(256, 'x')},
     "--run: the arguments are 256 bytes long (in UTF-8); at most 255 bytes fit", false},
    {"TempWithoutRun", {"--temp"}, "--temp goes with --run", true},
    {"Spanned", {"--run", "a.txt", "--span", "100000"}, "--run does not go with --span", true},
    {"Empty", {"--run", "  "}, "--run needs a program", true},
    {"EmptyQuoted", {"--run", "\"\" x"}, "--run needs a program", true},
    {"Unclosed", {"--run", "\"a.txt x"}, "--run: the program's closing quote is missing", true},
    {"NoBlankAfterQuote", {"--run", "\"a.txt\"x"}, "--run: a blank must follow the program's closing quote", true},
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class RunRefusalTest : public SfxTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RunRefusalTest, NamesTheReasonAndWritesNothing) {
  Make("zip -q -X -r in.zip a.txt b.bin sub");
  RunResult r = Build(GetParam().options);
  std::string usage = GetParam().usage ? "Try 'mksfx --help' for more information.\n" : "";
  EXPECT_EQ(r.exitCode, GetParam().usage ? 2 : 1);
  EXPECT_EQ(r.err, "mksfx: " + std::string(GetParam().message) + "\n" + usage);
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(Commands, RunRefusalTest, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(RunOptionTest, DumpAndListShowTheSetting) {
  Make("zip -q -X -r in.zip a.txt b.bin sub");
  ASSERT_EQ(Build({"--run", "sub/c.txt /S /D=x", "--temp"}).exitCode, 0);
  RunResult dump = RunMksfx({"--dump", "out.exe"}, dir.path());
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find("flags: 0x00600800 SFX_CRC_FROM_SECTIONS SFX_RUN SFX_RUN_IN_TEMP\n"), std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find("info: \"\"\nrun program: \"sub/c.txt\"\nrun arguments: \"/S /D=x\"\n"), std::string::npos)
      << dump.out;
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out.rfind("Archive:  out.exe\n"
                           "run: \"sub/c.txt\" /S /D=x\n"
                           "run in: a new folder under %TEMP%, removed when the program ends\n"
                           "  Length ",
                           0),
            0u)
      << list.out;

  // Without --run neither shows a word of it.
  ASSERT_EQ(Build({}).exitCode, 0);
  dump = RunMksfx({"--dump", "out.exe"}, dir.path());
  EXPECT_EQ(dump.out.find("run"), std::string::npos) << dump.out;
  list = RunMksfx({"--list", "out.exe"}, dir.path());
  EXPECT_EQ(list.out.find("run"), std::string::npos) << list.out;
}

}  // namespace
