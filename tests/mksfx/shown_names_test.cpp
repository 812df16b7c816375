// Names as mksfx prints them: a control character (C0, DEL, or C1 in UTF-8)
// or a mark that turns the order text is shown in is shown as \xHH, byte by
// byte, in refusals, warnings, -v lines and --list,
// for a folder's files and an archive's entries alike, and so is one in a
// path given on the command line.
#include <algorithm>
#include <filesystem>

#include "sfx_test.h"

namespace fs = std::filesystem;

namespace {

struct ControlCase {
  const char* name;
  std::string character;  // the bytes in the name, in UTF-8
  std::string shown;      // as mksfx prints them
  std::string refusal;    // why a Windows name cannot hold it; empty when it can
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

const ControlCase CONTROL_CASES[] = {
    {"Escape", "\x1b", "\\x1B", "Windows file names cannot hold the control character 0x1B"},
    {"LineFeed", "\n", "\\x0A", "Windows file names cannot hold the control character 0x0A"},
    {"Tab", "\t", "\\x09", "Windows file names cannot hold the control character 0x09"},
    {"Delete", "\x7f", "\\x7F", ""},
    {"NextLineC1", "\xc2\x85", "\\xC2\\x85", ""},
    // Marks that turn the order a terminal shows text in: "a<U+202E>b.txt"
    // would show as "atxt.b".
    {"RightToLeftOverride", "\xe2\x80\xae", "\\xE2\\x80\\xAE", ""},
    {"LeftToRightEmbedding", "\xe2\x80\xaa", "\\xE2\\x80\\xAA", ""},
    {"RightToLeftMark", "\xe2\x80\x8f", "\\xE2\\x80\\x8F", ""},
    {"LeftToRightIsolate", "\xe2\x81\xa6", "\\xE2\\x81\\xA6", ""},
    {"PopDirectionalIsolate", "\xe2\x81\xa9", "\\xE2\\x81\\xA9", ""},
    {"ArabicLetterMark", "\xd8\x9c", "\\xD8\\x9C", ""},
    // Neighbours of those, which are shown as they are.
    {"ZeroWidthJoiner", "\xe2\x80\x8d", "\xe2\x80\x8d", ""},
    {"NarrowNoBreakSpace", "\xe2\x80\xaf", "\xe2\x80\xaf", ""},
    {"FunctionApplication", "\xe2\x81\xa1", "\xe2\x81\xa1", ""},
};

std::string CaseName(const ::testing::TestParamInfo<ControlCase>& info) { return info.param.name; }

class ShownNameTest : public SfxTest, public ::testing::WithParamInterface<ControlCase> {
 protected:
  std::string Name(const std::string& around = "ab") const {
    return around.substr(0, 1) + GetParam().character + around.substr(1) + ".txt";
  }
  std::string Shown(const std::string& around = "ab") const {
    return around.substr(0, 1) + GetParam().shown + around.substr(1) + ".txt";
  }
  // in.zip holding the names given, each with one byte of data, made by
  // Python's zipfile (zip takes no such names from the command line).
  void MakeZip(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& n : names) {
      std::string escaped;
      for (unsigned char c : n) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", c);
        escaped += code;
      }
      list += "b'" + escaped + "',";
    }
    Make(std::string(PYTHON_PROGRAM) + " -c \"import zipfile, warnings; warnings.simplefilter('ignore')\n"
         "with zipfile.ZipFile('in.zip', 'w') as z:\n"
         "    for n in [" + list + "]: z.writestr(zipfile.ZipInfo(n.decode('utf-8'), (2020, 1, 1, 0, 0, 0)), b'x')\"");
  }
  // The first entry's line of --list.
  std::string ListedLine(const std::string& file) {
    RunResult r = RunMksfx({"--list", file}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::size_t at = r.out.find("----\n");
    return at == std::string::npos ? r.out : r.out.substr(at + 5, r.out.find('\n', at + 5) - at - 5);
  }
};

TEST_P(ShownNameTest, AFolderFileIsShownEscapedInItsRefusalOrLines) {
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/" + Name()), "x");
  RunResult r = Build({"-v"}, "tree");
  if (!GetParam().refusal.empty()) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mksfx: tree: entry \"" + Shown() + "\": " + GetParam().refusal + "\n");
    EXPECT_FALSE(FileExists(dir / "out.exe"));
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "  adding: " + Shown() + " (stored 0%)\n");
  EXPECT_EQ(ListedLine("out.exe").substr(30), Shown());
  // Refused when another name meets it on Windows: both shown escaped.
  WriteText(dir / ("tree/" + Name("AB")), "x");
  r = Build({}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: tree: entries \"" + Shown("AB") + "\" and \"" + Shown() +
                       "\" would be written as one on Windows, which takes the two names for the same\n");
}

TEST_P(ShownNameTest, AnArchiveEntryIsShownEscapedInItsRefusalOrLines) {
  MakeZip({Name()});
  RunResult r = Build({"-v"});
  if (!GetParam().refusal.empty()) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "mksfx: in.zip: entry \"" + Shown() + "\": " + GetParam().refusal + "\n");
    EXPECT_FALSE(FileExists(dir / "out.exe"));
    return;
  }
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "  copying: " + Shown() + " (stored 0%)\n");
  EXPECT_EQ(ListedLine("out.exe").substr(30), Shown());
  MakeZip({Name(), Name()});
  r = Build({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: in.zip: entry \"" + Shown() + "\": the archive holds it twice\n");
}

// mksfx stores no C0 control in a name; one patched in stands for a
// self-extractor that an older builder made.
TEST_P(ShownNameTest, ListShowsAStoredNameEscaped) {
  // Of the same length; outside ASCII where the character is, so that the
  // name is flagged as UTF-8.
  const std::string stands[] = {"Q", "\xc3\xa9", "\xe2\x82\xac"};  // Q, e acute, euro sign
  std::string stand = stands[GetParam().character.size() - 1];
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/a" + stand + "b.txt"), "x");
  ASSERT_EQ(Build({}, "tree").exitCode, 0);
  Bytes out = ReadBytes(dir / "out.exe");
  const std::string name = "a" + stand + "b.txt", to = Name();
  const Bytes from(name.begin(), name.end());
  int patched = 0;
  for (auto at = out.begin(); (at = std::search(at, out.end(), from.begin(), from.end())) != out.end(); ++patched)
    std::copy(to.begin(), to.end(), at);
  ASSERT_EQ(patched, 2);  // the local and the central header
  WriteBytes(dir / "out.exe", out);
  EXPECT_EQ(ListedLine("out.exe").substr(30), Shown());
}

// A path given on the command line, in an error and in --list's first line.
TEST_P(ShownNameTest, APathIsShownEscaped) {
  RunResult r = RunMksfx({"--list", Name()}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: cannot read file " + Shown() + ": No such file or directory\n");
  Make("zip -q -X in.zip a.txt");
  ASSERT_EQ(Build({}).exitCode, 0);
  fs::rename(dir / "out.exe", dir / Name());
  r = RunMksfx({"--list", Name()}, dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Archive:  " + Shown() + "\n");
  r = RunMksfx({"--test", Name()}, dir.path());
  EXPECT_EQ(r.out, "No errors detected in " + Shown() + " (1 entry tested)\n");
}

INSTANTIATE_TEST_SUITE_P(Characters, ShownNameTest, ::testing::ValuesIn(CONTROL_CASES), CaseName);

}  // namespace
