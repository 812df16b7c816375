// Names in the target machine's code page: from a folder's UTF-8 names, and
// from archive entries that give their names in UTF-8 or in the OEM code
// page; the stored bytes, the Unicode path field that keeps the UTF-8 name
// for other tools, refusals.
#include <zlib.h>

#include <filesystem>

#include "sfx_test.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t CrcOf(const std::string& s) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// The stored name in both headers, bit 11 clear, and the UTF-8 name in a
// Unicode path field tied to the stored one in both (none for ASCII).
void ExpectStoredName(const Bytes& out, const CentralRecord& r, const std::string& stored, const std::string& utf8) {
  LocalRecord l = ReadLocal(out, r.localOffset);
  EXPECT_EQ(r.name, stored);
  EXPECT_EQ(l.name, stored);
  EXPECT_EQ(r.flags & 0x800, 0);
  EXPECT_EQ(l.flags & 0x800, 0);
  for (const std::string* extra : {&r.extra, static_cast<const std::string*>(&l.extra)}) {
    std::uint32_t crc = 0;
    std::string found;
    if (stored == utf8) {
      EXPECT_FALSE(FindUnicodePath(*extra, crc, found));
      continue;
    }
    ASSERT_TRUE(FindUnicodePath(*extra, crc, found));
    EXPECT_EQ(found, utf8);
    EXPECT_EQ(crc, CrcOf(stored));
  }
}

struct NameCase {
  const char* name;
  std::string utf8;
  unsigned codePage;
  std::string stored;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

const NameCase NAME_CASES[] = {
    {"AcuteIn1252", "caf\xc3\xa9.txt", 1252, "caf\xe9.txt"},
    {"EuroIn1252", "\xe2\x82\xac uro.txt", 1252, "\x80 uro.txt"},
    {"AcuteIn437", "caf\xc3\xa9.txt", 437, "caf\x82.txt"},
    {"BoxDrawingIn437", "\xe2\x95\xac.txt", 437, "\xce.txt"},
    {"SlashedOIn850", "\xc3\xb8.txt", 850, "\x9b.txt"},
    {"CaronIn1250", "\xc4\x8d.txt", 1250, "\xe8.txt"},
    {"CyrillicIn1251", "\xd0\xb6.txt", 1251, "\xe6.txt"},
    {"KanjiIn932", "\xe6\x97\xa5\xe6\x9c\xac.txt", 932, "\x93\xfa\x96\x7b.txt"},
    {"KatakanaIn932", "\xe3\x82\xab\xe3\x83\x8a.txt", 932, "\x83\x4a\x83\x69.txt"},
    {"AsciiAsItIs", "plain name.txt", 932, "plain name.txt"},
};

std::string NameCaseName(const ::testing::TestParamInfo<NameCase>& info) { return info.param.name; }

class FolderNameTest : public SfxTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(FolderNameTest, StoresTheNameInTheCodePage) {
  const NameCase& c = GetParam();
  fs::create_directories(dir / "tree/sub");
  WriteText(dir / ("tree/sub/" + c.utf8), "content\n");
  RunResult r = Build({"--codepage", std::to_string(c.codePage)}, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  CentralView v = ReadCentral(out);
  ASSERT_EQ(v.records.size(), 1u);
  ExpectStoredName(out, v.records[0], "sub/" + c.stored, "sub/" + c.utf8);
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(ReadText(dir / ("x/sub/" + c.utf8)), "content\n");
}

INSTANTIATE_TEST_SUITE_P(CodePages, FolderNameTest, ::testing::ValuesIn(NAME_CASES), NameCaseName);

struct MissingCase {
  const char* name;
  std::string utf8;
  unsigned codePage;
  std::string why;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

const MissingCase MISSING_CASES[] = {
    {"CyrillicIn1252", "\xd0\xb6.txt", 1252, "which has no character U+0436 (\xd0\xb6)"},
    {"AcuteIn1251", "\xc3\xa9.txt", 1251, "which has no character U+00E9 (\xc3\xa9)"},
    {"EuroIn437", "\xe2\x82\xac.txt", 437, "which has no character U+20AC (\xe2\x82\xac)"},
    // Some converters take the yen sign to 0x5C one way; with no best fit it has none.
    {"YenIn932", "\xc2\xa5.txt", 932, "which has no character U+00A5 (\xc2\xa5)"},
};

std::string MissingCaseName(const ::testing::TestParamInfo<MissingCase>& info) { return info.param.name; }

class MissingCharacterTest : public SfxTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingCharacterTest, RefusesTheName) {
  const MissingCase& c = GetParam();
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/" + c.utf8), "x");
  RunResult r = Build({"--codepage", std::to_string(c.codePage)}, "tree");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: tree: entry \"" + c.utf8 + "\": the name cannot be written in code page " +
                       std::to_string(c.codePage) + ", " + c.why + "\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

INSTANTIATE_TEST_SUITE_P(CodePages, MissingCharacterTest, ::testing::ValuesIn(MISSING_CASES), MissingCaseName);

TEST_F(SfxTest, ANameFitsWhenItsCodePageBytesDo) {
  std::string name;
  for (int i = 0; i < 120; ++i) name += "\xc3\xa9";  // 240 bytes of UTF-8, 120 in code page 1252
  fs::create_directories(dir / "tree");
  WriteText(dir / ("tree/" + name + ".txt"), "x");
  RunResult r = Build({}, "tree");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(ReadCentral(ReadBytes(dir / "out.exe")).records[0].name, std::string(120, '\xe9') + ".txt");
}

// Archives read from a file.
class ArchiveNameTest : public SfxTest {
 protected:
  Bytes BuildFrom(const std::string& kind, const std::vector<std::string>& options = {}) {
    MakeWithPython(kind);
    RunResult r = Build(options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadBytes(dir / "out.exe");
  }
};

TEST_F(ArchiveNameTest, ConvertsNamesFlaggedAsUtf8AndKeepsAsciiEntriesByteForByte) {
  Bytes out = BuildFrom("utf8-names");
  Bytes zip = ReadBytes(dir / "in.zip");
  CentralView v = ReadCentral(out), input = ReadCentral(zip);
  ASSERT_EQ(v.records.size(), 3u);
  ExpectStoredName(out, v.records[0], "caf\xe9/na\xefve.txt", "caf\xc3\xa9/na\xc3\xafve.txt");
  ExpectStoredName(out, v.records[2], "dossier \xe9t\xe9/", "dossier \xc3\xa9t\xc3\xa9/");
  LocalRecord plain = ReadLocal(out, v.records[1].localOffset), plainIn = ReadLocal(zip, input.records[1].localOffset);
  EXPECT_EQ(plain.name, "plain.txt");
  EXPECT_TRUE(Bytes(out.begin() + static_cast<std::ptrdiff_t>(plain.at),
                    out.begin() + static_cast<std::ptrdiff_t>(plain.dataAt + plain.compressedSize)) ==
              Bytes(zip.begin() + static_cast<std::ptrdiff_t>(plainIn.at),
                    zip.begin() + static_cast<std::ptrdiff_t>(plainIn.dataAt + plainIn.compressedSize)));
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(Shell("cd x && find . | sort", dir.path()).out,
            ".\n./caf\xc3\xa9\n./caf\xc3\xa9/na\xc3\xafve.txt\n./dossier \xc3\xa9t\xc3\xa9\n./plain.txt\n");
}

TEST_F(ArchiveNameTest, ConvertsToTheChosenCodePage) {
  Bytes out = BuildFrom("utf8-names", {"--codepage", "437"});
  ExpectStoredName(out, ReadCentral(out).records[0], "caf\x82/na\x8bve.txt", "caf\xc3\xa9/na\xc3\xafve.txt");
}

TEST_F(ArchiveNameTest, ConvertsTheNameOfAUnicodePathField) {
  Bytes out = BuildFrom("unicode-path");
  ExpectStoredName(out, ReadCentral(out).records[0], "caf\xe9.txt", "caf\xc3\xa9.txt");
}

// As unzip reads it: only a field of version 1 whose CRC is that of the
// stored name gives the name.
TEST_F(ArchiveNameTest, TakesAUnicodePathFieldOnlyOfVersion1AndForTheStoredName) {
  const struct {
    const char* kind;
    std::string stored;
  } cases[] = {
      {"unicode-path-version-1", "caf\xe9.txt"},
      {"unicode-path-version-2", "plain.txt"},
      {"unicode-path-of-another-name", "plain.txt"},
  };
  for (const auto& c : cases) {
    Bytes out = BuildFrom(c.kind);
    EXPECT_EQ(ReadCentral(out).records[0].name, c.stored) << c.kind;
  }
}

TEST_F(ArchiveNameTest, ConvertsUtf8NamesFromAUnixHost) {
  Bytes out = BuildFrom("unix-utf8-name");
  ExpectStoredName(out, ReadCentral(out).records[0], "caf\xe9.txt", "caf\xc3\xa9.txt");
}

TEST_F(ArchiveNameTest, LeavesUnflaggedNamesOfOtherHostsAsTheyAre) {
  Bytes out = BuildFrom("unix-latin1-name");
  Bytes zip = ReadBytes(dir / "in.zip");
  Params p = ReadParams(out);
  // The whole archive comes over unchanged but for its offsets.
  EXPECT_EQ(ReadCentral(out).records[0].name, "caf\xe9.txt");
  EXPECT_TRUE(Bytes(out.begin() + p.archiveOffset, out.begin() + p.archiveOffset + ReadCentral(zip).records[0].at) ==
              Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(ReadCentral(zip).records[0].at)));
}

// Unflagged names from MS-DOS and Windows hosts are in the OEM code page.
struct OemCase {
  const char* name;
  const char* kind;
  std::vector<std::string> options;
  std::string stored, utf8;
};

void PrintTo(const OemCase& c, std::ostream* os) { *os << c.name; }

const OemCase OEM_CASES[] = {
    {"FatHostIn437", "windows-oem-name", {}, "Gr\xfc\xdf" "e.txt", "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"NtfsHostIn437", "ntfs-oem-name", {}, "Gr\xfc\xdf" "e.txt", "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"FatHostIn437To1250", "windows-oem-name", {"--codepage", "1250"}, "Gr\xfc\xdf" "e.txt",
     "Gr\xc3\xbc\xc3\x9f" "e.txt"},
    {"FatHostIn850", "oem-850-name", {"--oem-codepage", "850"}, "s\xf8ren.txt", "s\xc3\xb8ren.txt"},
    {"FatHostIn437Not850", "oem-850-name", {}, "s\xa2ren.txt", "s\xc2\xa2ren.txt"},
};

class OemNameTest : public SfxTest, public ::testing::WithParamInterface<OemCase> {};

TEST_P(OemNameTest, ConvertsTheNameToTheTargetCodePage) {
  MakeWithPython(GetParam().kind);
  RunResult r = Build(GetParam().options);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  ExpectStoredName(out, ReadCentral(out).records[0], GetParam().stored, GetParam().utf8);
  Make("LC_ALL=C.UTF-8 unzip -q out.exe -d x");
  EXPECT_EQ(Shell("cd x && find . -type f", dir.path()).out, "./" + GetParam().utf8 + "\n");
}

INSTANTIATE_TEST_SUITE_P(Hosts, OemNameTest, ::testing::ValuesIn(OEM_CASES),
                         [](const ::testing::TestParamInfo<OemCase>& info) { return std::string(info.param.name); });

// Where the OEM bytes are the target's bytes already, the archive comes over
// as it was.
TEST_F(ArchiveNameTest, KeepsAnOemNameWhoseBytesTheTargetShares) {
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--codepage", "437"}, {"--oem-codepage", "1252"}}) {
    Bytes out = BuildFrom(options[0] == "--codepage" ? "windows-oem-name" : "windows-ansi-name", options);
    Bytes zip = ReadBytes(dir / "in.zip");
    Params p = ReadParams(out);
    std::size_t central = ReadCentral(zip).records[0].at;
    EXPECT_TRUE(Bytes(out.begin() + p.archiveOffset, out.begin() + p.archiveOffset + central) ==
                Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(central)))
        << options[0];
  }
}

TEST_F(ArchiveNameTest, RefusesAnOemNameTheTargetCannotHold) {
  MakeWithPython("windows-oem-name");
  RunResult r = Build({"--codepage", "1251"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "mksfx: in.zip: entry \"Gr\xc3\xbc\xc3\x9f" "e.txt\": the name cannot be written in code page 1251, which has "
            "no character U+00FC (\xc3\xbc)\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(ArchiveNameTest, RefusesAnOemNameThatIsNoTextInItsCodePage) {
  MakeWithPython("oem-932-lead-byte-alone");  // a lead byte followed by "."
  RunResult r = Build({"--oem-codepage", "932"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: in.zip: entry \"\x81.txt\": the name has bytes without a character in its OEM code page, "
                   "932\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(ArchiveNameTest, ANameLongInUtf8FitsWhenItsCodePageBytesDo) {
  Bytes out = BuildFrom("long-utf8-name");
  EXPECT_EQ(ReadCentral(out).records[0].name, std::string(120, '\xe9') + ".txt");
}

TEST_F(ArchiveNameTest, RefusesANameTheCodePageCannotHold) {
  MakeWithPython("omega-name");
  RunResult r = Build({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "mksfx: in.zip: entry \"\xce\xa9.txt\": the name cannot be written in code page 1252, which has no "
            "character U+03A9 (\xce\xa9)\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

}  // namespace
