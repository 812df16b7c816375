// --icon and --version-info: the refusals of bad icon files and settings, the
// resource tree laid out and read back, and on the real stubs the rebuilt
// resource section with the relocations moved behind it, the CRC and the
// checksum over the result, and what --dump and --list show of it.
#include <filesystem>
#include <functional>
#include <set>

#include "layout/resource_tree.h"
#include "layout/version_info.h"
#include "sfx_test.h"

namespace {

// A one-entry archive made from a.txt, built before each refusal case and in every real-stub
// fixture's SetUp.
const char ONE_ENTRY[] = "zip -q -X in.zip a.txt";

// Adds only MakeIcon to the SfxTest fixture, so the refusal tests and the real-stub tests share
// one way of making the icon file.
class ResourceTest : public SfxTest {
 protected:
  // make_icon.py's file: 16x16, 32x32 and 48x48 bitmaps, a 256x256 PNG.
  void MakeIcon(const std::string& name = "icon.ico") {
    // Each part is quoted on its own, so interpreter, script or file paths with blanks still reach
    // the shell as single words.
    Make(Quote(PYTHON_PROGRAM) + " " + Quote(MAKE_ICON_SCRIPT) + " " + Quote(name));
  }
};

// ---- Refusals ---------------------------------------------------------------

// Patches of make_icon.py's file: a 6-byte header, then 16 bytes per image.
std::size_t IconEntry(std::size_t image) { return 6 + 16 * (image - 1); }

// One row of the refusal table; name becomes the instance's test name through CaseName and is what
// PrintTo shows when a case fails.
struct RefusalCase {
  const char* name;
  // When patch is empty the test writes no icon.ico, so only in.zip joins the files expected to
  // remain.
  std::function<void(Bytes&)> patch;  // of icon.ico; none: no icon file is made
  std::vector<std::string> options;
  // Compared whole with stderr, trailing newline included.
  std::string message;  // whole stderr
};

// gtest prints a failing parameter with this function, so a case shows as its name rather than as
// the lambda and vectors it holds.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> WITH_ICON = {"--icon", "icon.ico"};

std::vector<std::string> Version(const std::string& setting) { return {"--version-info", setting}; }

// For example, BadVersion("FileVersion", "1.2.3") gives the line ending in "FileVersion \"1.2.3\"
// is not four numbers a.b.c.d, each 0 to 65535" and a newline.
std::string BadVersion(const std::string& key, const std::string& value) {
  return "mksfx: --version-info: " + key + " \"" + value + "\" is not four numbers a.b.c.d, each 0 to 65535\n";
}

// Patches follow the icon file's layout: the type at byte 2 (2 marks a cursor), the image count at
// byte 4, then each entry's size at IconEntry(n)+8 and its offset at IconEntry(n)+12. ListCutShort
// claims 60000 entries, which need 6 + 16*60000 = 960006 bytes. ImageOffsetWraps makes offset plus
// size pass 2^32. ImageOfNeitherKind zeroes the first 16 bytes of image 1. IconFileOver1MiB is one
// byte past the 1048576 limit. StubWithoutResources uses the fixture's own stub.exe, which has no
// resource section.
const RefusalCase REFUSAL_CASES[] = {
    {"NotAnIconFile", [](Bytes& b) { b.assign(100, 'x'); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (it does not start with an icon file's header)\n"},
    {"CursorFile", [](Bytes& b) { SetU16(b, 2, 2); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (it does not start with an icon file's header)\n"},
    {"ShorterThanAHeader", [](Bytes& b) { b.resize(5); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (it does not start with an icon file's header)\n"},
    {"NoImages", [](Bytes& b) { SetU16(b, 4, 0); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (it holds no images)\n"},
    {"ListCutShort", [](Bytes& b) { SetU16(b, 4, 60000); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (its list of 60000 images is cut short)\n"},
    {"ImageStartsPastTheEnd", [](Bytes& b) { SetU32(b, IconEntry(2) + 12, static_cast<std::uint32_t>(b.size())); },
     WITH_ICON, "mksfx: icon.ico: not an icon file (image 2 lies outside the file)\n"},
    {"ImageEndsPastTheEnd", [](Bytes& b) { SetU32(b, IconEntry(4) + 8, U32(b, IconEntry(4) + 8) + 1); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (image 4 lies outside the file)\n"},
    {"ImageOffsetWraps", [](Bytes& b) { SetU32(b, IconEntry(1) + 12, 0xFFFFFFF0); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (image 1 lies outside the file)\n"},
    {"ImageOfNeitherKind",
     [](Bytes& b) { std::fill_n(b.begin() + U32(b, IconEntry(1) + 12), 16, 0); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (image 1 is neither a bitmap nor a PNG picture)\n"},
    {"EmptyImage", [](Bytes& b) { SetU32(b, IconEntry(3) + 8, 0); }, WITH_ICON,
     "mksfx: icon.ico: not an icon file (image 3 is neither a bitmap nor a PNG picture)\n"},
    {"IconFileOver1MiB", [](Bytes& b) { b.resize(1048577); }, WITH_ICON,
     "mksfx: icon.ico: the icon file is 1048577 bytes long; at most 1048576 (1 MiB) are taken\n"},
    {"MissingIconFile", nullptr, {"--icon", "nothere.ico"},
     "mksfx: cannot read icon nothere.ico: No such file or directory\n"},
    {"UnknownKey", nullptr, Version("Comments=fine"),
     "mksfx: --version-info: unknown key \"Comments\" (the keys are FileVersion, ProductVersion, ProductName, "
     "CompanyName, FileDescription, LegalCopyright, OriginalFilename)\n"},
    {"KeyInOtherCase", nullptr, Version("productname=x"),
     "mksfx: --version-info: unknown key \"productname\" (the keys are FileVersion, ProductVersion, ProductName, "
     "CompanyName, FileDescription, LegalCopyright, OriginalFilename)\n"},
    {"NoEqualsSign", nullptr, Version("ProductName"), "mksfx: --version-info: \"ProductName\" is not KEY=VALUE\n"},
    {"KeyGivenTwice", nullptr, {"--version-info", "ProductName=a", "--version-info", "ProductName=a"},
     "mksfx: --version-info: ProductName is given twice\n"},
    {"ThreeNumbers", nullptr, Version("FileVersion=1.2.3"), BadVersion("FileVersion", "1.2.3")},
    {"FiveNumbers", nullptr, Version("FileVersion=1.2.3.4.5"), BadVersion("FileVersion", "1.2.3.4.5")},
    {"NumberAbove65535", nullptr, Version("ProductVersion=1.2.3.65536"), BadVersion("ProductVersion", "1.2.3.65536")},
    {"EmptyNumber", nullptr, Version("FileVersion=1..3.4"), BadVersion("FileVersion", "1..3.4")},
    {"Letter", nullptr, Version("FileVersion=1.2.x.4"), BadVersion("FileVersion", "1.2.x.4")},
    {"Sign", nullptr, Version("FileVersion=+1.2.3.4"), BadVersion("FileVersion", "+1.2.3.4")},
    {"TrailingBlank", nullptr, Version("FileVersion=1.2.3.4 "), BadVersion("FileVersion", "1.2.3.4 ")},
    {"EmptyVersion", nullptr, Version("ProductVersion="), BadVersion("ProductVersion", "")},
    {"ValueOf256Characters", nullptr, Version("CompanyName=" + std::string(256, 'c')),
     "mksfx: --version-info: CompanyName is 256 characters long; at most 255 fit\n"},
    {"ValueNotUtf8", nullptr, Version("LegalCopyright=\xa9 1999"),
     "mksfx: --version-info: the value of LegalCopyright is not UTF-8 text\n"},
    {"StubWithoutResources", nullptr, Version("ProductName=x"),
     "mksfx: stub.exe: has no resource section of its own to hold the icon and the version information\n"},
};

// The suffix gtest appends to each instance's name; the names in the table hold only letters and
// digits, as gtest requires.
std::string CaseName(const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; }

class ResourceRefusalTest : public ResourceTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ResourceRefusalTest, RefusesWithItsMessageAndWritesNothing) {
  const RefusalCase& c = GetParam();
  // The list starts from the fixture's initial files and grows only by what this test writes
  // itself, so ExpectOnlyFiles catches any output or leftover that a refused build leaves behind.
  std::vector<std::string> expected = INITIAL_FILES;
  Make(ONE_ENTRY);
  expected.push_back("in.zip");
  // The icon is made, patched in memory and written back before the build, so mksfx reads only the
  // damaged copy.
  if (c.patch) {
    MakeIcon();
    Bytes icon = ReadBytes(dir / "icon.ico");
    c.patch(icon);
    WriteBytes(dir / "icon.ico", icon);
    expected.push_back("icon.ico");
  }
  RunResult r = Build(c.options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, c.message);
  // A refusal prints nothing on stdout either.
  EXPECT_EQ(r.out, "");
  ExpectOnlyFiles(expected);
}

// One test per row of REFUSAL_CASES, named by CaseName.
INSTANTIATE_TEST_SUITE_P(Inputs, ResourceRefusalTest, ::testing::ValuesIn(REFUSAL_CASES), CaseName);

// ---- The resource tree --------------------------------------------------------

ResourceId Id(std::uint16_t n) { return ResourceId{n, {}}; }
// A name carries number 0 and non-empty text; Id leaves the text empty, and Describe uses exactly
// that emptiness to tell the two apart.
ResourceId Name(const std::u16string& text) { return ResourceId{0, text}; }

// Builds the least header ReadResources needs: one .rsrc section covering the given bytes at the
// given address, and the resource directory entry pointing at it; 0x40000040 marks it as readable
// initialized data.
PeHeaders SectionOnly(const Bytes& section, std::uint32_t address) {
  PeHeaders pe{};
  std::uint32_t size = static_cast<std::uint32_t>(section.size());
  pe.sections.push_back({".rsrc", size, address, size, 0, 0x40000040});
  // Sixteen directory entries, all empty except the resource one set next.
  pe.directories.assign(16, PeDirectory{0, 0});
  pe.directories[PE_RESOURCE_DIRECTORY] = {address, size};
  return pe;
}

// Renders type/name/language, the code page and the data size, with names quoted; each UTF-16 unit
// is narrowed to a char, which is enough for the ASCII names used here.
std::string Describe(const Resource& r) {
  auto id = [](const ResourceId& i) {
    return i.text.empty() ? std::to_string(i.number) : "\"" + std::string(i.text.begin(), i.text.end()) + "\"";
  };
  return id(r.type) + "/" + id(r.name) + "/" + std::to_string(r.language) + " cp" + std::to_string(r.codePage) +
         " " + std::to_string(r.data.size()) + " bytes";
}

TEST(ResourceTree, NamesComeBeforeNumbersAndEverythingReadsBack) {
  // Given out of order, with type 3 name 2 present in two languages and one resource holding no
  // data, so the sorting at every level and an empty payload are both exercised.
  const std::vector<Resource> given = {
      {Id(24), Id(1), 0x409, 0, Bytes{1, 2, 3}},
      {Name(u"ZETA"), Id(7), 0x409, 1252, Bytes(10, 7)},
      {Id(3), Name(u"beta"), 0x409, 0, Bytes{8}},
      {Id(3), Id(2), 0x409, 0, Bytes{}},
      {Id(3), Name(u"ALPHA"), 0x407, 0, Bytes{9}},
      {Id(3), Id(2), 0x407, 0, Bytes{5, 5}},
      {Name(u"abc"), Id(1), 0, 0, Bytes{6}},
  };
  // 0x5000 is the section's address; the data entries hold addresses rather than offsets, so the
  // same value must reach SectionOnly for the data to be found again.
  const Bytes section = LayOutResources(given, 0x5000);
  std::vector<std::string> read;
  for (const Resource& r : ReadResources(section, SectionOnly(section, 0x5000), "x")) read.push_back(Describe(r));
  // At each level names come before numbers, and numbers and languages ascend (0x407 = 1031 before
  // 0x409 = 1033); "abc" before "ZETA" shows that names compare without regard to case, since in
  // raw code units 'Z' sorts before 'a'.
  EXPECT_EQ(read, (std::vector<std::string>{
                      "\"abc\"/1/0 cp0 1 bytes",
                      "\"ZETA\"/7/1033 cp1252 10 bytes",
                      "3/\"ALPHA\"/1031 cp0 1 bytes",
                      "3/\"beta\"/1033 cp0 1 bytes",
                      "3/2/1031 cp0 2 bytes",
                      "3/2/1033 cp0 0 bytes",
                      "24/1/1033 cp0 3 bytes",
                  }));
  // The root directory's header holds the count of named entries at byte 12 and of numbered
  // entries at byte 14: "abc" and "ZETA", then 3 and 24.
  EXPECT_EQ(U16(section, 12), 2) << "named types";
  EXPECT_EQ(U16(section, 14), 2) << "numbered types";
  // Every data entry points at 8-aligned data inside the section.
  for (const Resource& r : ReadResources(section, SectionOnly(section, 0x5000), "x"))
    EXPECT_NE(std::search(section.begin(), section.end(), r.data.begin(), r.data.end()), section.end());
}

TEST(ResourceTree, ADamagedTreeIsRefusedNamingTheFile) {
  // The smallest valid tree: one type, one name, one language, four bytes of data.
  const Bytes good = LayOutResources({{Id(3), Id(1), 0x409, 0, Bytes{1, 2, 3, 4}}}, 0x5000);
  struct Damage {
    std::function<void(Bytes&)> change;
    const char* why;
  };
  // The root's first entry starts at byte 16, its id there and its offset at 20, where the top bit
  // marks a subdirectory. Setting that bit with offset 0 points back at the root, so the walk
  // never reaches data within three levels; 0x40 without the bit puts a data entry where the type
  // level needs a directory, and 200 numbered entries run past the section.
  const Damage damages[] = {
      {[](Bytes& s) { SetU32(s, 16 + 4, 0x80000000 | 0x7000); }, "an offset leads outside the resource section"},
      {[](Bytes& s) { SetU16(s, 14, 200); }, "an offset leads outside the resource section"},
      {[](Bytes& s) { SetU32(s, 16 + 4, 0x40); }, "data where a directory belongs"},
      {[](Bytes& s) { SetU32(s, 16, 0x10000); }, "a number above 65535"},
      {[](Bytes& s) { SetU32(s, 72, 0x9000); }, "a resource's data lies outside the file"},
      {[](Bytes& s) { SetU32(s, 16 + 4, 0x80000000); }, "more than three levels"},
  };
  for (const Damage& d : damages) {
    // Each damage starts from a fresh copy of the good tree, so only one fault is present at a
    // time.
    Bytes section = good;
    d.change(section);
    try {
      ReadResources(section, SectionOnly(section, 0x5000), "x.exe");
      // ADD_FAILURE records the miss and lets the remaining damages still run.
      ADD_FAILURE() << "no refusal for " << d.why;
    } catch (const BuildError& e) {
      // The message must carry the file name passed to ReadResources, here "x.exe".
      EXPECT_EQ(std::string(e.what()), std::string("x.exe: the resource tree is damaged (") + d.why + ")");
    }
  }
}

// No command line holds a NUL, but a value with one would end early in the
// resource: it is refused where the settings are read.
TEST(VersionSettings, AValueWithANulIsRefused) {
  try {
    // The length 15 keeps the NUL at index 13 and the 'b' after it; the char* constructor alone
    // would stop at the NUL and leave "ProductName=a".
    ParseVersionSettings({std::string("ProductName=a\0b", 15)});
    ADD_FAILURE() << "no refusal";
  } catch (const BuildError& e) {
    EXPECT_EQ(std::string(e.what()), "--version-info: the value of ProductName holds a NUL character");
  }
}

// ---- The real stubs -------------------------------------------------------------

enum class RealStub { Pe32, Pe32Plus };

std::string StubName(const ::testing::TestParamInfo<RealStub>& info) {
  return info.param == RealStub::Pe32 ? "Pe32" : "Pe32Plus";
}

// The literal is split after the two UTF-8 bytes because a hex escape would otherwise take the
// following 'b' as one more hex digit.
const std::vector<std::string> RESOURCE_OPTIONS = {
    "--icon", "icon.ico", "--version-info", "ProductName=Sample \xc3\x9c" "bung", "--version-info",
    "FileVersion=1.2.3.4"};
// The four images make_icon.py writes, listed in that order.
const char ICONS_LINE[] = "icons: 16x16 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 32-bit PNG\n";
// FileVersion shows before ProductName although the options give them the other way round, so the
// dump keeps the order of the keys in the unknown-key message, not the command line's.
const char VERSION_LINE[] = "version: FileVersion \"1.2.3.4\", ProductName \"Sample \xc3\x9c" "bung\"\n";
// The icons built into the real stub, shown when --icon is not given.
const char STUB_ICONS_LINE[] = "icons: 32x32 4-bit, 16x16 4-bit\n";

class RealStubResourceTest : public ResourceTest, public ::testing::WithParamInterface<RealStub> {
 protected:
  void SetUp() override {
    std::string built = GetParam() == RealStub::Pe32 ? REAL_STUB_PATH : REAL_STUB64_PATH;
    // GTEST_SKIP in SetUp skips the test body as well, so a missing stub build is reported as
    // skipped rather than failed.
    if (!FileExists(built)) GTEST_SKIP() << "no built stub at " << built;
    std::filesystem::copy_file(built, dir / "stub.exe", std::filesystem::copy_options::overwrite_existing);
    // The untouched stub is kept for comparison with the built output.
    stub = ReadBytes(dir / "stub.exe");
    Make(ONE_ENTRY);
    MakeIcon();
  }

  std::string Dump() { return RunMksfx({"--dump", "out.exe"}, dir.path()).out; }
  std::string List() { return RunMksfx({"--list", "out.exe"}, dir.path()).out; }

  // The dump's last two lines.
  std::string DumpedResources() {
    std::string dump = Dump();
    // The search includes the newline so "icons: " matches only at the start of a line; substr(at
    // + 1) drops that newline. With no match the whole dump is returned, so a failing comparison
    // shows all of it.
    std::size_t at = dump.find("\nicons: ");
    return at == std::string::npos ? dump : dump.substr(at + 1);
  }

  Bytes stub;
};

// rfind(..., 0) == 0 is a prefix test, so the match does not depend on the exact length of the
// stored name; with no such section the throw fails the calling test.
std::size_t ResourceSectionOf(const PeView& pe) {
  for (std::size_t i = 0; i < pe.sections.size(); ++i)
    if (pe.sections[i].name.rfind(".rsrc", 0) == 0) return i;
  throw std::runtime_error("no .rsrc section");
}

TEST_P(RealStubResourceTest, TheResourcesGrowAndTheRelocationsMoveBehindThem) {
  Bytes out = BuildAndRead(RESOURCE_OPTIONS);
  PeView before = ReadPe(stub), after = ReadPe(out);
  std::size_t r = ResourceSectionOf(before);
  // The rebuild needs the resources to be the second-to-last section and the relocations the last.
  ASSERT_EQ(r + 2, before.sections.size()) << "the resources and then the relocations end the stub";
  // One section is added, the archive's.
  ASSERT_EQ(after.numberOfSections, before.numberOfSections + 1);
  for (std::size_t i = 0; i < r; ++i) {
    EXPECT_EQ(after.sections[i].virtualAddress, before.sections[i].virtualAddress);
    EXPECT_EQ(after.sections[i].rawPointer, before.sections[i].rawPointer);
    EXPECT_EQ(after.sections[i].rawSize, before.sections[i].rawSize);
  }
  const PeView::Section &oldResources = before.sections[r], &resources = after.sections[r];
  const PeView::Section &oldRelocations = before.sections[r + 1], &relocations = after.sections[r + 1];
  EXPECT_EQ(resources.virtualAddress, oldResources.virtualAddress);
  EXPECT_EQ(resources.rawPointer, oldResources.rawPointer);
  // Old size plus 15000 bytes is a margin the four images must exceed.
  EXPECT_GT(resources.virtualSize, oldResources.virtualSize + 15000) << "the four images are in";
  EXPECT_EQ(resources.rawSize, RoundUp(resources.virtualSize, 512));
  // Data directory entries are 8 bytes each; entry 2, the resources, sits at +16, and entry 5, the
  // relocations, at +40.
  EXPECT_EQ(U32(out, after.directoryTable + 16), resources.virtualAddress);
  EXPECT_EQ(U32(out, after.directoryTable + 20), resources.virtualSize);

  EXPECT_EQ(relocations.name, oldRelocations.name);
  EXPECT_EQ(relocations.rawPointer, resources.rawPointer + resources.rawSize);
  EXPECT_EQ(relocations.rawSize, oldRelocations.rawSize);
  EXPECT_EQ(relocations.virtualSize, oldRelocations.virtualSize);
  // For example, with a section alignment of 0x1000, resources at 0x5000 that are 0x4100 long end
  // at 0x9100, so the relocations move to 0xA000.
  EXPECT_EQ(relocations.virtualAddress,
            RoundUp(resources.virtualAddress + resources.virtualSize, before.sectionAlignment));
  // The relocation bytes are copied unchanged; only their placement moves.
  EXPECT_EQ(Bytes(out.begin() + relocations.rawPointer, out.begin() + relocations.rawPointer + relocations.rawSize),
            Bytes(stub.begin() + oldRelocations.rawPointer,
                  stub.begin() + oldRelocations.rawPointer + oldRelocations.rawSize));
  // The directory entry shifts by as much as the section did, keeping its place inside it.
  EXPECT_EQ(U32(out, after.directoryTable + 40),
            U32(stub, before.directoryTable + 40) - oldRelocations.virtualAddress + relocations.virtualAddress);
  EXPECT_EQ(U32(out, after.directoryTable + 44), U32(stub, before.directoryTable + 44));
  // Only the resources' growth in raw size is added.
  EXPECT_EQ(after.sizeOfInitializedData, before.sizeOfInitializedData + resources.rawSize - oldResources.rawSize);
  EXPECT_EQ(after.sections.back().virtualAddress,
            RoundUp(relocations.virtualAddress + relocations.virtualSize, before.sectionAlignment));

  // Up to the resources nothing else changed.
  Params p = ReadParams(out);
  std::set<std::size_t> allowed;
  auto allow = [&](std::size_t at, std::size_t length) {
    for (std::size_t i = at; i < at + length; ++i) allowed.insert(i);
  };
  // Three ranges of the parameter block at p.at may differ as well.
  allow(p.at + 8, 24);
  allow(p.at + 42, 2);
  allow(p.at + 54, 4);
  allow(before.peOffset + 6, 2);                         // NumberOfSections
  allow(before.optionalHeader + 8, 4);                   // SizeOfInitializedData
  allow(before.optionalHeader + 56, 4);                  // SizeOfImage
  allow(before.optionalHeader + 64, 4);                  // CheckSum
  allow(before.directoryTable + 16, 8);                  // the resources' directory entry
  allow(before.directoryTable + 40, 8);                  // the relocations'
  allow(before.sectionTable + 40 * r, 40 * 3);           // their section headers and the archive's
  // Only bytes before the old resources are compared; from there on the layout has moved.
  for (std::size_t i = 0; i < oldResources.rawPointer; ++i)
    EXPECT_TRUE(out[i] == stub[i] || allowed.count(i)) << "byte " << i << " of the stub changed";
}

TEST_P(RealStubResourceTest, TheCrcAndTheChecksumCoverTheNewResources) {
  Bytes out = BuildAndRead(RESOURCE_OPTIONS);
  Params p = ReadParams(out);
  EXPECT_EQ(p.expectedCrc, CrcWithHole(out, U32(out, 0x3C) + 248, p.archiveOffset, p.at + 8));
  PeView pe = ReadPe(out);
  // The PE checksum is computed over the whole output with its own field at optionalHeader + 64
  // left out.
  EXPECT_EQ(pe.checksum, ImageChecksum(out, pe.optionalHeader + 64));

  // A lambda called at once copies the shared options and appends --crc-from-start.
  out = BuildAndRead([] {
    std::vector<std::string> options = RESOURCE_OPTIONS;
    options.push_back("--crc-from-start");
    return options;
  }());
  p = ReadParams(out);
  // From byte 0 the CRC's range takes in the header's checksum field.
  EXPECT_EQ(p.expectedCrc, CrcWithHole(out, 0, p.archiveOffset, p.at + 8));
  EXPECT_EQ(ReadPe(out).checksum, 0u) << "the CRC covers the checksum field; one of them must not see the other";
}

TEST_P(RealStubResourceTest, DumpAndListShowTheIconsAndTheVersion) {
  BuildAndRead(RESOURCE_OPTIONS);
  EXPECT_EQ(DumpedResources(), std::string(ICONS_LINE) + VERSION_LINE);
  EXPECT_EQ(List().rfind(std::string("Archive:  out.exe\n") + ICONS_LINE + VERSION_LINE + "  Length", 0), 0u)
      << List();
}

TEST_P(RealStubResourceTest, WithoutTheOptionsTheStubsOwnIconShows) {
  BuildAndRead({});
  EXPECT_EQ(DumpedResources(), std::string(STUB_ICONS_LINE) + "version: (none)\n");
  EXPECT_EQ(List().rfind(std::string("Archive:  out.exe\n") + STUB_ICONS_LINE + "  Length", 0), 0u) << List();
}

TEST_P(RealStubResourceTest, EachOptionLeavesWhatTheOtherChanges) {
  BuildAndRead({"--version-info", "OriginalFilename=setup.exe"});
  EXPECT_EQ(DumpedResources(), std::string(STUB_ICONS_LINE) + "version: OriginalFilename \"setup.exe\"\n");
  BuildAndRead(WITH_ICON);
  EXPECT_EQ(DumpedResources(), std::string(ICONS_LINE) + "version: (none)\n");
}

TEST_P(RealStubResourceTest, TheLargestInputsAreTaken) {
  Bytes icon = ReadBytes(dir / "icon.ico");
  // Exactly the 1 MiB limit; the appended zero bytes come after every image the entries point to.
  icon.resize(1048576);  // the images stay where they are; the rest is never read
  WriteBytes(dir / "icon.ico", icon);
  // 255 characters, the longest value accepted.
  const std::string longest(255, 'n');
  BuildAndRead({"--icon", "icon.ico", "--version-info", "FileVersion=65535.65535.65535.65535", "--version-info",
             "ProductVersion=0.0.0.0", "--version-info", "FileDescription=" + longest});
  EXPECT_EQ(DumpedResources(), std::string(ICONS_LINE) + "version: FileVersion \"65535.65535.65535.65535\", "
                                                         "ProductVersion \"0.0.0.0\", FileDescription \"" +
                                   longest + "\"\n");
}

TEST_P(RealStubResourceTest, UnzipStillReadsTheArchive) {
  BuildAndRead(RESOURCE_OPTIONS);
  RunResult test = Shell("unzip -t out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  // unzip warns about extra bytes when the archive's offsets do not account for the data placed
  // before it, so this also checks that the offsets still match after the resources grew.
  EXPECT_EQ(test.out.find("extra bytes"), std::string::npos) << test.out;
}

TEST_P(RealStubResourceTest, TheSpannedSetsProgramCarriesThem) {
  // Spanning at 100000 bytes writes the program into disk1, and the icon must reach that program
  // too.
  RunResult r = Build({"--icon", "icon.ico", "--span", "100000"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  RunResult dump = RunMksfx({"--dump", "disk1/out.EXE"}, dir.path());
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find(ICONS_LINE), std::string::npos) << dump.out;
}

TEST_P(RealStubResourceTest, ASectionOtherThanTheRelocationsAfterTheResourcesIsRefused) {
  PeView pe = ReadPe(stub);
  // With the relocation directory cleared, .reloc is no longer seen as relocations, and mksfx
  // cannot move an arbitrary section behind the resources.
  SetU32(stub, pe.directoryTable + 40, 0);  // the relocations now look like any other data
  SetU32(stub, pe.directoryTable + 44, 0);
  WriteBytes(dir / "stub.exe", stub);
  RunResult r = Build(WITH_ICON);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: stub.exe: the section .reloc after the resources holds more than base relocations, so "
                   "the resources cannot change size\n");
  // The refusal leaves no output file.
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

// Each real-stub test runs once for the PE32 stub and once for the PE32+ stub; SetUp skips
// whichever is not built.
INSTANTIATE_TEST_SUITE_P(Stubs, RealStubResourceTest, ::testing::Values(RealStub::Pe32, RealStub::Pe32Plus),
                         StubName);

}  // namespace
