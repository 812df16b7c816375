// The layout of a self-extractor built from an ordinary archive, on each kind
// of stub: bytes before, in and after the archive, the parameter block, the
// new section, the CRC, the --dump report, and unzip's view of the result.
#include <filesystem>
#include <regex>
#include <set>

#include "sfx_test.h"
#include "zip_view.h"

namespace {

enum class StubKind { FakePe32, FakePe32Plus, RealPe32, RealPe32Plus };

std::string StubKindName(StubKind kind) {
  switch (kind) {
    case StubKind::FakePe32: return "FakePe32";
    case StubKind::FakePe32Plus: return "FakePe32Plus";
    case StubKind::RealPe32: return "RealPe32";
    case StubKind::RealPe32Plus: return "RealPe32Plus";
  }
  return "";
}

std::string KindName(const ::testing::TestParamInfo<StubKind>& info) { return StubKindName(info.param); }
void PrintTo(StubKind kind, std::ostream* os) { *os << StubKindName(kind); }

// The texts in the order --dump lists them (folder, skipped, prompt, caption, info), each ended by
// a NUL; the empty skipped text is the second NUL after the folder. The literal's own closing NUL
// is cut off where the block is compared, giving 51 bytes.
const char CONFIG_BLOCK[] = "C:\\Target\0\0Ready to unzip?\0Setup Wizard\0-win32 -le\0";
const std::vector<std::string> CONFIG_OPTIONS = {"--folder", "C:\\Target", "--prompt", "Ready to unzip?",
                                                 "--prompt-ask", "--caption", "Setup Wizard", "--info", "-win32 -le"};

// The input archive as it must reappear: every offset moved by base.
Bytes Rebased(Bytes zip, std::uint32_t base) {
  CentralView v = ReadCentral(zip);
  // Central record offset 42 holds the local header offset, and end record offset 16 holds the
  // central directory offset, so only these two kinds of field move; entry data and everything
  // else stay as they are.
  for (const CentralRecord& r : v.records) SetU32(zip, r.at + 42, r.localOffset + base);
  SetU32(zip, v.endAt + 16, v.centralOffset + base);
  return zip;
}

class BuildTest : public SfxTest, public ::testing::WithParamInterface<StubKind> {
 protected:
  void SetUp() override {
    // Real stubs are copied from the build tree and the test is skipped when they are missing;
    // FakePe32Plus writes a fake PE32+ stub; FakePe32 writes no stub here.
    if (GetParam() == StubKind::RealPe32 || GetParam() == StubKind::RealPe32Plus) {
      std::string built = GetParam() == StubKind::RealPe32 ? REAL_STUB_PATH : REAL_STUB64_PATH;
      if (!FileExists(built)) GTEST_SKIP() << "no built stub at " << built;
      std::filesystem::copy_file(built, dir / "stub.exe", std::filesystem::copy_options::overwrite_existing);
    } else if (GetParam() == StubKind::FakePe32Plus) {
      FakeStubShape shape;
      shape.pe32Plus = true;
      WriteBytes(dir / "stub.exe", MakeFakeStub(shape));
    }
    Make("zip -q -X -r in.zip a.txt b.bin sub");
    stub = ReadBytes(dir / "stub.exe");
    zip = ReadBytes(dir / "in.zip");
  }

  Bytes stub, zip;
};

TEST_P(BuildTest, PlacesConfigurationAtASectionEndAndTheArchiveAfterIt) {
  Bytes out = BuildAndRead(CONFIG_OPTIONS);
  Params p = ReadParams(out);
  Bytes config(CONFIG_BLOCK, CONFIG_BLOCK + sizeof CONFIG_BLOCK - 1);
  // Worked case: a 1300-byte stub starts the section at 1536; 1536 + 51 rounds up to an
  // archiveOffset of 2048, so configOffset is 1997 and bytes 1300 to 1996 must be zeros.
  std::uint32_t sectionStart = RoundUp(static_cast<std::uint32_t>(stub.size()), 512);
  EXPECT_EQ(p.archiveOffset, RoundUp(static_cast<std::uint32_t>(sectionStart + config.size()), 512));
  EXPECT_EQ(p.configOffset, p.archiveOffset - config.size());
  ASSERT_EQ(out.size(), p.archiveOffset + zip.size());
  EXPECT_EQ(Bytes(out.begin() + stub.size(), out.begin() + p.configOffset), Bytes(p.configOffset - stub.size(), 0));
  EXPECT_EQ(Bytes(out.begin() + p.configOffset, out.begin() + p.archiveOffset), config);
  // The archive is not copied raw: every offset it records is moved by archiveOffset.
  EXPECT_EQ(Bytes(out.begin() + p.archiveOffset, out.end()), Rebased(zip, p.archiveOffset));
}

TEST_P(BuildTest, FillsInEveryParameter) {
  Bytes out = BuildAndRead(CONFIG_OPTIONS);
  Params p = ReadParams(out);
  // The parameter block stays where it was in the stub.
  EXPECT_EQ(p.at, ReadParams(stub).at);
  EXPECT_EQ(p.eocdOffset, p.archiveOffset + ReadCentral(zip).endAt);
  // The recorded end offset must land on the end-of-central-directory signature.
  EXPECT_EQ(U32(out, p.eocdOffset), 0x06054b50u);
  EXPECT_EQ(p.totalSize, SAMPLE_A_SIZE + SAMPLE_B_SIZE + SAMPLE_C_SIZE);
  EXPECT_EQ(p.flags, 0x00080810u);  // SFX_PROMPT_ASK, SFX_CRC_FROM_SECTIONS, SFX_CAPTION
  EXPECT_EQ(p.completeMark, 0xFFFF);
  EXPECT_EQ(p.expectedEntryPoint, ReadPe(stub).entryPoint);
  // Expected CRC runs from a fixed distance past the PE header offset read at 0x3C up to the
  // archive, with p.at + 8 given as the hole, where expectedCrc itself is stored.
  EXPECT_EQ(p.expectedCrc, CrcWithHole(out, U32(out, 0x3C) + 248, p.archiveOffset, p.at + 8));
  // The marker must occur exactly once before the archive, and never again in the configuration or
  // padding.
  EXPECT_EQ(CountOf(Bytes(out.begin(), out.begin() + p.archiveOffset), kSfxMarker), 1u);
}

TEST_P(BuildTest, AddsTheArchiveSectionAndChangesNothingElseInTheStub) {
  Bytes out = BuildAndRead({});
  Params p = ReadParams(out);
  PeView before = ReadPe(stub), after = ReadPe(out);
  ASSERT_EQ(after.numberOfSections, before.numberOfSections + 1);
  const PeView::Section& last = after.sections.back();
  std::uint32_t end = 0;
  // The new section's virtual address is the highest end of the old sections, each rounded to the
  // section alignment.
  for (const PeView::Section& s : before.sections)
    end = std::max(end, RoundUp(s.virtualAddress + s.virtualSize, before.sectionAlignment));
  // Section names are 8 bytes with no terminator, so the expected name is built with an explicit
  // length.
  EXPECT_EQ(last.name, std::string("_tolvar_", 8));
  EXPECT_EQ(last.characteristics, 0xE2000040u);
  EXPECT_EQ(last.rawPointer, RoundUp(static_cast<std::uint32_t>(stub.size()), 512));
  EXPECT_EQ(last.rawSize, p.archiveOffset - last.rawPointer);
  EXPECT_EQ(last.virtualSize, last.rawSize);
  EXPECT_EQ(last.virtualAddress, end);
  // SizeOfImage grows by the new section rounded to the section alignment, and covers no archive
  // bytes.
  EXPECT_EQ(after.sizeOfImage, end + RoundUp(last.virtualSize, before.sectionAlignment));

  std::set<std::size_t> allowed;
  auto allow = [&](std::size_t at, std::size_t length) {
    for (std::size_t i = at; i < at + length; ++i) allowed.insert(i);
  };
  allow(p.at + 8, 24);               // expectedCrc .. flags
  allow(p.at + 42, 2);               // completeMark
  allow(p.at + 54, 4);               // expectedEntryPoint
  allow(before.peOffset + 6, 2);     // NumberOfSections
  allow(before.peOffset + 80, 4);    // SizeOfImage
  allow(before.peOffset + 88, 4);    // CheckSum
  // The new 40-byte header goes in the slot right after the last old section header.
  allow(before.sectionTable + 40 * before.numberOfSections, 40);
  // Only the stub's original bytes are checked; bytes past stub.size() belong to the padding,
  // block and archive tested elsewhere.
  for (std::size_t i = 0; i < stub.size(); ++i)
    EXPECT_TRUE(out[i] == stub[i] || allowed.count(i)) << "byte " << i << " of the stub changed";
}

// The loader maps the image; the archive lies after it, so a larger archive
// changes the file's size and nothing of the image.
TEST_P(BuildTest, ImageSizeDoesNotGrowWithTheArchive) {
  PeView small = ReadPe(BuildAndRead({}));
  Make("head -c 3000000 /dev/urandom > big.bin && zip -q -X -0 big.zip a.txt big.bin");
  RunResult r = Build({}, "big.zip");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  // The stored 3 MB of random data ensures the archive far exceeds any section size.
  ASSERT_GT(out.size(), 3000000u);
  PeView big = ReadPe(out);
  EXPECT_EQ(big.sizeOfImage, small.sizeOfImage);
  EXPECT_EQ(big.sections.back().rawSize, small.sections.back().rawSize);
  EXPECT_EQ(big.sections.back().virtualSize, small.sections.back().virtualSize);
  // With no options the configuration fits in one 512-byte unit, and the section ends where the
  // archive begins however large it is.
  EXPECT_EQ(big.sections.back().rawSize, 512u);
}

TEST_P(BuildTest, CrcCoversTheWholePrefixWithCrcFromStart) {
  Bytes out = BuildAndRead({"--crc-from-start"});
  Params p = ReadParams(out);
  EXPECT_EQ(p.flags, 0u);
  EXPECT_EQ(p.expectedCrc, CrcWithHole(out, 0, p.archiveOffset, p.at + 8));
}

// The system's image checksum of the whole file when the stub carried one;
// none (0) when the CRC from the first byte covers the field.
TEST_P(BuildTest, ChecksumIsThatOfTheWholeFileOrNone) {
  bool stubHasOne = ReadPe(stub).checksum != 0;
  // Fake stubs carry a zero checksum and real ones a nonzero one, so both branches of the
  // expectation are exercised across the parameters.
  EXPECT_EQ(stubHasOne, GetParam() == StubKind::RealPe32 || GetParam() == StubKind::RealPe32Plus);
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--no-crc"}, {"--crc-from-start"}}) {
    Bytes out = BuildAndRead(options);
    PeView pe = ReadPe(out);
    // With --crc-from-start the checksum field lies inside the CRC's range, so the tool leaves it
    // 0.
    bool expected = stubHasOne && options != std::vector<std::string>{"--crc-from-start"};
    // Offset 64 of the optional header is the CheckSum field, in both PE32 and PE32+.
    EXPECT_EQ(pe.checksum, expected ? ImageChecksum(out, pe.optionalHeader + 64) : 0u)
        << (options.empty() ? "" : options[0]);
  }
}

TEST_P(BuildTest, NoCrcLeavesExpectedCrcZero) {
  Bytes out = BuildAndRead({"--no-crc"});
  Params p = ReadParams(out);
  EXPECT_EQ(p.expectedCrc, 0u);
  EXPECT_EQ(p.flags, 0x800u);
}

TEST_P(BuildTest, UnzipAcceptsTheResultAndFindsTheFiles) {
  BuildAndRead({});
  RunResult test = Shell("unzip -t out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("No errors detected in compressed data of out.exe."), std::string::npos) << test.out;
  // Any padding between stub and archive must not show up to unzip as extra bytes, since every
  // offset was moved along with the archive.
  EXPECT_EQ(test.out.find("extra bytes"), std::string::npos) << test.out;
  EXPECT_EQ(Shell("unzip -p out.exe sub/c.txt", dir.path()).out, "in a folder\n");
  EXPECT_EQ(Shell("unzip -p out.exe a.txt", dir.path()).out, ReadText(dir / "a.txt"));
}

// What --dump prints for CONFIG_OPTIONS and the parameters p.
std::string ExpectedDump(const Params& p, const Bytes& stub, bool realStub) {
  auto hex = [](std::uint32_t v) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return std::string(text);
  };
  auto number = [&](std::uint32_t v) { return std::to_string(v) + " (" + hex(v) + ")"; };
  // Numbers come as decimal followed by zero-padded hex, e.g. 2048 (0x00000800); the flag names
  // are listed alphabetically, not in bit order.
  return "parameter block: " + number(static_cast<std::uint32_t>(p.at)) + "\n" +
         "expectedCrc: " + hex(p.expectedCrc) + "\n" +
         "archiveOffset: " + number(p.archiveOffset) + "\n" +
         "configOffset: " + number(p.configOffset) + "\n" +
         "eocdOffset: " + number(p.eocdOffset) + "\n" +
         "totalSize: 6812\n"
         "flags: 0x00080810 SFX_CAPTION SFX_CRC_FROM_SECTIONS SFX_PROMPT_ASK\n"
         "completeMark: 0xffff\n"
         "expectedEntryPoint: " + hex(ReadPe(stub).entryPoint) + "\n" +
         "folder: \"C:\\Target\"\n"
         "skipped: \"\"\n"
         "prompt: \"Ready to unzip?\"\n"
         "caption: \"Setup Wizard\"\n"
         "info: \"-win32 -le\"\n" +
         (realStub ? "icons: 32x32 4-bit, 16x16 4-bit\n" : "icons: (none)\n") + "version: (none)\n";
}

TEST_P(BuildTest, DumpReportsTheBlockAndTheTexts) {
  Bytes out = BuildAndRead(CONFIG_OPTIONS);
  RunResult dump = RunMksfx({"--dump", "out.exe"}, dir.path());
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(dump.out, ExpectedDump(ReadParams(out), stub, GetParam() == StubKind::RealPe32 ||
                                                              GetParam() == StubKind::RealPe32Plus));
  EXPECT_EQ(dump.err, "");
}

// made laid out as self-extractors were before the archive left the last
// section: the section starts with the configuration block, the archive
// follows it at once, zeros pad the file to a multiple of 512, and the
// section covers it all.
Bytes EarlierLayout(const Bytes& made, const Bytes& zip) {
  Params p = ReadParams(made);
  PeView pe = ReadPe(made);
  const PeView::Section& last = pe.sections.back();
  // Keep the file up to the last section's raw start, drop the zero padding before the
  // configuration, and place the block at the section's first byte.
  Bytes old(made.begin(), made.begin() + last.rawPointer);
  old.insert(old.end(), made.begin() + p.configOffset, made.begin() + p.archiveOffset);
  std::uint32_t archiveOffset = static_cast<std::uint32_t>(old.size());
  // The archive is moved to sit right after the block, so its offsets are rebased to that new
  // position instead of the one in made.
  Bytes archive = Rebased(zip, archiveOffset);
  old.insert(old.end(), archive.begin(), archive.end());
  // Worked case: a section at 1536 holding a 51-byte block and a 5000-byte archive ends at 6587,
  // is padded to 7168, and gets a section size of 5632.
  old.resize(RoundUp(static_cast<std::uint32_t>(old.size()), 512), 0);
  std::uint32_t sectionSize = static_cast<std::uint32_t>(old.size()) - last.rawPointer;
  // Only the three offsets change; the CRC and other fields keep made's values, which --dump and
  // --list are expected to read anyway.
  SetU32(old, p.at + offsetof(SfxParamsBlock, configOffset), last.rawPointer);
  SetU32(old, p.at + offsetof(SfxParamsBlock, archiveOffset), archiveOffset);
  SetU32(old, p.at + offsetof(SfxParamsBlock, eocdOffset), archiveOffset + ReadCentral(zip).endAt);
  std::size_t header = pe.sectionTable + 40 * (pe.numberOfSections - 1);
  // Offsets 8 and 16 of the section header are VirtualSize and SizeOfRawData; both become the
  // padded size.
  SetU32(old, header + 8, sectionSize);
  SetU32(old, header + 16, sectionSize);
  // SizeOfImage now grows with the archive, since the section covers it.
  SetU32(old, pe.peOffset + 80, RoundUp(last.virtualAddress + sectionSize, pe.sectionAlignment));
  return old;
}

TEST_P(BuildTest, DumpAndListReadTheEarlierLayoutToo) {
  Bytes made = BuildAndRead(CONFIG_OPTIONS);
  WriteBytes(dir / "old.exe", EarlierLayout(made, zip));
  Params p = ReadParams(ReadBytes(dir / "old.exe"));
  // Confirms the block really moved to the section start, so this differs from the current layout.
  ASSERT_EQ(p.configOffset, ReadPe(made).sections.back().rawPointer);
  RunResult dump = RunMksfx({"--dump", "old.exe"}, dir.path());
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  // The dump of the old file must match the rule applied to its own parameters, proving the reader
  // takes offsets from the block and not from the layout.
  EXPECT_EQ(dump.out, ExpectedDump(p, stub, GetParam() == StubKind::RealPe32 || GetParam() == StubKind::RealPe32Plus));
  RunResult list = RunMksfx({"--list", "old.exe"}, dir.path());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::string listed = RunMksfx({"--list", "out.exe"}, dir.path()).out;
  // Apart from the file name in the header, the listing of the old layout must equal the listing
  // of the new one.
  EXPECT_EQ(list.out, std::regex_replace(listed, std::regex("out\\.exe"), "old.exe"));
  EXPECT_NE(list.out.find("     1800  "), std::string::npos) << list.out;
}

// Each test runs on all four stub kinds; the real ones skip themselves when no built stub is
// found.
INSTANTIATE_TEST_SUITE_P(Stubs, BuildTest,
                         ::testing::Values(StubKind::FakePe32, StubKind::FakePe32Plus, StubKind::RealPe32,
                                           StubKind::RealPe32Plus),
                         KindName);

}  // namespace
