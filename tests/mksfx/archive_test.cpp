// Archives from several writers, each turned into a self-extractor: the
// extractor's forward walk must meet every record where the central directory
// says it is, read the right CRC and sizes from each local header, and find
// the entry data unchanged; unzip must accept the result.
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
    {"PrefixDataBeforeTheArchive", "zip -q -X p.zip a.txt b.bin && (head -c 777 b.bin; cat p.zip) > in.zip && rm p.zip",
     "", 0x800, ""},
    {"PrefixDataWithAdjustedOffsets",
     "zip -q -X p.zip a.txt && (head -c 300 b.bin; cat p.zip) > in.zip && rm p.zip && zip -q -A in.zip", "", 0x800, ""},
    {"PythonZipfile", "python:python", "", 0x800, ""},
    {"PythonZipfileUnseekable", "python:python-streamed", "", 0x800, ""},
    {"UnsignedDataDescriptor", "python:unsigned-descriptor", "", 0x800, ""},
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
    RunResult r = Build({});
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
  EXPECT_EQ(Bytes(out.begin() + walk.afterEnd, out.end()), Bytes(out.size() - walk.afterEnd, 0));
  EXPECT_EQ(out.size() % 512, 0u);
}

TEST_P(ArchiveTest, EntryDataAndCommentAreCopiedUnchanged) {
  CentralView before = ReadCentral(input), after = ReadCentral(out);
  // Data in front of the archive shifts every recorded offset alike.
  std::size_t shift = before.endAt - before.centralSize - before.centralOffset;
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

TEST_P(ArchiveTest, UnzipTestsTheSelfExtractorWithoutErrors) {
  RunResult r = Shell(std::string("unzip -t ") + GetParam().unzipOptions + " out.exe", dir.path());
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("No errors detected in compressed data of out.exe."), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Writers, ArchiveTest, ::testing::ValuesIn(ARCHIVE_CASES), CaseName);

}  // namespace
