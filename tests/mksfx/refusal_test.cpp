// Archives and stubs the builder must refuse: the exact message, exit code 1,
// nothing on stdout, and no output file (not even a temporary one) left.
#include <functional>

#include "sfx_test.h"
#include "zip_view.h"

namespace {

using Patch = std::function<void(Bytes&)>;

// Patches of the one-entry archive "zip -X in.zip a.txt" (deflated).
void SetBothFlags(Bytes& z, std::uint16_t bits) {
  SetU16(z, 6, U16(z, 6) | bits);
  std::size_t c = ReadCentral(z).records[0].at;
  SetU16(z, c + 8, U16(z, c + 8) | bits);
}
void StrongEncryption(Bytes& z) { SetBothFlags(z, 0x41); }
void AesMethod(Bytes& z) {
  SetBothFlags(z, 0x01);
  SetU16(z, 8, 99);
  SetU16(z, ReadCentral(z).records[0].at + 10, 99);
}
void LocalNameDiffers(Bytes& z) { z[30] = 'A'; }
void LocalMethodDiffers(Bytes& z) { SetU16(z, 8, 0); }
void LocalEncryptionDiffers(Bytes& z) { SetU16(z, 6, U16(z, 6) | 1); }
void CentralCrcDiffers(Bytes& z) { SetU32(z, ReadCentral(z).records[0].at + 16, 0x12345678); }
void CentralSizeDiffers(Bytes& z) { SetU32(z, ReadCentral(z).records[0].at + 24, SAMPLE_A_SIZE + 1); }
void EndRecordOnDiskTwo(Bytes& z) {
  std::size_t e = ReadCentral(z).endAt;
  SetU16(z, e + 4, 1);
  SetU16(z, e + 6, 1);
}
void CentralSizeMarkedAsZip64(Bytes& z) { SetU32(z, ReadCentral(z).records[0].at + 20, 0xFFFFFFFF); }
// Of "cat b.bin | zip -q - - > in.zip": ZIP64 end record and locator in front
// of the end record, and a ZIP64 extra field of 16 bytes in the local header.
void Zip64EndRecordMoved(Bytes& z) { SetU32(z, ReadCentral(z).endAt - 76, 0); }
void Zip64EntryCount(Bytes& z) {
  std::size_t record = ReadCentral(z).endAt - 76;
  SetU32(z, record + 24, 70000);
  SetU32(z, record + 32, 70000);
}
void Zip64LocalExtraCut(Bytes& z) { SetU16(z, 30 + U16(z, 26) + 2, 8); }
// The end record's directory size one byte off: the directory no longer
// lies just in front of it.
void EndCentralSizePlusOne(Bytes& z) {
  std::size_t end = ReadCentral(z).endAt;
  SetU32(z, end + 12, U32(z, end + 12) + 1);
}
void BothCrcsChanged(Bytes& z) {
  SetU32(z, 14, 0x12345678);
  CentralCrcDiffers(z);
}
void DeflatedByteChanged(Bytes& z) { z[ReadLocal(z, 0).dataAt + 20] ^= 0x55; }
void StoredByteChanged(Bytes& z) { z[ReadLocal(z, 0).dataAt + 3] ^= 0x01; }
void DescriptorDiffers(Bytes& z) {  // of "zip -fd in.zip a.txt"
  LocalRecord l = ReadLocal(z, 0);
  SetU32(z, l.dataAt + ReadCentral(z).records[0].compressedSize + 4, 0xDEADBEEF);
}

struct RefusalCase {
  const char* name;
  const char* make;  // shell command or "python:KIND"
  Patch patch;
  std::string message;  // whole stderr
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const char ONE_ENTRY[] = "zip -q -X in.zip a.txt";

const RefusalCase REFUSAL_CASES[] = {
    {"CompressionMethodBzip2", "python:bzip2", nullptr,
     "mksfx: in.zip: entry \"a.txt\": compression method 12 is not supported (only 0, stored, and 8, deflated)\n"},
    {"NameOf201Bytes", "python:name-201", nullptr,
     ("mksfx: in.zip: entry \"" + std::string(197, 'n') +
      ".txt\": the name is 201 bytes long, more than the 200 the extractor reads\n")},
    // zip -z drops the ZIP64 end record of a zip -fz archive, but not its
    // marker; the directory is not where a missing ZIP64 end record leaves
    // it to be found, just in front of the end record.
    {"Zip64MarkerWithoutZip64EndRecord", "zip -q -X -fz in.zip a.txt && echo c | zip -q -fz -z in.zip",
     EndCentralSizePlusOne,
     "mksfx: in.zip: the end record holds ZIP64 markers, but there is no ZIP64 end record, and no central "
     "directory lies just in front of it\n"},
    {"Zip64EndRecordNotBeforeItsLocator", "cat b.bin | zip -q - - > in.zip", Zip64EndRecordMoved,
     "mksfx: in.zip: ZIP64 end record damaged (it is not in front of its locator)\n"},
    // The ZIP64 end record claims 70000 entries; the directory holds one.
    {"Zip64EntryCountAbove65535", "cat b.bin | zip -q - - > in.zip", Zip64EntryCount,
     "mksfx: in.zip: central directory damaged at offset 5098\n"},
    {"Zip64SizeBeyond32Bits", "python:zip64-over-4gib", nullptr,
     "mksfx: in.zip: entry \"big.bin\": stored, but its data is 1 bytes, not the 5368709120 its headers give\n"},
    {"Zip64MarkerWithoutExtraField", ONE_ENTRY, CentralSizeMarkedAsZip64,
     "mksfx: in.zip: entry \"a.txt\": the central header marks its compressed size as held in a ZIP64 extra field, "
     "but has none\n"},
    {"Zip64ExtraFieldTooShort", "cat b.bin | zip -q - - > in.zip", Zip64LocalExtraCut,
     "mksfx: in.zip: entry \"-\": the local header marks its compressed size as held in a ZIP64 extra field too "
     "short to hold it\n"},
    {"StrongEncryption", ONE_ENTRY, StrongEncryption,
     "mksfx: in.zip: entry \"a.txt\": PKWARE's strong encryption is not supported (only AES and traditional PKWARE "
     "encryption)\n"},
    {"AesMethodWithoutItsField", ONE_ENTRY, AesMethod,
     "mksfx: in.zip: entry \"a.txt\": the AES method without an encryption flag and an AES extra field (0x9901) of "
     "AE-1 or AE-2\n"},
    {"SplitArchive", "head -c 150000 /dev/urandom > big.bin && zip -q -s 64k in.zip big.bin && rm big.bin in.z0*", nullptr,
     "mksfx: in.zip: archives split over several files are not supported\n"},
    {"EndRecordOfAnotherDisk", ONE_ENTRY, EndRecordOnDiskTwo,
     "mksfx: in.zip: archives split over several files are not supported\n"},
    {"NamesDisagree", ONE_ENTRY, LocalNameDiffers,
     "mksfx: in.zip: entry \"a.txt\": local header and central directory disagree on the name\n"},
    {"MethodsDisagree", ONE_ENTRY, LocalMethodDiffers,
     "mksfx: in.zip: entry \"a.txt\": local header and central directory disagree on the compression method\n"},
    {"EncryptionDisagrees", ONE_ENTRY, LocalEncryptionDiffers,
     "mksfx: in.zip: entry \"a.txt\": local header and central directory disagree on encryption\n"},
    {"CrcsDisagree", ONE_ENTRY, CentralCrcDiffers,
     "mksfx: in.zip: entry \"a.txt\": local header and central directory disagree on the CRC-32\n"},
    {"SizesDisagree", ONE_ENTRY, CentralSizeDiffers,
     "mksfx: in.zip: entry \"a.txt\": local header and central directory disagree on the uncompressed size\n"},
    {"DescriptorDisagrees", "zip -q -fd in.zip a.txt", DescriptorDiffers,
     "mksfx: in.zip: entry \"a.txt\": the data descriptor does not match the central directory\n"},
    {"FolderEntryWithData", "python:folder-with-data", nullptr,
     "mksfx: in.zip: entry \"full/\": a folder entry with data, which the extractor would not skip\n"},
    // Found by the fuzzer: a file whose Unicode path field gives a folder's name.
    {"UnicodePathNamesAFolder", "python:finding-unicode-path-folder-backslash", nullptr,
     "mksfx: in.zip: entry \"caf\xc3\xa9.tx\\\": the name in its Unicode path field is a folder's, but the stored "
     "name is a file's\n"},
    {"UnicodePathNamesAFolderWithSlash", "python:finding-unicode-path-folder-slash", nullptr,
     "mksfx: in.zip: entry \"caf\xc3\xa9.tx/\": the name in its Unicode path field is a folder's, but the stored "
     "name is a file's\n"},
    {"EmptyName", "python:empty-name", nullptr, "mksfx: in.zip: entry \"\": the name is empty\n"},
    {"NoEntries", "python:empty", nullptr, "mksfx: in.zip: the archive holds no entries\n"},
    // Names the extractor would refuse, or write over each other.
    {"NameLeadsOut", "python:name-leads-out", nullptr,
     "mksfx: in.zip: entry \"../evil.txt\": leads out of the target folder (the part \"..\")\n"},
    {"NamePartOfDotsAndBlanks", "python:name-dots-and-blanks", nullptr,
     "mksfx: in.zip: entry \"a/. ./b.txt\": leads out of the target folder (the part \". .\", which Windows reads as \"..\")\n"},
    {"NameWithANul", "python:name-with-nul", nullptr,
     "mksfx: in.zip: entry \"a\\x00b.txt\": the name holds a NUL byte, which the extractor takes for a damaged header\n"},
    {"AbsoluteName", "python:name-absolute", nullptr,
     "mksfx: in.zip: entry \"/abs.txt\": an absolute name (it starts with a separator); the extractor writes only names within its folder\n"},
    {"NameOfAServerShare", "python:name-server-share", nullptr,
     "mksfx: in.zip: entry \"//server/share/x.txt\": an absolute name (it starts with a separator); the extractor writes only names within its folder\n"},
    {"AbsoluteFolderName", "python:name-absolute-folder", nullptr,
     "mksfx: in.zip: entry \"/lead/\": an absolute name (it starts with a separator); the extractor writes only names within its folder\n"},
    {"NameWithADrive", "python:name-drive", nullptr,
     "mksfx: in.zip: entry \"c:x.txt\": an absolute name (it starts with the drive \"c:\"); the extractor writes only names within its folder\n"},
    {"NameLeftEmpty", "python:name-left-empty", nullptr,
     "mksfx: in.zip: entry \". /\": nothing is left of the name once the extractor drops its empty parts and the dots and blanks that end them\n"},
    {"FileNameOfDots", "python:name-file-of-dots", nullptr,
     "mksfx: in.zip: entry \"a/.\": a file whose own name is only dots and blanks, which the extractor takes for a damaged header\n"},
    {"NameWithAnEscape", "python:name-with-escape", nullptr,
     "mksfx: in.zip: entry \"esc\\x1B[2J.txt\": Windows file names cannot hold the control character 0x1B\n"},
    {"NameWithAPipe", "python:name-with-pipe", nullptr,
     "mksfx: in.zip: entry \"a|b.txt\": Windows file names cannot hold the character '|'\n"},
    {"NameTwice", "python:names-twice", nullptr,
     "mksfx: in.zip: entry \"a.txt\": the archive holds it twice\n"},
    {"NamesDifferingInCase", "python:names-differ-in-case", nullptr,
     "mksfx: in.zip: entries \"Read.txt\" and \"read.TXT\" would be written as one on Windows, which takes the two names for the same\n"},
    {"NamesDifferingInATrailingDot", "python:names-differ-in-dots", nullptr,
     "mksfx: in.zip: entries \"trail\" and \"trail.\" would be written as one on Windows, which takes the two names for the same\n"},
    {"FileWhereAFolderIsNeeded", "python:names-file-and-folder", nullptr,
     "mksfx: in.zip: entry \"a\" is a file, but entry \"a/b.txt\" needs a folder of that name\n"},
    // The data is unpacked and checked against the headers before it ships.
    {"HiddenEntryAfterTheStream", "python:hidden-entry", nullptr,
     "mksfx: in.zip: entry \"readme.txt\": its deflate stream ends 4143 bytes before the entry's compressed size "
     "of 4151 bytes does\n"},
    {"UnpacksToMoreThanDeclared", "python:size-understated", nullptr,
     "mksfx: in.zip: entry \"small.txt\": its data unpacks to more than the 16 bytes its headers give\n"},
    {"UnpacksToLessThanDeclared", "python:size-overstated", nullptr,
     "mksfx: in.zip: entry \"short.txt\": its data unpacks to 6 bytes, not the 100 its headers give\n"},
    {"StreamGoesOnPastTheData", "python:stream-cut", nullptr,
     "mksfx: in.zip: entry \"cut.txt\": its deflate stream goes on past the entry's compressed size of 59 "
     "bytes\n"},
    {"DamagedDeflateStream", "python:block-type-3", nullptr,
     "mksfx: in.zip: entry \"bad.txt\": its deflate stream is damaged: a block of the invalid type 3\n"},
    {"ChangedByteOfDeflatedData", ONE_ENTRY, DeflatedByteChanged,
     "mksfx: in.zip: entry \"a.txt\": its data unpacks to more than the 1800 bytes its headers give\n"},
    {"WrongCrcInBothHeaders", ONE_ENTRY, BothCrcsChanged,
     "mksfx: in.zip: entry \"a.txt\": its data is damaged: its CRC-32 is 0xda371db2, not the 0x12345678 its "
     "headers give\n"},
    {"ChangedByteOfStoredData", "zip -q -X -0 in.zip a.txt", StoredByteChanged,
     "mksfx: in.zip: entry \"a.txt\": its data is damaged: its CRC-32 is 0x9f222c43, not the 0xda371db2 its "
     "headers give\n"},
    // empty.txt before it, deflated without data, is taken as the extractor takes it.
    {"DeflatedWithoutDataButASize", "python:deflated-without-data", nullptr,
     "mksfx: in.zip: entry \"claims.txt\": it has no data, but its headers give 5 bytes\n"},
    {"StoredSizesDiffer", "python:stored-sizes-differ", nullptr,
     "mksfx: in.zip: entry \"s.txt\": stored, but its data is 12 bytes, not the 10 its headers give\n"},
    {"EncryptedDataWithoutRoomForItsHeader", "python:encrypted-too-short", nullptr,
     "mksfx: in.zip: entry \"e.txt\": encrypted, but its 5 bytes of data cannot hold the 12-byte encryption "
     "header\n"},
    {"NotAZipArchive", "cp a.txt in.zip", nullptr,
     "mksfx: in.zip: not a ZIP archive (no end of central directory record)\n"},
};

std::string CaseName(const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; }

class RefusalTest : public SfxTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithItsMessageAndLeavesNoOutput) {
  std::string make = GetParam().make;
  if (make.compare(0, 7, "python:") == 0) {
    MakeWithPython(make.substr(7));
  } else {
    Make(make);
  }
  if (GetParam().patch) {
    Bytes zip = ReadBytes(dir / "in.zip");
    GetParam().patch(zip);
    WriteBytes(dir / "in.zip", zip);
  }
  RunResult r = Build({});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  EXPECT_EQ(r.out, "");
  std::vector<std::string> expected = INITIAL_FILES;
  expected.push_back("in.zip");
  ExpectOnlyFiles(expected);
}

INSTANTIATE_TEST_SUITE_P(Archives, RefusalTest, ::testing::ValuesIn(REFUSAL_CASES), CaseName);

// --no-test copies the entries as they come: damaged data goes through, and
// is found only when it is unzipped.
TEST_F(SfxTest, NoTestCopiesTheDataUntested) {
  Make(ONE_ENTRY);
  Bytes zip = ReadBytes(dir / "in.zip");
  BothCrcsChanged(zip);
  WriteBytes(dir / "in.zip", zip);
  RunResult r = Build({"--no-test"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes out = ReadBytes(dir / "out.exe");
  EXPECT_EQ(ReadCentral(out).records[0].crc, 0x12345678u);
}

// A name the rewritten archive would be refused for is refused before the
// password is asked: the password file, which is not there, is never read.
TEST_F(SfxTest, AUnicodePathRefusalComesBeforeThePassword) {
  for (const char* kind : {"finding-unicode-path-folder-backslash", "finding-unicode-path-folder-slash"}) {
    SCOPED_TRACE(kind);
    MakeWithPython(kind);
    RunResult r = Build({"--encrypt", "--password-file", "nothere.txt"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(": the name in its Unicode path field is a folder's"), std::string::npos) << r.err;
    EXPECT_FALSE(FileExists(dir / "out.exe"));
  }
}

// Stubs the builder cannot use, each with an archive it would accept.
struct StubCase {
  const char* name;
  std::function<Bytes()> stub;
  const char* message;
};

void PrintTo(const StubCase& c, std::ostream* os) { *os << c.name; }

Bytes StubWithShape(void (*shape)(FakeStubShape&)) {
  FakeStubShape s;
  shape(s);
  return MakeFakeStub(s);
}

// A stub as a signing tool leaves it: a certificate table at its end, named by
// the fifth data directory entry.
Bytes SignedStub(bool pe32Plus) {
  FakeStubShape s;
  s.pe32Plus = pe32Plus;
  Bytes b = MakeFakeStub(s);
  std::size_t entry = s.peOffset + 24 + (pe32Plus ? 112 : 96) + 4 * 8;
  SetU32(b, entry, static_cast<std::uint32_t>(b.size()));
  SetU32(b, entry + 4, 0x100);
  b.resize(b.size() + 0x100, 0x30);
  return b;
}

const StubCase STUB_CASES[] = {
    {"NoMarker", [] { return StubWithShape([](FakeStubShape& s) { s.markers = 0; }); },
     "mksfx: bad.exe: the parameter block's marker is not there\n"},
    {"TwoMarkers", [] { return StubWithShape([](FakeStubShape& s) { s.markers = 2; }); },
     "mksfx: bad.exe: the parameter block's marker occurs 2 times (at 1568 and 1792); it must occur once\n"},
    {"NoRoomForASectionHeader", [] { return StubWithShape([](FakeStubShape& s) { s.peOffset = 0x2A0; }); },
     "mksfx: bad.exe: no room for another section header (the section table ends at 1000, the headers at 1024)\n"},
    {"NoRoomForASectionHeaderInPe32Plus",
     [] { return StubWithShape([](FakeStubShape& s) { s.pe32Plus = true, s.peOffset = 0x290; }); },
     "mksfx: bad.exe: no room for another section header (the section table ends at 1000, the headers at 1024)\n"},
    {"FileAlignmentNot512", [] { return StubWithShape([](FakeStubShape& s) { s.fileAlignment = 0x1000; }); },
     "mksfx: bad.exe: the file alignment is 4096, not 512\n"},
    {"NotAnExecutable", [] { return Bytes(2048, 'x'); },
     "mksfx: bad.exe: not a usable Windows executable (no MZ header)\n"},
    {"NoPeSignature",
     [] {
       Bytes b = MakeFakeStub();
       b[0x80] = 'N';
       return b;
     },
     "mksfx: bad.exe: not a usable Windows executable (no PE signature)\n"},
    {"Signed", [] { return SignedStub(false); },
     "mksfx: bad.exe: carries a signature (a certificate table of 256 bytes at 2048), which a self-extractor "
     "made from it could not keep; build from the unsigned stub, then sign the self-extractor\n"},
    {"SignedPe32Plus", [] { return SignedStub(true); },
     "mksfx: bad.exe: carries a signature (a certificate table of 256 bytes at 2048), which a self-extractor "
     "made from it could not keep; build from the unsigned stub, then sign the self-extractor\n"},
};

std::string StubCaseName(const ::testing::TestParamInfo<StubCase>& info) { return info.param.name; }

class StubRefusalTest : public SfxTest, public ::testing::WithParamInterface<StubCase> {};

TEST_P(StubRefusalTest, RefusesTheStubAndLeavesNoOutput) {
  Make(ONE_ENTRY);
  WriteBytes(dir / "bad.exe", GetParam().stub());
  RunResult r = Build({}, "in.zip", "bad.exe");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, GetParam().message);
  std::vector<std::string> expected = INITIAL_FILES;
  expected.insert(expected.end(), {"in.zip", "bad.exe"});
  ExpectOnlyFiles(expected);
}

INSTANTIATE_TEST_SUITE_P(Stubs, StubRefusalTest, ::testing::ValuesIn(STUB_CASES), StubCaseName);

class FailureTest : public SfxTest {
 protected:
  void SetUp() override { Make(ONE_ENTRY); }
};

TEST_F(FailureTest, AFinishedSelfExtractorIsNoStub) {
  ASSERT_EQ(Build({}).exitCode, 0);
  Make("mv out.exe first.exe");
  RunResult r = Build({}, "in.zip", "first.exe");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: first.exe: already has a _tolvar_ section (is it a self-extractor?)\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(FailureTest, MarkerInAConfigurationTextIsRefused) {
  RunResult r = Build({"--info", "see QRV\x01sfx\x02 here"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: the configuration texts contain the parameter block's marker\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(FailureTest, MissingInputsAreNamed) {
  RunResult noStub = Build({}, "in.zip", "nothere.exe");
  EXPECT_EQ(noStub.exitCode, 1);
  EXPECT_EQ(noStub.err, "mksfx: cannot read stub nothere.exe: No such file or directory\n");
  RunResult noArchive = Build({}, "nothere.zip");
  EXPECT_EQ(noArchive.exitCode, 1);
  EXPECT_EQ(noArchive.err, "mksfx: cannot read archive nothere.zip: No such file or directory\n");
  EXPECT_FALSE(FileExists(dir / "out.exe"));
}

TEST_F(FailureTest, OutputInAMissingFolderFails) {
  RunResult r = RunMksfx({"--stub", "stub.exe", "in.zip", "-o", "nothere/out.exe"}, dir.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "mksfx: cannot write nothere/out.exe: No such file or directory\n");
}

TEST_F(FailureTest, AFailedBuildLeavesAnEarlierOutputAsItWas) {
  WriteText(dir / "out.exe", "earlier output");
  RunResult r = Build({}, "in.zip", "nothere.exe");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(ReadText(dir / "out.exe"), "earlier output");
}

}  // namespace
