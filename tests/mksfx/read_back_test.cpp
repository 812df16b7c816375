// The builder's own read-back check: a self-extractor whose bytes were
// changed after it was put together must be caught, with the reason.
#include <algorithm>
#include <functional>

#include "layout/read_back.h"
#include "sfx_test.h"
#include "zip_view.h"

namespace {

struct Tampering {
  const char* name;
  std::function<void(Bytes&, const SfxImage&)> change;
  const char* reason;
};

void PrintTo(const Tampering& c, std::ostream* os) { *os << c.name; }

std::size_t FirstLocal(const SfxImage& image) { return image.archive.localOffsets.at(0); }

const Tampering TAMPERINGS[] = {
    {"StubCodeByte", [](Bytes& b, const SfxImage&) { b[FAKE_TEXT_RAW] ^= 1; }, "the stub CRC does not match"},
    {"EntryPoint", [](Bytes& b, const SfxImage&) { b[0x80 + 40] ^= 1; },
     "the entry point differs from the expected one"},
    {"ParameterField", [](Bytes& b, const SfxImage& i) { b[i.paramsAt + 24] ^= 1; },
     "the parameter block holds other values than intended"},
    {"ConfigurationText", [](Bytes& b, const SfxImage& i) { b[i.params.configOffset] = 'X'; },
     "the configuration block holds other texts than intended"},
    {"LocalCompressedSize", [](Bytes& b, const SfxImage& i) { b[FirstLocal(i) + 18] += 1; },
     "an unexpected record 0x" },
    {"EndRecordSignature", [](Bytes& b, const SfxImage& i) { b[i.params.eocdOffset] = 'Q'; },
     "no end record at the recorded offset"},
    {"BytesAfterTheArchive", [](Bytes& b, const SfxImage&) { b.push_back(0); }, "bytes after the archive"},
    {"SectionFlags", [](Bytes& b, const SfxImage&) { b[ReadPe(b).sectionTable + 2 * 40 + 36] = 0; },
     "the last section is not the configuration block's"},
    {"SectionReachesIntoTheArchive",
     [](Bytes& b, const SfxImage&) { b[ReadPe(b).sectionTable + 2 * 40 + 17] += 2; },
     "the last section is not the configuration block's"},
};

std::string TamperingName(const ::testing::TestParamInfo<Tampering>& info) { return info.param.name; }

class ReadBackTest : public SfxTest, public ::testing::WithParamInterface<Tampering> {};

// The change caught by the check of the written bytes, which reads the
// records back through the central directory.
TEST_P(ReadBackTest, CatchesTheChange) {
  Make("zip -q -X -r in.zip a.txt b.bin sub");
  Bytes zip = ReadBytes(dir / "in.zip");
  SfxSettings settings;
  settings.flags = SFX_CRC_FROM_SECTIONS;
  settings.texts.folder = "C:\\Out";
  SfxImage image = BuildSelfExtractor(MakeFakeStub(), "stub.exe", zip, ReadZip(zip, "in.zip"), settings);
  SfxProgram written{};
  written.paramsAt = image.paramsAt;
  written.params = image.params;
  ASSERT_NO_THROW(CheckWrittenReadsBack(image.bytes, written, settings.texts));
  GetParam().change(image.bytes, image);
  std::string expected = std::string("the self-extractor does not read back as built: ") + GetParam().reason;
  try {
    CheckWrittenReadsBack(image.bytes, written, settings.texts);
    ADD_FAILURE() << "the change went unnoticed";
  } catch (const BuildError& e) {
    EXPECT_EQ(std::string(e.what()).substr(0, expected.size()), expected) << e.what();
  }
}

// Two central headers that point to one local header leave the other
// unclaimed, which the check of a written self-extractor finds.
TEST_F(SfxTest, AWrittenSelfExtractorWhoseLocalHeaderNoCentralHeaderClaimsIsCaught) {
  Make("zip -q -X in.zip a.txt b.bin");
  Bytes zip = ReadBytes(dir / "in.zip");
  SfxSettings settings;
  SfxImage image = BuildSelfExtractor(MakeFakeStub(), "stub.exe", zip, ReadZip(zip, "in.zip"), settings);
  SfxProgram written{};
  written.paramsAt = image.paramsAt;
  written.params = image.params;
  // The second central header made a copy of the first, as long.
  std::size_t first = image.archive.centralOffsets.at(0), second = image.archive.centralOffsets.at(1);
  ASSERT_EQ(second - first, image.archive.endOffset - second);
  std::copy(image.bytes.begin() + first, image.bytes.begin() + second, image.bytes.begin() + second);
  try {
    CheckWrittenReadsBack(image.bytes, written, settings.texts);
    ADD_FAILURE() << "the change went unnoticed";
  } catch (const BuildError& e) {
    EXPECT_STREQ(e.what(),
                 "the self-extractor does not read back as built: the local headers are not where the central "
                 "directory says");
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, ReadBackTest, ::testing::ValuesIn(TAMPERINGS), TamperingName);

}  // namespace
