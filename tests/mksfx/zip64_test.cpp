// Archives beyond the plain records: a total of 4 GiB or more sets SFX_LARGE
// (and the end record's offset moves to the large fields), more than 65,535
// entries get a ZIP64 end record that the self-extractor keeps whole, zip
// -fz's piped archive is found, and --span refuses what a set cannot hold.
#include "sfx_test.h"
#include "zip_view.h"

namespace {

class Zip64Test : public SfxTest {};

TEST_F(Zip64Test, ATotalOf4GiBOrMoreSetsTheLargeFlag) {
  MakeWithPython("over-4gib-unpacked");  // headers only: its data would not pass the entry test
  Bytes out = BuildAndRead({"--no-test"});
  Params p = ReadParams(out);
  EXPECT_EQ(p.flags & SFX_LARGE, std::uint32_t{SFX_LARGE});
  EXPECT_EQ(p.eocdOffset, 0xFFFFFFFFu) << "a stub that does not know SFX_LARGE refuses the file at start-up";
  std::size_t end = ReadCentral(out).endAt;
  EXPECT_EQ(U32(out, p.at + offsetof(SfxParamsBlock, largeEocdOffset)), end);
  EXPECT_EQ(U32(out, p.at + offsetof(SfxParamsBlock, largeEocdOffsetHigh)), 0u);
  EXPECT_EQ(p.totalSize, 0x20000000u);  // 2 x 0x90000000, its low half
  EXPECT_EQ(U32(out, p.at + offsetof(SfxParamsBlock, totalSizeHigh)), 1u);
  RunResult dump = RunMksfx({"--dump", "out.exe"}, dir.path());
  EXPECT_NE(dump.out.find("eocdOffset: 4294967295 (0xffffffff)\nlarge eocdOffset: " + std::to_string(end) +
                          "\ntotalSize: 4831838208\n"),
            std::string::npos)
      << dump.out;
  EXPECT_NE(dump.out.find(" SFX_LARGE"), std::string::npos) << dump.out;
}

TEST_F(Zip64Test, SpanRefusesWhatASpannedSetCannotHold) {
  MakeWithPython("over-4gib-unpacked");
  RunResult r = Build({"--span", "1440", "--no-test"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err,
            "mksfx: --span: a spanned set holds at most 65,535 entries, 4 GiB unpacked and 2 GiB of archive; this "
            "archive needs ZIP64 records\n");
}

// Python writes a ZIP64 end record for more than 65,535 entries; the rewritten
// archive has one again, with the directory's new place, and a plain end
// record that marks the count.
TEST_F(Zip64Test, MoreThan65535EntriesKeepAZip64EndRecord) {
  MakeWithPython("many-entries");
  Bytes out = BuildAndRead({});
  Params p = ReadParams(out);
  EXPECT_EQ(p.flags & SFX_LARGE, 0u);
  ASSERT_EQ(U32(out, p.eocdOffset), 0x06054b50u);
  EXPECT_EQ(U16(out, p.eocdOffset + 10), 0xFFFFu);
  std::size_t locator = p.eocdOffset - 20, record = locator - 56;
  EXPECT_EQ(U32(out, locator), 0x07064b50u);
  EXPECT_EQ(U32(out, locator + 8), record);
  EXPECT_EQ(U32(out, record), 0x06064b50u);
  EXPECT_EQ(U32(out, record + 32), 70000u);
  RunResult test = Shell("unzip -tq out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
  EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
  RunResult list = RunMksfx({"--list", "out.exe"}, dir.path());
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("70000 files\n"), std::string::npos);
}

// zip -fz writing to a pipe marks the directory's offset in the end record
// and writes no ZIP64 end record; the directory lies just in front of it.
TEST_F(Zip64Test, ThePipedZip64ArchiveOfInfoZipIsFound) {
  Make("cat a.txt | zip -q -fz - - | cat > in.zip");
  Bytes zip = ReadBytes(dir / "in.zip");
  std::size_t end = zip.size() - 22;
  ASSERT_EQ(U32(zip, end), 0x06054b50u);
  if (U32(zip, end + 16) != 0xFFFFFFFFu || U32(zip, end - 20) == 0x07064b50u)
    GTEST_SKIP() << "this zip writes the piped archive otherwise";
  Bytes out = BuildAndRead({});
  RunResult test = Shell("unzip -tq out.exe", dir.path());
  EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
}

}  // namespace
