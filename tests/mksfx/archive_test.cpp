// Archives from several writers, each turned into a self-extractor: the
// extractor's forward walk must meet every record where the central directory
// says it is, read the right CRC and sizes from each local header, and find
// the entry data unchanged; unzip must accept the result. ZIP64 records whose
// numbers fit in 32 bits come out as plain records.
#include <map>

#include "sfx_test.h"
#include "zip_view.h"

namespace {

struct ArchiveCase {
  const char* name;
  const char* make;        // shell command writing in.zip; "python:KIND" for make_archive.py
  const char* unzipOptions;
  std::uint32_t flags;     // expected flags word
  const char* comment;     // expected archive comment
};

void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << c.name; }

const ArchiveCase ARCHIVE_CASES[] = {
    {"InfoZip", "zip -q -X -r in.zip a.txt b.bin sub", "", 0x800, ""},
    {"InfoZipWithExtraFields", "zip -q -r in.zip a.txt b.bin sub", "", 0x800, ""},
    {"InfoZipStored", "zip -q -0 -X in.zip a.txt b.bin", "", 0x800, ""},
    {"InfoZipWithComment", "zip -q -X in.zip a.txt && printf 'Made for tests.\\nTwo lines.\\n' | zip -q -z in.zip", "",
     0x800, "Made for tests.\r\nTwo lines."},
    {"InfoZipStreamedThroughPipe", "cat a.txt | zip -q -fz- - - | cat > in.zip", "", 0x800, ""},
    {"InfoZipForcedDescriptors", "zip -q -fd in.zip a.txt b.bin sub/c.txt", "", 0x800, ""},
    {"InfoZipEncrypted", "zip -q -X -P secret in.zip a.txt b.bin", "-P secret", 0x900, ""},
    // Writing to a pipe, zip -P leaves the password check's time in the local
    // CRC and zeros in the sizes; the descriptors and the directory are right.
    {"InfoZipEncryptedThroughPipe", "zip -q -r -P secret - a.txt b.bin sub | cat > in.zip", "-P secret", 0x900, ""},
    // Reading standard input, zip writes ZIP64 end records and extra fields.
    {"InfoZipFromStandardInput", "cat b.bin | zip -q - - > in.zip", "", 0x800, ""},
    {"InfoZipFromStandardInputThroughPipe", "cat b.bin | zip -q - - | cat > in.zip", "", 0x800, ""},
    {"InfoZipEncryptedFromStandardInputThroughPipe", "cat a.txt | zip -q -P secret - - | cat > in.zip", "-P secret",
     0x900, ""},
    {"InfoZipForcedZip64", "zip -q -X -fz -r in.zip a.txt b.bin sub", "", 0x800, ""},
    {"InfoZipForcedZip64WithComment", "printf 'Made for tests.\\n' | zip -q -X -fz -z in.zip a.txt b.bin", "", 0x800,
     "Made for tests."},
    {"PrefixDataBeforeTheArchive", "zip -q -X p.zip a.txt b.bin && (head -c 777 b.bin; cat p.zip) > in.zip && rm p.zip",
     "", 0x800, ""},
    {"PrefixDataWithAdjustedOffsets",
     "zip -q -X p.zip a.txt && (head -c 300 b.bin; cat p.zip) > in.zip && rm p.zip && zip -q -A in.zip", "", 0x800, ""},
    {"PythonZipfile", "python:python", "", 0x800, ""},
    {"PythonZipfileUnseekable", "python:python-streamed", "", 0x800, ""},
    {"PythonForcedZip64", "python:forced-zip64", "", 0x800, ""},
    {"UnsignedDataDescriptor", "python:unsigned-descriptor", "", 0x800, ""},
    {"DataDescriptorLeftOut", "python:descriptor-left-out", "", 0x800, ""},
    {"NameOf200Bytes", "python:name-200", "", 0x800, ""},
};

std::string CaseName(const ::testing::TestParamInfo<ArchiveCase>& info) { return info.param.name; }

class ArchiveTest : public SfxTest, public ::testing::WithParamInterface<ArchiveCase> {
 protected:
  void SetUp() override {
    std::string make = GetParam().make;
    if (make.compare(0, 7, "python:") == 0) {
      MakeWithPython(make.substr(7));
    } else {
      Make(make);
    }
    input = ReadBytes(dir / "in.zip");
    // With the password, the encrypted entries are tested whole before they ship.
    std::vector<std::string> options;
    std::string unzipOptions = GetParam().unzipOptions;
    if (unzipOptions.compare(0, 3, "-P ") == 0) {
      WriteText(dir / "password.txt", unzipOptions.substr(3) + "\n");
      options = {"--password-file", "password.txt"};
    }
    RunResult r = Build(options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    out = ReadBytes(dir / "out.exe");
    params = ReadParams(out);
  }

  Bytes input, out;
  Params params;
};

TEST_P(ArchiveTest, ExtractorWalkMeetsEveryRecordWhereTheDirectoryPutsIt) {
  StubWalk walk = WalkAsStub(out, params.archiveOffset);
  ASSERT_TRUE(walk.ok) << walk.problem;
  CentralView central = ReadCentral(out);
  ASSERT_EQ(walk.locals.size(), central.records.size());
  ASSERT_EQ(walk.centrals.size(), central.records.size());
  std::map<std::size_t, const LocalRecord*> byOffset;
  for (const LocalRecord& l : walk.locals) byOffset[l.at] = &l;
  for (std::size_t i = 0; i < central.records.size(); ++i) {
    const CentralRecord& c = central.records[i];
    EXPECT_EQ(walk.centrals[i], c.at);
    ASSERT_TRUE(byOffset.count(c.localOffset)) << c.name << ": no local header met at " << c.localOffset;
    const LocalRecord& l = *byOffset[c.localOffset];
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.crc, c.crc) << c.name;
    EXPECT_EQ(l.compressedSize, c.compressedSize) << c.name;
    EXPECT_EQ(l.uncompressedSize, c.uncompressedSize) << c.name;
    if (l.flags & 8) {
      std::size_t d = l.dataAt + l.compressedSize;
      EXPECT_EQ(U32(out, d), 0x08074b50u) << c.name;
      EXPECT_EQ(U32(out, d + 4), c.crc) << c.name;
      EXPECT_EQ(U32(out, d + 8), c.compressedSize) << c.name;
      EXPECT_EQ(U32(out, d + 12), c.uncompressedSize) << c.name;
    }
  }
  EXPECT_EQ(walk.endAt, params.eocdOffset);
  EXPECT_EQ(central.endAt, params.eocdOffset);
  EXPECT_EQ(walk.afterEnd, out.size()) << "the archive ends the file";
}

TEST_P(ArchiveTest, EntryDataAndCommentAreCopiedUnchanged) {
  CentralView before = ReadCentral(input), after = ReadCentral(out);
  // Data in front of the archive shifts every recorded offset alike.
  std::size_t shift = before.directoryEnd - before.centralSize - before.centralOffset;
  ASSERT_EQ(before.records.size(), after.records.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < before.records.size(); ++i) {
    const CentralRecord &b = before.records[i], &a = after.records[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.flags, b.flags);
    LocalRecord lb = ReadLocal(input, b.localOffset + shift), la = ReadLocal(out, a.localOffset);
    EXPECT_EQ(Bytes(out.begin() + la.dataAt, out.begin() + la.dataAt + a.compressedSize),
              Bytes(input.begin() + lb.dataAt, input.begin() + lb.dataAt + b.compressedSize))
        << b.name;
    total += b.uncompressedSize;
  }
  EXPECT_EQ(after.comment, GetParam().comment);
  EXPECT_EQ(before.comment, after.comment);
  EXPECT_EQ(params.totalSize, total);
  EXPECT_EQ(params.flags, GetParam().flags);
}

// No ZIP64 extra field, marker or version 4.5 is left, and the walk above met
// no ZIP64 end record.
TEST_P(ArchiveTest, RecordsComeOutPlain) {
  auto hasZip64Extra = [](const std::string& extra) {
    Bytes b(extra.begin(), extra.end());
    for (std::size_t at = 0; at + 4 <= b.size(); at += 4 + U16(b, at + 2))
      if (U16(b, at) == 1) return true;
    return false;
  };
  for (const CentralRecord& c : ReadCentral(out).records) {
    LocalRecord l = ReadLocal(out, c.localOffset);
    EXPECT_FALSE(hasZip64Extra(c.extra)) << c.name;
    EXPECT_FALSE(hasZip64Extra(l.extra)) << c.name;
    EXPECT_LT(U16(out, c.at + 6), 45) << c.name;
    EXPECT_LT(U16(out, l.at + 4), 45) << c.name;
    EXPECT_EQ(U16(out, c.at + 34), 0) << c.name;  // disk number
    for (std::uint32_t n : {c.compressedSize, c.uncompressedSize, c.localOffset}) EXPECT_NE(n, 0xFFFFFFFFu) << c.name;
  }
}

TEST_P(ArchiveTest, UnzipTestsTheSelfExtractorWithoutErrors) {
  RunResult r = Shell(std::string("unzip -t ") + GetParam().unzipOptions + " out.exe", dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No errors detected in compressed data of out.exe."), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Writers, ArchiveTest, ::testing::ValuesIn(ARCHIVE_CASES), CaseName);

}  // namespace
