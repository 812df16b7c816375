// Names stored in UTF-8: a folder's names as the system gives them, and an
// archive's names, kept when flagged as UTF-8 or in ASCII, else read from a
// Unicode path field, from UTF-8 of a Unix host, from the OEM code page of
// an MS-DOS or Windows host, or from --codepage; the stored bytes and flags,
// what unzip, Python's zipfile and --list read back, refusals.
#include <filesystem>

#include "sfx_test.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

const char PYTHON_NAMES[] =
    "import sys, zipfile; print('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))";

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The name in both headers as given, bit 11 set when it is not ASCII and
// clear when it is, no Unicode path field; a flagged one not marked as made
// on a FAT host, whose names unzip reads in the OEM code page whatever the
// flag says.
void ExpectUtf8Name(const Bytes& out, const CentralRecord& r, const std::string& utf8) {
  LocalRecord l = ReadLocal(out, r.localOffset);
  EXPECT_EQ(r.name, utf8);
  EXPECT_EQ(l.name, utf8);
  std::uint16_t flag = IsAscii(utf8) ? 0 : 0x800;
  EXPECT_EQ(r.flags & 0x800, flag) << utf8;
  EXPECT_EQ(l.flags & 0x800, flag) << utf8;
  if (flag) {
    EXPECT_NE(U16(out, r.at + 4) >> 8, 0) << "made on a FAT host: " << utf8;
  }
  for (const std::string* extra : {&r.extra, static_cast<const std::string*>(&l.extra)}) {
    std::uint32_t crc = 0;
    std::string found;
    EXPECT_FALSE(FindUnicodePath(*extra, crc, found)) << utf8;
  }
}

class NameTest : public SfxTest {
 protected:
  // The names as unzip -Z1, Python's zipfile and --list read them back, one
  // per line in central directory order, each expected to be names.
  void ExpectReadBack(const std::vector<std::string>& names) {
    std::string lines;
    for (const std::string& n : names) lines += n + "\n";
    EXPECT_EQ(Shell("LC_ALL=C.UTF-8 unzip -Z1 out.exe", dir.path()).out, lines);
    EXPECT_EQ(Shell(Quote(PYTHON_PROGRAM) + " -c " + Quote(PYTHON_NAMES) + " out.exe", dir.path()).out, lines);
    // --list's rows, between the dashed lines, have the name from column 30.
    RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
    EXPECT_EQ(list.exitCode, 0) << list.err;
    std::string listed;
    std::size_t at = list.out.find("-----   ----\n");
    for (at = at == std::string::npos ? at : at + 13; at < list.out.size() && list.out.compare(at, 10, "--------- ") != 0;) {
      std::size_t end = list.out.find('\n', at);
      if (end == std::string::npos) break;
      listed += list.out.substr(at + 30, end + 1 - at - 30);
      at = end + 1;
    }
    EXPECT_EQ(listed, lines) << list.out;
  }
};

// A folder's names, each with the code page given: it limits them no more.
struct NameCase {
  const char* name;
  std::string utf8;
  unsigned codePage;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const NameCase NAME_CASES[] = {
    {"Acute", "caf\xc3\xa9.txt", 1252},
    {"Euro", "\xe2\x82\xac uro.txt", 1252},
    {"BoxDrawing", "\xe2\x95\xac.txt", 437},
    {"Caron", "\xc4\x8d.txt", 1250},
    {"Kanji", "\xe6\x97\xa5\xe6\x9c\xac.txt", 932},
    {"AsciiAsItIs", "plain name.txt", 932},
    // Names that no longer have to fit the code page.
    {"CyrillicWith1252", "\xd0\xb6.txt", 1252},
    {"AcuteWith1251", "\xc3\xa9.txt", 1251},
    {"EuroWith437", "\xe2\x82\xac.txt", 437},
    {"YenWith932", "\xc2\xa5.txt", 932},
    {"GreekWith1252", "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt", 1252},
    {"HebrewWith1252", "\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa.txt", 1252},
    {"ChineseWith1252", "\xe4\xb8\xad\xe6\x96\x87.txt", 1252},
    {"OmegaWith1252", "\xce\xa9.txt", 1252},
    {"EmojiWith1252", "\xf0\x9f\x98\x80.txt", 1252},
    {"CombiningAcuteWith1252", "cafe\xcc\x81.txt", 1252},
    // U+30BD is 0x83 0x5C in code page 932, a trail byte '\' once refused.
    {"KatakanaSoWith932", "\xe3\x82\xbd.txt", 932},
};

std::string NameCaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }

class FolderNameTest : public NameTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FolderNameTest, StoresTheNameInUtf8) {
  const NameCase& c = GetParam();
  fs::create_directories(dir / "tree/sub");
  WriteText(dir / ("tree/sub/" + c.utf8), "content\n");
  RunResult r = Build({"--codepage", std::to_string(c.codePage)}, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes out = ReadBytes(dir / "out.exe");
  CentralView v = ReadCentral(out);
  ASSERT_EQ(v.records.size(), 1u);
  ExpectUtf8Name(out, v.records[0], "sub/" + c.utf8);
  ExpectReadBack({"sub/" + c.utf8});
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(ReadText(dir / ("x/sub/" + c.utf8)), "content\n");
}

INSTANTIATE_TEST_SUITE_P(Names, FolderNameTest, ::testing::ValuesIn(NAME_CASES), NameCaseName);

// The stored name is counted in bytes of UTF-8: 98 acute accents and ".txt"
// are 200 bytes, one more is too many.
TEST_F(NameTest, ANameFitsWhenItsUtf8BytesDo) {
  std::string name;
  for (int i = 0; i < 98; ++i) name += "\xc3\xa9";
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/" + name + ".txt"), "x");
  RunResult r = Build({}, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadCentral(ReadBytes(dir / "out.exe")).records[0].name, name + ".txt");
  fs::remove_all(dir / "tree");
  fs::remove(dir / "out.exe");
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/" + name + "\xc3\xa9.txt"), "x");
  r = Build({}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: tree: entry \"" + name + "\xc3\xa9.txt\": the name is 202 bytes long in UTF-8, more than "
                   "the 200 the extractor reads\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// Archives read from a file.
class ArchiveNameTest : public NameTest {
 protected:
  Bytes BuildFrom(const std::string& kind, const std::vector<std::string>& options = {}) {
    MakeWithPython(kind);
    RunResult r = Build(options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadBytes(dir / "out.exe");
  }
};

// Python flags them as UTF-8: the archive comes over as it was, whatever
// --codepage says.
TEST_F(ArchiveNameTest, KeepsNamesFlaggedAsUtf8AndAsciiNamesByteForByte) {
  for (const char* codePage : {"1252", "437"}) {
    Bytes out = BuildFrom("utf8-names", {"--codepage", codePage});
    Bytes zip = ReadBytes(dir / "in.zip");
    Params p = ReadParams(out);
    std::size_t central = ReadCentral(zip).records[0].at;
    EXPECT_TRUE(Bytes(out.begin() + p.archiveOffset, out.begin() + p.archiveOffset + central) ==
                Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(central)))
        << codePage;
    ExpectReadBack({"caf\xc3\xa9/na\xc3\xafve.txt", "plain.txt", "dossier \xc3\xa9t\xc3\xa9/"});
  }
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(Shell("cd x && find . | sort", dir.path()).out,
            ".\n./caf\xc3\xa9\n./caf\xc3\xa9/na\xc3\xafve.txt\n./dossier \xc3\xa9t\xc3\xa9\n./plain.txt\n");
}

const std::vector<std::string> SCRIPT_NAMES = {
    "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac.txt",
    "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0.txt",
    "\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa.txt",
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/\xe4\xb8\xad\xe6\x96\x87.txt",
    "\xf0\x9f\x98\x80.txt",
    "cafe\xcc\x81.txt",
    "caf\xc3\xa9.txt",
};

// Flagged by Python; unflagged, with Unicode path fields or as Unix UTF-8,
// by Info-ZIP zip. The decomposed and the precomposed "café" are two names
// on Windows too, which does not normalize them.
TEST_F(ArchiveNameTest, StoresNamesOfManyScriptsInUtf8) {
  for (const char* maker : {"python", "zip"}) {
    if (std::string(maker) == "python") {
      MakeWithPython("script-names");
    } else {
      for (const std::string& name : SCRIPT_NAMES) {
        fs::create_directories(fs::path(dir / ("tree/" + name)).parent_path());
        WriteText(dir / ("tree/" + name), name + "\n");
      }
      fs::remove(dir / "in.zip");
      Make("cd tree && LC_ALL=C.UTF-8 zip -q -X -D ../in.zip " + [] {
        std::string args;
        for (const std::string& name : SCRIPT_NAMES) args += " " + Quote(name);
        return args;
      }());
    }
    RunResult r = Build({});
    ASSERT_EQ(r.exitCode, 0) << maker << ": " << r.err;
    Bytes out = ReadBytes(dir / "out.exe");
    CentralView v = ReadCentral(out);
    ASSERT_EQ(v.records.size(), SCRIPT_NAMES.size()) << maker;
    for (std::size_t i = 0; i < SCRIPT_NAMES.size(); ++i) ExpectUtf8Name(out, v.records[i], SCRIPT_NAMES[i]);
    ExpectReadBack(SCRIPT_NAMES);
    fs::remove_all(dir / "x");
    Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
    for (const std::string& name : SCRIPT_NAMES) EXPECT_EQ(ReadText(dir / ("x/" + name)), name + "\n") << maker;
  }
}

// Each unflagged name that is not ASCII is read from where it is given and
// stored in UTF-8, flagged.
struct ArchiveCase {
  const char* name;
  const char* kind;
  std::vector<std::string> options;
  std::string utf8;
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

const ArchiveCase ARCHIVE_CASES[] = {
    // A Unicode path field of version 1 whose CRC is the stored name's.
    {"UnicodePathField", "unicode-path", {}, "caf\xc3\xa9.txt"},
    {"UnicodePathFieldOfAUnixHost", "unicode-path-version-1", {}, "caf\xc3\xa9.txt"},
    {"UnixHostUtf8", "unix-utf8-name", {}, "caf\xc3\xa9.txt"},
    // The name needs no room in the extra field, which is full.
    {"UnixHostUtf8WithAFullExtraField", "utf8-name-full-extra", {}, "caf\xc3\xa9.txt"},
    // Unix bytes that are no UTF-8 are read in --codepage.
    {"UnixHostLatin1In1252", "unix-latin1-name", {}, "caf\xc3\xa9.txt"},
    {"UnixHostLatin1In1251", "unix-latin1-name", {"--codepage", "1251"}, "caf\xd0\xb9.txt"},
    // MS-DOS and Windows hosts: the OEM code page, whatever --codepage says.
    {"FatHostIn437", "windows-oem-name", {}, "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"NtfsHostIn437", "ntfs-oem-name", {}, "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"FatHostIn437With1250", "windows-oem-name", {"--codepage", "1250"}, "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"FatHostIn437With1251", "windows-oem-name", {"--codepage", "1251"}, "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"FatHostIn850", "oem-850-name", {"--oem-codepage", "850"}, "s\xc3\xb8ren.txt"},
    {"FatHostIn437Not850", "oem-850-name", {}, "s\xc2\xa2ren.txt"},
    // 0xE9 is theta in code page 437, e acute in 1252.
    {"FatHostAnsiBytesIn437", "windows-ansi-name", {}, "caf\xce\x98.txt"},
    {"FatHostAnsiBytesIn1252", "windows-ansi-name", {"--oem-codepage", "1252"}, "caf\xc3\xa9.txt"},
    {"Omega", "omega-name", {}, "\xce\xa9.txt"},
};

class ArchiveCaseTest : public ArchiveNameTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchiveCaseTest, StoresTheNameInUtf8) {
  const ArchiveCase& c = GetParam();
  Bytes out = BuildFrom(c.kind, c.options);
  ExpectUtf8Name(out, ReadCentral(out).records[0], c.utf8);
  ExpectReadBack({c.utf8});
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(Shell("cd x && find . -type f", dir.path()).out, "./" + c.utf8 + "\n");
}

INSTANTIATE_TEST_SUITE_P(Sources, ArchiveCaseTest, ::testing::ValuesIn(ARCHIVE_CASES),
                         [](const ::testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.name); });

// As unzip reads it: only a field of version 1 whose CRC is that of the
// stored name gives the name.
TEST_F(ArchiveNameTest, TakesAUnicodePathFieldOnlyOfVersion1AndForTheStoredName) {
  const struct {
    const char* kind;
    std::string stored;
  } cases[] = {
      {"unicode-path-version-1", "caf\xc3\xa9.txt"},
      {"unicode-path-version-2", "plain.txt"},
      {"unicode-path-of-another-name", "plain.txt"},
  };
  for (const auto& c : cases) {
    Bytes out = BuildFrom(c.kind);
    EXPECT_EQ(ReadCentral(out).records[0].name, c.stored) << c.kind;
  }
}

struct RefusedCase {
  const char* name;
  const char* kind;
  std::vector<std::string> options;
  std::string message;
};

const RefusedCase REFUSED_CASES[] = {
    {"OemNameThatIsNoTextInItsCodePage", "oem-932-lead-byte-alone", {"--oem-codepage", "932"},
     "mksfx: in.zip: entry \"\x81.txt\": the name has bytes without a character in its OEM code page, 932\n"},
    {"UnixNameThatIsNoTextInTheCodePage", "unix-byte-without-character", {},
     "mksfx: in.zip: entry \"\x81.txt\": the name has bytes without a character in the code page of unmarked "
     "names (--codepage), 1252\n"},
    {"FlaggedNameThatIsNoUtf8", "utf8-flag-on-latin1", {},
     "mksfx: in.zip: entry \"caf\xe9.txt\": the name is not valid UTF-8\n"},
    // 120 acute accents: 120 bytes in code page 1252, 240 in UTF-8.
    {"NameLongerThan200BytesInUtf8", "long-utf8-name", {},
     "mksfx: in.zip: entry \"" + [] {
       std::string s;
       for (int i = 0; i < 120; ++i) s += "\xc3\xa9";
       return s;
     }() + ".txt\": the name is 244 bytes long in UTF-8, more than the 200 the extractor reads\n"},
};

TEST_F(ArchiveNameTest, RefusesNamesThatAreNoTextOrTooLong) {
  for (const RefusedCase& c : REFUSED_CASES) {
    MakeWithPython(c.kind);
    RunResult r = Build(c.options);
    EXPECT_EQ(r.exitCode, 1) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
    EXPECT_FALSE(FileExists(dir / "out.exe")) << c.name;
  }
}

}  // namespace
