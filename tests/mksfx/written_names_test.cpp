// Names the extractor writes otherwise than they are stored: each named in a
// warning with both forms, the build going on; and --list shows every name
// as the extractor writes it.
#include <filesystem>
#include <fstream>

#include "sfx_test.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

struct WrittenNameCase {
  const char* name;
  const char* make;  // "python:KIND" makes in.zip; otherwise a shell command filling the folder "tree"
  std::string warnings;             // whole stderr
  std::vector<std::string> listed;  // the names --list shows, in order
};

void PrintTo(const WrittenNameCase& c, std::ostream* os) { *os << c.name; }

const WrittenNameCase WRITTEN_NAME_CASES[] = {
    {"DoubledSeparator", "python:name-doubled-separator",
     "mksfx: warning: in.zip: entry \"a//b.txt\" is written as \"a/b.txt\" (empty parts of the path are dropped)\n",
     {"a/b.txt"}},
    {"TrailingDotAndBlank", "python:name-trailing-dot-blank",
     "mksfx: warning: in.zip: entry \"x. /y.txt\" is written as \"x/y.txt\" (Windows drops the dots and blanks that "
     "end a name)\n",
     {"x/y.txt"}},
    {"DevicesAndAColon", "python:name-devices",
     "mksfx: warning: in.zip: entry \"CON\" is written as \"_CON\" (\"CON\" is a device's name on Windows)\n"
     "mksfx: warning: in.zip: entry \"aux.txt\" is written as \"_aux.txt\" (\"aux.txt\" is a device's name on "
     "Windows)\n"
     "mksfx: warning: in.zip: entry \"sub\\com1.log\" is written as \"sub/_com1.log\" (\"com1.log\" is a device's "
     "name on Windows)\n"
     "mksfx: warning: in.zip: entry \"ab:c.txt\" is written as \"ab_c.txt\" (Windows file names cannot hold ':')\n",
     {"_CON", "_aux.txt", "sub/_com1.log", "ab_c.txt"}},
    {"DevicesInAFolder", "touch tree/CON tree/lpt9.TXT tree/conin\\$",
     "mksfx: warning: tree: entry \"CON\" is written as \"_CON\" (\"CON\" is a device's name on Windows)\n"
     "mksfx: warning: tree: entry \"conin$\" is written as \"_conin$\" (\"conin$\" is a device's name on Windows)\n"
     "mksfx: warning: tree: entry \"lpt9.TXT\" is written as \"_lpt9.TXT\" (\"lpt9.TXT\" is a device's name on "
     "Windows)\n",
     {"_CON", "_conin$", "_lpt9.TXT"}},
    {"TrailingDotInAFolder", "mkdir 'tree/dir.' && touch 'tree/dir./a.txt' 'tree/b '",
     "mksfx: warning: tree: entry \"b \" is written as \"b\" (Windows drops the dots and blanks that end a name)\n"
     "mksfx: warning: tree: entry \"dir./a.txt\" is written as \"dir/a.txt\" (Windows drops the dots and blanks that "
     "end a name)\n",
     {"b", "dir/a.txt"}},
    // Names the extractor writes as stored: no warning.
    {"DeviceNamesOnlyInPart", "touch tree/CONSOLE tree/com0 tree/nul_file tree/x.aux",
     "", {"CONSOLE", "com0", "nul_file", "x.aux"}},
};

std::string CaseName(const ::testing::TestParamInfo<WrittenNameCase>& info) { return info.param.name; }

class WrittenNameTest : public SfxTest, public ::testing::WithParamInterface<WrittenNameCase> {};

// The names of --list, between its dashed lines.
std::vector<std::string> ListedNames(const std::string& listing) {
  const std::string above = "---------  ---------- -----   ----\n", below = "---------                     -------\n";
  const std::size_t nameColumn = 30;
  std::vector<std::string> names;
  std::size_t end = listing.find(below);
  for (std::size_t at = listing.find(above) + above.size(); at < end;) {
    std::size_t line = listing.find('\n', at);
    names.push_back(listing.substr(at + nameColumn, line - at - nameColumn));
    at = line + 1;
  }
  return names;
}

TEST_P(WrittenNameTest, WarnsNamingBothFormsAndListsTheWrittenName) {
  std::string make = GetParam().make, input = "in.zip";
  if (make.compare(0, 7, "python:") == 0) {
    MakeWithPython(make.substr(7));
  } else {
    fs::create_directories(dir / "tree");
    Make(make);
    input = "tree";
  }
  RunResult r = Build({}, input);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, GetParam().warnings);
  EXPECT_EQ(r.out, "");
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(ListedNames(list.out), GetParam().listed) << list.out;
}

INSTANTIATE_TEST_SUITE_P(Names, WrittenNameTest, ::testing::ValuesIn(WRITTEN_NAME_CASES), CaseName);

// A Unicode path field that gives another name in plain ASCII decides the
// name: it becomes the stored name, which the extractor writes, and the
// field goes; mksfx -v, --list and unzip -l all show that name.
TEST_F(SfxTest, AnAsciiUnicodePathNameBecomesTheStoredName) {
  MakeWithPython("unicode-path-ascii");
  RunResult r = Build({"-v"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "  copying: setup.exe (stored 0%)\n");
  Bytes out = ReadBytes(dir / "out.exe");
  CentralRecord central = ReadCentral(out).records[0];
  LocalRecord local = ReadLocal(out, central.localOffset);
  EXPECT_EQ(central.name, "setup.exe");
  EXPECT_EQ(local.name, "setup.exe");
  EXPECT_EQ(central.extra, "");
  EXPECT_EQ(local.extra, "");
  EXPECT_EQ(ListedNames(RunMksfx({"--list", "out.exe"}, dir.path()).out), std::vector<std::string>{"setup.exe"});
  EXPECT_EQ(Shell("unzip -Z1 out.exe", dir.path()).out, "setup.exe\n");
}

// --list shows what the extractor reads, the stored name, whatever a Unicode
// path field of another self-extractor says.
TEST_F(SfxTest, ListShowsTheStoredNameNotTheUnicodePathField) {
  MakeWithPython("unicode-path-ascii");
  ASSERT_EQ(Build({}).exitCode, 0);
  // The same self-extractor as an older builder made it: stored name and field as they came.
  Bytes out = ReadBytes(dir / "out.exe");
  Bytes zip = ReadBytes(dir / "in.zip");
  Params p = ReadParams(out);
  out.resize(p.archiveOffset);
  out.insert(out.end(), zip.begin(), zip.end());
  SetU32(out, p.at + offsetof(SfxParamsBlock, eocdOffset),
         static_cast<std::uint32_t>(p.archiveOffset + ReadCentral(zip).endAt));
  WriteBytes(dir / "old.exe", out);
  RunResult list = RunMksfx({"--list", "old.exe"}, dir.path());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(ListedNames(list.out), std::vector<std::string>{"readme.txt"});
}

}  // namespace

// Every name of the table the extractor's tests read too: --list shows the
// name the extractor writes, and each one written otherwise than stored is
// named in a warning with both forms.
TEST_F(SfxTest, ListsEveryNameOfTheTableAsTheExtractorWritesIt) {
  std::ifstream table(SOURCE_DIR "/tests/written_names.txt");
  ASSERT_TRUE(table) << "cannot read the table of names";
  std::vector<std::string> listed, changed;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> quoted;
    for (std::size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
      std::size_t close = line.find('"', open + 1);
      quoted.push_back(line.substr(open + 1, close - open - 1));
      open = close;
    }
    ASSERT_EQ(quoted.size(), 2u) << line;
    listed.push_back(quoted[1]);
    if (quoted[0] != quoted[1])
      changed.push_back("mksfx: warning: in.zip: entry \"" + quoted[0] + "\" is written as \"" + quoted[1] + "\" (");
  }
  MakeWithPython("name-table");
  RunResult r = Build({});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> warnings;
  for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    warnings.push_back(r.err.substr(at, end - at));
  ASSERT_EQ(warnings.size(), changed.size()) << r.err;
  for (std::size_t i = 0; i < changed.size(); ++i)
    EXPECT_EQ(warnings[i].compare(0, changed[i].size(), changed[i]), 0) << warnings[i] << "\nnot\n" << changed[i];
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  ASSERT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(ListedNames(list.out), listed) << list.out;
}
