// Folders whose trees the extractor cannot hold: each refused with its
// message naming the entry, exit code 1, and no output left behind.
#include <filesystem>

#include "sfx_test.h"
#include "tree_fixture.h"

namespace fs = std::filesystem;

namespace {

struct FolderRefusal {
  const char* name;
  std::string make;  // shell command run in the test folder; "tree" exists and holds ok.txt
  std::vector<std::string> options;
  std::string message;  // whole stderr
};

// Lets googletest show a case by its name rather than dumping the struct's bytes.
void PrintTo(const FolderRefusal& c, std::ostream* os) { *os << c.name; }

// A100 and B100 are each 100 one-byte characters. E100 repeats a two-byte UTF-8 sequence 100
// times, making 200 bytes for 100 characters. So A100 + "/" + B100 + ".txt" is 100 + 1 + 100 + 4 =
// 205 bytes, and the E100 path is 200 + 1 + 200 + 4 = 405.
const std::string A100(100, 'a'), B100(100, 'b'), E100 = [] {
  std::string e;
  for (int i = 0; i < 100; ++i) e += "\xc3\xa9";
  return e;
}();

// Each case starts from a tree holding only ok.txt, so the command alone makes it refusable. The
// message must equal all of stderr, final newline included. In MoreThan4GiBInAllOnDisks, truncate
// gives two 3 GiB files, 6 GiB in all, past the 4 GiB a spanned set can hold. The files are sized
// without writing their data.
const FolderRefusal FOLDER_REFUSALS[] = {
    {"NameLongerThan200Bytes", ("mkdir tree/" + A100 + " && touch tree/" + A100 + "/" + B100 + ".txt"), {},
     "mksfx: tree: entry \"" + A100 + "/" + B100 + ".txt\": the name is 205 bytes long, more than the 200 the extractor reads\n"},
    {"NameLongerThan200BytesInUtf8", ("mkdir tree/" + E100 + " && touch tree/" + E100 + "/" + E100 + ".txt"), {},
     "mksfx: tree: entry \"" + E100 + "/" + E100 + ".txt\": the name is 405 bytes long in UTF-8, more than the 200 the extractor reads\n"},
    {"NotUtf8", "touch tree/bad$(printf '\\377').txt", {}, "mksfx: tree: entry \"bad\xff.txt\": the name is not valid UTF-8\n"},
    {"Colon", "touch 'tree/a:b.txt'", {}, "mksfx: tree: entry \"a:b.txt\": Windows file names cannot hold the character ':'\n"},
    {"BackslashInAFolderName", "mkdir 'tree/x\\y' && touch 'tree/x\\y/z.txt'", {},
     "mksfx: tree: entry \"x\\y\": Windows file names cannot hold the character '\\'\n"},
    {"ControlCharacter", "touch \"tree/tab$(printf '\\t')here.txt\"", {},
     "mksfx: tree: entry \"tab\\x09here.txt\": Windows file names cannot hold the control character 0x09\n"},
    {"NamesWindowsTakesAsOne", "touch tree/trail 'tree/trail.' 'tree/trail '", {},
     "mksfx: tree: entries \"trail\" and \"trail \" would be written as one on Windows, which takes the two names "
     "for the same\n"},
    {"NamesDifferingInCase", "touch tree/Read.txt tree/read.TXT", {},
     "mksfx: tree: entries \"Read.txt\" and \"read.TXT\" would be written as one on Windows, which takes the two "
     "names for the same\n"},
    // Windows takes the capital of each Latin, Greek and Cyrillic letter.
    {"GreekNamesDifferingInCase", "touch tree/\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1 tree/\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91", {},
     "mksfx: tree: entries \"\xce\xa3\xce\x9f\xce\xa6\xce\x8a\xce\x91\" and \"\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1\" would be "
     "written as one on Windows, which takes the two names for the same\n"},
    {"CyrillicNamesDifferingInCase", "touch tree/\xd0\x96\xd1\x83\xd0\xba tree/\xd0\xb6\xd0\xa3\xd0\x9a", {},
     "mksfx: tree: entries \"\xd0\x96\xd1\x83\xd0\xba\" and \"\xd0\xb6\xd0\xa3\xd0\x9a\" would be written as one on Windows, "
     "which takes the two names for the same\n"},
    {"LatinExtendedNamesDifferingInCase", "touch tree/\xc5\x81\xc3\xb3" "d\xc5\xba tree/\xc5\x82\xc3\x93" "D\xc5\xb9", {},
     "mksfx: tree: entries \"\xc5\x81\xc3\xb3" "d\xc5\xba\" and \"\xc5\x82\xc3\x93" "D\xc5\xb9\" would be written as one on Windows, "
     "which takes the two names for the same\n"},
    // Docs/a.txt and docs/b.txt would share one folder, which loses nothing.
    {"FilesInFoldersDifferingInCase", "mkdir tree/Docs tree/docs && touch tree/Docs/a.txt tree/docs/A.TXT", {},
     "mksfx: tree: entries \"Docs/a.txt\" and \"docs/A.TXT\" would be written as one on Windows, which takes the "
     "two names for the same\n"},
    {"NamedPipe", "mkfifo tree/pipe", {}, "mksfx: tree: entry \"pipe\": neither a regular file nor a folder\n"},
    {"LinkToNothing", "ln -s nothere tree/dangling", {}, "mksfx: tree: entry \"dangling\": a symbolic link to nothing\n"},
    {"LinkToItself", "ln -s self tree/self", {},
     "mksfx: tree: entry \"self\": a symbolic link in a loop (following it leads back to a link on the way)\n"},
    {"LinksInALoop", "ln -s two tree/one && ln -s one tree/two", {},
     "mksfx: tree: entry \"one\": a symbolic link in a loop (following it leads back to a link on the way)\n"},
    {"LinkToAFolderAbove", "mkdir tree/sub && ln -s .. tree/sub/up", {},
     "mksfx: tree: entry \"sub/up/\": a symbolic link to a folder that holds it\n"},
    // Each names the link, whatever it leads to.
    {"LinkThroughItself", "ln -s self/x.txt tree/self", {},
     "mksfx: tree: entry \"self\": a symbolic link in a loop (following it leads back to a link on the way)\n"},
    {"ThreeLinksInALoop", "ln -s b tree/a && ln -s c tree/b && ln -s a tree/c", {},
     "mksfx: tree: entry \"a\": a symbolic link in a loop (following it leads back to a link on the way)\n"},
    {"LinkIntoAMissingFolder", "ln -s ../gone/x.txt tree/lost", {},
     "mksfx: tree: entry \"lost\": a symbolic link to nothing\n"},
    {"LinkToALinkToNothing", "ln -s nothere tree/first && ln -s first tree/second", {},
     "mksfx: tree: entry \"first\": a symbolic link to nothing\n"},
    {"LinkToANamedPipe", "mkfifo tree/zz-pipe && ln -s zz-pipe tree/to-pipe", {},
     "mksfx: tree: entry \"to-pipe\": a symbolic link to a named pipe, which is neither a regular file nor a folder\n"},
    {"LinkToADevice", "ln -s /dev/null tree/to-null", {},
     "mksfx: tree: entry \"to-null\": a symbolic link to a device, which is neither a regular file nor a folder\n"},
    {"LinkInASubfolder", "mkdir tree/sub && ln -s /dev/null tree/sub/null", {},
     "mksfx: tree: entry \"sub/null\": a symbolic link to a device, which is neither a regular file nor a folder\n"},
    // Refused before a byte is packed: a spanned set has no ZIP64 records.
    {"MoreThan4GiBInAllOnDisks", "truncate -s 3G tree/one.bin tree/two.bin", {"--span", "1440"},
     "mksfx: --span: a spanned set holds at most 65,535 entries, 4 GiB unpacked and 2 GiB of archive; this archive "
     "needs ZIP64 records\n"},
    {"NothingInIt", "rm tree/ok.txt", {}, "mksfx: tree: the folder holds no files or folders\n"},
};

// Names each instantiated test after the case's name field. googletest needs these names to be
// unique and made only of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<FolderRefusal>& info) { return info.param.name; }

class FolderRefusalTest : public SfxTest, public ::testing::WithParamInterface<FolderRefusal> {};

// The tree and ok.txt must exist before the case's command runs, because several commands work
// inside tree or remove ok.txt.
TEST_P(FolderRefusalTest, RefusesNamingTheEntryAndLeavesNoOutput) {
  fs::create_directories(dir / "tree");
  WriteText(dir / "tree/ok.txt", "fine\n");
  Make(GetParam().make);
  RunResult r = Build(GetParam().options, "tree");
  // A refusal exits with 1, writes only the expected message to stderr and writes nothing to
  // stdout.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_EQ(r.out, "");
  // Afterwards the folder holds just the starting files and tree, so neither an output file nor a
  // partial one was left.
  std::vector<std::string> expected = INITIAL_FILES;
  expected.push_back("tree");
  ExpectOnlyFiles(expected);
}

// ValuesIn runs the test once for each FOLDER_REFUSALS entry.
INSTANTIATE_TEST_SUITE_P(Folders, FolderRefusalTest, ::testing::ValuesIn(FOLDER_REFUSALS), CaseName);

}  // namespace
