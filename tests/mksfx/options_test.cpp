// The command line: each option's flag bits and texts, the limits of the
// configuration texts, usage errors, --help, and where the default stub is.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>

#include "sfx_test.h"

namespace fs = std::filesystem;

namespace {

// One row of the flag test. The name is used for the test's suffix and its printout, the options
// are added to the build, and flags is the whole 32-bit word expected in the parameter block. The
// check is exact equality, so a bit set beyond the expected ones fails the row as surely as a
// missing one.
struct FlagCase {
  const char* name;
  std::vector<std::string> options;
  std::uint32_t flags;
};

// gtest finds this overload by argument lookup and uses it to print a failing parameter. Without
// it, gtest would print the struct as raw bytes. With it, the row's name is printed.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

// 0x00000800 is in every row except CrcFromStart, which clears it. The other bits add to it: for
// Everything, 0x800 | 0x2 | 0x200 | 0x100 | 0x10 | 0x40000 | 0x180000 = 0x001C0B12.
// --prompt-okcancel sets 0x80000, the same bit --prompt-ask sets, plus 0x100000. A prompt text
// alone (PromptOnly) and an empty caption both add nothing of their own beyond what other rows
// show.
const FlagCase FLAG_CASES[] = {
    {"Defaults", {}, 0x00000800},
    {"Overwrite", {"--overwrite"}, 0x00000802},
    {"Unattended", {"--unattended"}, 0x00000A00},
    {"PasswordProtected", {"--password-protected"}, 0x00000900},
    {"Caption", {"--caption", "Hello"}, 0x00000810},
    {"EmptyCaption", {"--caption", ""}, 0x00000810},
    {"TitleCaption", {"--title-caption"}, 0x00040800},
    {"PromptAsks", {"--prompt", "Go?", "--prompt-ask"}, 0x00080800},
    {"PromptOkCancel", {"--prompt", "Go?", "--prompt-okcancel"}, 0x00180800},
    {"PromptOnly", {"--prompt", "Hi"}, 0x00000800},
    {"CrcFromStart", {"--crc-from-start"}, 0x00000000},
    {"NoCrcKeepsTheFlag", {"--no-crc"}, 0x00000800},
    {"ValueAfterEquals", {"--caption=Hello", "--overwrite"}, 0x00000812},
    // A text outside ASCII marks the texts as UTF-8; ASCII ones leave the
    // block as earlier builders wrote it.
    {"UnicodeCaption", {"--caption", "Εγκατάσταση"}, 0x01000810},
    {"UnicodeFolder", {"--folder", "C:\\Программы"}, 0x01000800},
    {"UnicodeRunArguments", {"--run", "a.txt /title=日本語"}, 0x01200800},
    {"Everything",
     {"--overwrite", "--unattended", "--password-protected", "--caption", "C", "--title-caption", "--prompt", "P",
      "--prompt-okcancel"},
     0x001C0B12},
};

// gtest accepts these names as test-name suffixes only if they are unique and hold just letters,
// digits and underscores; each name in the table keeps to that.
std::string FlagCaseName(const ::testing::TestParamInfo<FlagCase>& info) { return info.param.name; }

// The fixture comes from SfxTest and supplies dir, Build and ReadParams. The parameter comes from
// WithParamInterface.
class FlagTest : public SfxTest, public ::testing::WithParamInterface<FlagCase> {};

// The input is a one-entry archive built the same way for every row, so only the options differ
// from one run to the next.
TEST_P(FlagTest, SetsExactlyItsFlags) {
  Make("zip -q -X in.zip a.txt");
  RunResult r = Build(GetParam().options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadParams(ReadBytes(dir / "out.exe")).flags, GetParam().flags);
}

// The tests are registered as Options/FlagTest.SetsExactlyItsFlags/<name>, one for each row of
// FLAG_CASES.
INSTANTIATE_TEST_SUITE_P(Options, FlagTest, ::testing::ValuesIn(FLAG_CASES), FlagCaseName);

// Each test here begins with in.zip holding a.txt, so a bare Build(options) always has an input to
// pack.
class TextTest : public SfxTest {
 protected:
  void SetUp() override { Make("zip -q -X in.zip a.txt"); }

  // The configuration block of out.exe.
  std::string ConfigBlock() {
    // The texts lie between configOffset and archiveOffset, so this slice is the whole
    // configuration block and nothing of the archive after it.
    Bytes out = ReadBytes(dir / "out.exe");
    Params p = ReadParams(out);
    return std::string(out.begin() + p.configOffset, out.begin() + p.archiveOffset);
  }
};

// Five NULs means every slot of the block is written, even when no text was given for it.
TEST_F(TextTest, EmptyTextsMakeFiveEmptyStrings) {
  ASSERT_EQ(Build({}).exitCode, 0);
  EXPECT_EQ(ConfigBlock(), std::string(5, '\0'));
}

// The options come in the order info, caption, prompt, folder. The block still holds folder ".",
// an empty slot, then prompt, caption and info: ".\0" + "\0" + "P\0" + "C\0" + "I\0" makes 9
// bytes. So the command-line order does not change the layout.
TEST_F(TextTest, TextsGoInTheirPlacesInOrder) {
  ASSERT_EQ(Build({"--info", "I", "--caption", "C", "--prompt", "P", "--folder", "."}).exitCode, 0);
  EXPECT_EQ(ConfigBlock(), std::string(".\0\0P\0C\0I\0", 9));
}

// room counts the bytes of the text alone, without the NUL that ends it in the block.
struct LimitCase {
  const char* option;
  std::size_t room;  // longest text accepted
};

// These four options are the ones with a room of their own. The whole block has a further limit,
// tested below.
const LimitCase LIMITS[] = {{"--folder", 260}, {"--prompt", 513}, {"--caption", 64}, {"--info", 511}};

// For each option, a text of exactly room bytes must build and a text one byte longer must fail.
// out.exe is removed between the two builds, so the final FileExists check sees only what the
// refused build left.
TEST_F(TextTest, EachTextIsAcceptedUpToItsRoomAndRefusedBeyond) {
  for (const LimitCase& limit : LIMITS) {
    SCOPED_TRACE(limit.option);
    RunResult fits = Build({limit.option, std::string(limit.room, 'x')});
    EXPECT_EQ(fits.exitCode, 0) << fits.err;
    fs::remove(dir / "out.exe");
    RunResult over = Build({limit.option, std::string(limit.room + 1, 'x')});
    EXPECT_EQ(over.exitCode, 1);
    EXPECT_EQ(over.err, "mksfx: " + std::string(limit.option) + " text is " + std::to_string(limit.room + 1) +
                            " bytes long (in UTF-8); at most " + std::to_string(limit.room) + " bytes fit\n");
    EXPECT_FALSE(FileExists(dir / "out.exe"));
  }
}

// The rooms count bytes: "Ω" takes two in UTF-8, "日" three, "😀" four.
TEST_F(TextTest, TextsOutsideAsciiAreStoredInUtf8WithinTheirRoomInBytes) {
  // Counted in bytes: Ω is 2, then 31, then 日本 is 6, then 21, then 😀 is 4, for 64 in all. That is
  // 56 characters, so the room is reached in bytes, well before it would be in characters.
  const std::string caption = "Ω" + std::string(31, 'x') + "日本" + std::string(21, 'y') + "😀";  // 64 bytes
  ASSERT_EQ(caption.size(), 64u);
  RunResult fits = Build({"--caption", caption, "--info", "Ελληνικά", "--folder", "C:\\日本語"});
  ASSERT_EQ(fits.exitCode, 0) << fits.err;
  // The expected block reads: folder, its NUL, the empty skipped and prompt slots (two more NULs),
  // caption and its NUL, info and its NUL.
  EXPECT_EQ(ConfigBlock(), "C:\\日本語" + std::string(2, '\0') + '\0' + caption + '\0' + "Ελληνικά" + '\0');
  EXPECT_EQ(ReadParams(ReadBytes(dir / "out.exe")).flags & SFX_TEXTS_UTF8, SFX_TEXTS_UTF8);
  // --dump shows the texts as stored, in the order folder, skipped, prompt, caption, info. That is
  // the layout checked above.
  RunResult dump = RunMksfx({"--dump", "out.exe"}, dir.path());
  EXPECT_NE(dump.out.find("SFX_TEXTS_UTF8\n"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("folder: \"C:\\日本語\"\nskipped: \"\"\nprompt: \"\"\ncaption: \"" + caption +
                          "\"\ninfo: \"Ελληνικά\"\n"),
            std::string::npos)
      << dump.out;
  fs::remove(dir / "out.exe");
  // Putting one more Ω in front makes 66 bytes (57 characters), so the refusal states a byte
  // count, two bytes over the room.
  RunResult over = Build({"--caption", "Ω" + caption});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.err, "mksfx: --caption text is 66 bytes long (in UTF-8); at most 64 bytes fit\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// Texts are taken as UTF-8: bytes of another code page are refused, not
// stored for a recipient to read as something else.
TEST_F(TextTest, TextsThatAreNotUtf8AreRefused) {
  // 0xE9 starts a three-byte UTF-8 sequence, but nothing follows it, so the text is not valid
  // UTF-8.
  RunResult info = Build({"--info", "caf\xE9"});
  EXPECT_EQ(info.exitCode, 1);
  EXPECT_EQ(info.err, "mksfx: --info text is not valid UTF-8\n");
  // The --run arguments are checked on their own and get a message of their own, which speaks of
  // the arguments rather than a text.
  RunResult arguments = Build({"--run", "a.txt caf\xE9"});
  EXPECT_EQ(arguments.exitCode, 1);
  EXPECT_EQ(arguments.err, "mksfx: --run: the arguments are not valid UTF-8\n");
  // Neither refused build may leave an output file behind.
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// 227 + 513 + 511 = 1251 bytes, plus five NULs, makes 1256. With 228 bytes for the folder the
// total is 1257 and the build is refused. Yet 228 is well inside the folder's own room of 260, so
// the total is checked apart from each text's limit.
TEST_F(TextTest, TheWholeBlockIsLimitedTo1256Bytes) {
  // 227 + 513 + 511 characters and five NULs: exactly 1256 bytes.
  RunResult fits = Build({"--folder", std::string(227, 'f'), "--prompt", std::string(513, 'p'), "--info",
                          std::string(511, 'i')});
  ASSERT_EQ(fits.exitCode, 0) << fits.err;
  EXPECT_EQ(ConfigBlock().size(), 1256u);
  fs::remove(dir / "out.exe");
  RunResult over = Build({"--folder", std::string(228, 'f'), "--prompt", std::string(513, 'p'), "--info",
                          std::string(511, 'i')});
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.err, "mksfx: the configuration texts take 1257 bytes with their NULs; at most 1256 fit\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// One command line that mksfx must refuse as a usage error, with the message it must give.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

// The test wraps each message as "mksfx: MESSAGE" followed by the line pointing to --help. In
// TwoLevels the levels are given as -9 then -1, but the message names -1 first.
const UsageCase USAGE_CASES[] = {
    {"NoArguments", {}, "no input archive or folder given"},
    {"NoOutput", {"in.zip"}, "no output file given (-o FILE)"},
    {"UnknownOption", {"in.zip", "-o", "out.exe", "--fast"}, "unknown option --fast"},
    {"UnknownOptionWithValue", {"in.zip", "-o", "out.exe", "--fast=yes"}, "unknown option --fast=yes"},
    {"SwitchWithValue", {"in.zip", "-o", "out.exe", "--overwrite=yes"}, "unknown option --overwrite=yes"},
    {"MissingValue", {"in.zip", "-o"}, "-o needs a value"},
    {"TwoInputs", {"in.zip", "b.zip", "-o", "out.exe"}, "more than one input given (in.zip, b.zip)"},
    {"AskWithoutPrompt", {"in.zip", "-o", "out.exe", "--prompt-ask"},
     "--prompt-ask and --prompt-okcancel need --prompt TEXT"},
    {"DumpWithArchive", {"--dump", "x.exe", "in.zip"}, "--dump takes no other options and no archive"},
    {"DumpWithOption", {"--dump", "x.exe", "--overwrite"}, "--dump takes no other options and no archive"},
    {"DumpWithCodePage", {"--dump", "x.exe", "--codepage", "437"}, "--dump takes no other options and no archive"},
    {"ListWithArchive", {"--list", "x.exe", "in.zip"}, "--list takes no archive and no option but --codepage"},
    {"ListWithOption", {"--list", "x.exe", "-v"}, "--list takes no archive and no option but --codepage"},
    {"DumpAndList", {"--dump", "x.exe", "--list", "x.exe"}, "--dump and --list do not go together"},
    {"TestAndList", {"--test", "x.exe", "--list", "x.exe"}, "--test and --list do not go together"},
    {"ArchiveAndPasswordFromStandardInput", {"-", "-o", "out.exe", "--password-file", "-"},
     "the archive and the password file cannot both come from standard input (-)"},
    {"SpanToStandardOutput", {"in.zip", "-o", "-", "--span", "1m"},
     "--span writes a set of files, not standard output (-o -)"},
    {"VerboseToStandardOutput", {"in.zip", "-o", "-", "-v"},
     "-v lists on standard output, where -o - writes the self-extractor"},
    {"TestWithAnArchive", {"--test", "x.exe", "in.zip"},
     "--test takes no archive and no option but --password-file and --codepage"},
    {"TestWithALevel", {"--test", "x.exe", "-9"}, "--test takes no archive and no option but --password-file and --codepage"},
    {"PasswordFileWithoutEncryptOrTest", {"in.zip", "-o", "out.exe", "--password-file", "pw", "--no-test"},
     "--password-file goes with --encrypt, or tests an archive's encrypted entries, which --no-test leaves "
     "untested"},
    {"UnknownCodePage", {"in.zip", "-o", "out.exe", "--codepage", "99999"}, "code page 99999 is not known here"},
    {"CodePageNotANumber", {"in.zip", "-o", "out.exe", "--codepage", "latin1"},
     "--codepage needs a number, not \"latin1\""},
    {"UnknownOemCodePage", {"in.zip", "-o", "out.exe", "--oem-codepage", "99999"}, "code page 99999 is not known here"},
    {"OemCodePageNotANumber", {"in.zip", "-o", "out.exe", "--oem-codepage", "cp437"},
     "--oem-codepage needs a number, not \"cp437\""},
    {"ListWithOemCodePage", {"--list", "x.exe", "--oem-codepage", "850"},
     "--list takes no archive and no option but --codepage"},
    {"NoThreads", {"in.zip", "-o", "out.exe", "--threads", "0"}, "--threads takes 1 to 64"},
    {"LevelThirteen", {"in.zip", "-o", "out.exe", "-13"}, "unknown option -13"},
    {"LevelWithLeadingZero", {"in.zip", "-o", "out.exe", "-05"}, "unknown option -05"},
    {"BestWithALevel", {"in.zip", "-o", "out.exe", "-9", "--best"}, "--best goes with no level -0 ... -12"},
    // An option given twice would let the second silently win.
    {"OutputTwice", {"in.zip", "-o", "out.exe", "-o", "other.exe"}, "-o given twice"},
    {"FolderTwice", {"in.zip", "-o", "out.exe", "--folder", "a", "--folder=b"}, "--folder given twice"},
    {"StubTwice", {"in.zip", "-o", "out.exe", "--stub", "a.exe", "--stub", "b.exe"}, "--stub given twice"},
    {"SpanTwice", {"in.zip", "-o", "out.exe", "--span", "1m", "--span", "2m"}, "--span given twice"},
    {"TwoLevels", {"in.zip", "-o", "out.exe", "-9", "-1"}, "two levels given (-1 and -9)"},
    {"SpanNotANumber", {"in.zip", "-o", "out.exe", "--span", "1.4m"},
     "--span needs a number of bytes, with k, m or g after it or not, not \"1.4m\""},
    {"SpanUnknownSuffix", {"in.zip", "-o", "out.exe", "--span", "100t"},
     "--span needs a number of bytes, with k, m or g after it or not, not \"100t\""},
    {"SpanOf4GiB", {"in.zip", "-o", "out.exe", "--span", "4g"},
     "--span takes at most 4 GiB less one byte (4294967295)"},
    {"SpanOfZero", {"in.zip", "-o", "out.exe", "--span", "0k"}, "--span needs a size above 0"},
};

std::string UsageCaseName(const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; }

class UsageTest : public SfxTest, public ::testing::WithParamInterface<UsageCase> {};

// Exit code 2 tells a usage error apart from the exit code 1 that the other tests expect when a
// run fails.
TEST_P(UsageTest, ExitsWith2AndPointsToTheHelp) {
  RunResult r = RunMksfx(GetParam().args, dir.path());
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mksfx: " + std::string(GetParam().message) + "\nTry 'mksfx --help' for more information.\n");
  // No file may be created or removed: a refused command line leaves the folder as the fixture
  // made it.
  ExpectOnlyFiles(INITIAL_FILES);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, UsageTest, ::testing::ValuesIn(USAGE_CASES), UsageCaseName);

// --span takes k, m and g as zip -s does: KiB, MiB and GiB.
TEST_F(SfxTest, SpanTakesTheSuffixesOfZip) {
  // The entries are stored with -0, so their sizes do not depend on compression, and a 4096-byte
  // disk does not hold them all. The assertion below checks that a second disk is written.
  Make("zip -q -X -0 in.zip a.txt b.bin");
  ASSERT_EQ(Build({"--span", "4096"}).exitCode, 0);
  Bytes inBytes = ReadBytes(dir / "disk1/out.EXE");
  ASSERT_TRUE(FileExists(dir / "disk2/out.EXE"));
  // "4k" and "4K" must give the same disk 1, byte for byte, as 4096. So k means 1024, in either
  // case.
  for (const char* size : {"4k", "4K"}) {
    SCOPED_TRACE(size);
    RunResult r = Build({"--span", size});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadBytes(dir / "disk1/out.EXE") == inBytes);
  }
  // With 1m, only disk1 is written, so only one volume-label line is printed.
  RunResult mebibyte = Build({"--span", "1m"});
  ASSERT_EQ(mebibyte.exitCode, 0) << mebibyte.err;
  EXPECT_EQ(mebibyte.out, "disk1: volume label \"PKBACK# 001\"\n");
  RunResult quiet = Build({"--span", "4k", "-q"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");  // -q silences the disk lines too
}

TEST_F(SfxTest, HelpPrintsTheUsageOnStdout) {
  RunResult r = RunMksfx({"--help"}, dir.path());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  // rfind(text, 0) == 0 checks that the usage lines begin the output, not merely that they appear
  // somewhere in it.
  EXPECT_EQ(r.out.rfind("usage: mksfx [options] ARCHIVE.zip -o OUTPUT.exe\n"
                        "       mksfx [options] FOLDER -o OUTPUT.exe\n"
                        "       mksfx --dump FILE.exe\n"
                        "       mksfx --list FILE.exe [--codepage N]\n",
                        0),
            0u)
      << r.out;
  // Each option must appear with two spaces before it and a space after it, as a line of the
  // option table does. This keeps a mention of the option inside another option's description from
  // counting.
  for (const char* option : {"-o FILE", "--stub FILE", "-0 ... -12", "--best", "--codepage N", "--oem-codepage N",
                             "--encrypt", "--password-file FILE", "--no-test", "--threads N", "-q", "-v", "--folder TEXT", "--prompt TEXT",
                             "--prompt-ask", "--prompt-okcancel", "--caption TEXT", "--title-caption", "--info TEXT",
                             "--overwrite", "--unattended", "--password-protected", "--no-crc", "--crc-from-start",
                             "--icon FILE.ico", "--version-info KEY=VALUE", "--dump FILE", "--list FILE", "--test FILE", "--help", "--version"})
    EXPECT_NE(r.out.find(std::string("  ") + option + " "), std::string::npos) << option;
  // The limits it states are those it keeps (the refusals are tested with the texts).
  for (const char* line : {"  --folder TEXT         default \"Unzip to\" folder (at most 260 bytes in UTF-8)\n",
                           "  --prompt TEXT         text shown before the dialog (at most 513 bytes in\n"
                           "                        UTF-8)\n",
                           "  --caption TEXT        caption of the prompt (at most 64 bytes in UTF-8)\n",
                           "  --info TEXT           text shown by the -info switch (at most 511 bytes in\n"
                           "                        UTF-8)\n",
                           "                        (at most 255 characters each)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

// Options that tell how a folder is packed do nothing for an archive: each
// gets a warning there, and none for a folder; the output is made all the
// same.
TEST_F(SfxTest, FolderOptionsGiveAWarningForAnArchive) {
  // The same a.txt is put both in in.zip and in the folder tree, so each set of options is tried
  // on an archive and on a folder.
  Make("zip -q -X in.zip a.txt && mkdir tree && cp a.txt tree/");
  auto warning = [](const std::string& option) {
    return "mksfx: warning: " + option + " does nothing for a ZIP archive (in.zip), whose entries are copied as "
           "they are; it tells how a folder's files are packed\n";
  };
  const struct {
    std::vector<std::string> options;
    std::string warnings;
  } cases[] = {
      {{"-9"}, warning("-9")},
      {{"-0"}, warning("-0")},
      {{"--best"}, warning("--best")},
      {{"--threads", "2"}, warning("--threads")},
      {{"-1", "--threads", "4"}, warning("-1") + warning("--threads")},
      {{"-q"}, ""},
  };
  // For the archive, the warnings come one per option, in command-line order. The folder build
  // with the same options must print none. -q is there to show that an option outside the folder
  // ones warns of nothing.
  for (const auto& c : cases) {
    RunResult r = Build(c.options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.warnings);
    EXPECT_TRUE(FileExists(dir / "out.exe"));
    RunResult folder = Build(c.options, "tree");
    EXPECT_EQ(folder.exitCode, 0) << folder.err;
    EXPECT_EQ(folder.err, "");
  }
}

// "-": the archive from standard input, the self-extractor to standard
// output (a pipe), the password file from standard input; the same bytes as
// from and to files.
TEST_F(SfxTest, DashIsStandardInputAndOutput) {
  Make("zip -q -X in.zip a.txt b.bin && printf 'secret\\n' > pw");
  // The reference bytes come from a build that reads and writes files. Each pipe case must
  // reproduce them exactly.
  ASSERT_EQ(Build({}).exitCode, 0);
  Bytes expected = ReadBytes(dir / "out.exe");
  // stub.exe is named relative to dir, the working folder each command is run in.
  std::string mksfx = Quote(MksfxPath()) + " --stub stub.exe ";
  const struct {
    const char* name;
    std::string command;
  } cases[] = {
      {"ArchiveFromAPipe", "cat in.zip | " + mksfx + "- -o piped.exe"},
      {"OutputToAPipe", mksfx + "in.zip -o - | cat > piped.exe"},
      {"BothThroughPipes", "cat in.zip | " + mksfx + "- -o - | cat > piped.exe"},
  };
  for (const auto& c : cases) {
    RunResult r = Shell(c.command, dir.path());
    EXPECT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_TRUE(ReadBytes(dir / "piped.exe") == expected) << c.name;
    // piped.exe is removed after each case, so a later case cannot pass on a file an earlier one
    // wrote.
    fs::remove(dir / "piped.exe");
  }
  // The password arrives through a pipe. The test run that follows reads the same bytes from pw,
  // so its success shows that both ways gave the same password.
  RunResult encrypted = Shell("cat pw | " + mksfx + "in.zip -o enc.exe --encrypt --password-file -", dir.path());
  EXPECT_EQ(encrypted.exitCode, 0) << encrypted.err;
  RunResult test = RunMksfx({"--test", "enc.exe", "--password-file", "pw"}, dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.err;
  EXPECT_EQ(test.err, "");
}

// The version is the project's, in CMakeLists.txt; --help wins over it, and
// it over everything else.
TEST_F(SfxTest, VersionPrintsTheNameAndVersionOnStdout) {
  std::string cmake = ReadText(std::string(SOURCE_DIR) + "/CMakeLists.txt");
  // The version is the text after "VERSION " in the project line, up to the next space.
  std::size_t at = cmake.find("project(tolvar_sfx VERSION ");
  ASSERT_NE(at, std::string::npos);
  at += std::strlen("project(tolvar_sfx VERSION ");
  std::string version = cmake.substr(at, cmake.find(' ', at) - at);
  const struct {
    std::vector<std::string> args;
    bool help;
  } cases[] = {
      {{"--version"}, false},
      {{"--version", "in.zip", "-o", "out.exe", "-9"}, false},
      {{"--list", "nothing.exe", "--version"}, false},
      {{"--version", "--dump", "nothing.exe"}, false},
      {{"--version", "--help"}, true},
      {{"--help", "--version"}, true},
  };
  // --version wins over a build, --list and --dump, wherever it stands. --help wins over --version
  // in either order. None of these runs may make out.exe.
  for (const auto& c : cases) {
    RunResult r = RunMksfx(c.args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << c.args[0];
    EXPECT_EQ(r.err, "");
    if (c.help) {
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "usage: mksfx [options] ARCHIVE.zip -o OUTPUT.exe\n");
    } else {
      EXPECT_EQ(r.out, "mksfx " + version + "\n");
    }
  }
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// The stub's block lies at 1568 and every field is zero. Its texts print as (none), where a built
// file's empty texts print as "".
TEST_F(SfxTest, DumpOfAStubShowsAnEmptyBlock) {
  RunResult r = RunMksfx({"--dump", "stub.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "parameter block: 1568 (0x00000620)\n"
            "expectedCrc: 0x00000000\n"
            "archiveOffset: 0 (0x00000000)\n"
            "configOffset: 0 (0x00000000)\n"
            "eocdOffset: 0 (0x00000000)\n"
            "totalSize: 0\n"
            "flags: 0x00000000\n"
            "completeMark: 0x0000\n"
            "expectedEntryPoint: 0x00000000\n"
            "folder: (none)\n"
            "skipped: (none)\n"
            "prompt: (none)\n"
            "caption: (none)\n"
            "info: (none)\n"
            "icons: (none)\n"
            "version: (none)\n");
}

TEST_F(SfxTest, DumpOfAFileWithoutBlockFails) {
  RunResult r = RunMksfx({"--dump", "a.txt"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mksfx: a.txt: no parameter block (its marker is not there)\n");
}

TEST_F(SfxTest, DumpOfAFileEndingInsideTheBlockFails) {
  // The marker and 20 of the block's 60 bytes.
  Bytes cut(2 + kSfxMarker.size() + 20, 0);
  // The file begins with "MZ" like an executable, and the marker follows it. The 20 zero bytes
  // after the marker are all that is left of the block.
  cut[0] = 'M', cut[1] = 'Z';
  std::copy(kSfxMarker.begin(), kSfxMarker.end(), cut.begin() + 2);
  WriteBytes(dir / "cut.exe", cut);
  RunResult r = RunMksfx({"--dump", "cut.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mksfx: cut.exe: the parameter block is cut short\n");
  // The failed dump must write nothing, so cut.exe is the only file added to the initial ones.
  std::vector<std::string> expected = INITIAL_FILES;
  expected.push_back("cut.exe");
  ExpectOnlyFiles(expected);
}

TEST_F(SfxTest, DumpOfABadConfigurationBlockPrintsNothing) {
  Make("zip -q -X in.zip a.txt");
  ASSERT_EQ(Build({}).exitCode, 0);
  Bytes sfx = ReadBytes(dir / "out.exe");
  const Params p = ReadParams(sfx);
  // p.at is where the block lies in the file, and offsetof gives where configOffset lies within
  // it, so just that field is overwritten. It is set one past archiveOffset, which puts the start
  // of the configuration block after its end.
  SetU32(sfx, p.at + offsetof(SfxParamsBlock, configOffset), p.archiveOffset + 1);
  WriteBytes(dir / "bad.exe", sfx);
  RunResult r = RunMksfx({"--dump", "bad.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  // The damage is found before anything is printed: stdout stays empty, even of the fields that
  // come before the texts.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "mksfx: bad.exe: damaged: the configuration block is out of place\n");
}

// mksfx copied into a folder layout, run without --stub.
class DefaultStubTest : public SfxTest {
 protected:
  // A copy of mksfx sits in inst/bin with no stub next to it. Each test puts stub.exe in one of
  // the two places mksfx looks, or in neither.
  void SetUp() override {
    Make("zip -q -X in.zip a.txt");
    fs::create_directories(dir / "inst/bin");
    fs::copy_file(MksfxPath(), dir / "inst/bin/mksfx");
  }

  // mksfx is run by a relative path from dir. It has to find its own folder to look for the stub
  // there.
  RunResult RunInstalled() { return Shell("inst/bin/mksfx in.zip -o out.exe", dir.path()); }
};

TEST_F(DefaultStubTest, TakesTheStubBesideTheProgram) {
  fs::copy_file(dir / "stub.exe", dir / "inst/bin/sfxstub.exe");
  RunResult r = RunInstalled();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The output's last section begins at FAKE_STUB_SIZE, as it does for builds on the test stub. So
  // the stub copied beside the program was used.
  EXPECT_EQ(ReadPe(ReadBytes(dir / "out.exe")).sections.back().rawPointer, FAKE_STUB_SIZE);
}

TEST_F(DefaultStubTest, TakesTheSharedStubOtherwise) {
  fs::create_directories(dir / "inst/share/tolvar");
  fs::copy_file(dir / "stub.exe", dir / "inst/share/tolvar/sfxstub.exe");
  RunResult r = RunInstalled();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(FileExists(dir / "out.exe"));
}

TEST_F(DefaultStubTest, SaysWhereItLookedWhenThereIsNone) {
  RunResult r = RunInstalled();
  // The message names the folders it searched in canonical form, so the expected text is built
  // with fs::canonical as well.
  std::string bin = fs::canonical(dir / "inst/bin").string();
  std::string inst = fs::canonical(dir / "inst").string();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: no stub found (looked for " + bin + "/sfxstub.exe and " + inst +
                       "/share/tolvar/sfxstub.exe); give one with --stub FILE\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

}  // namespace
