// --run and --temp: the program a self-extractor starts after a full unzip.
// How the settings are written (two flag bits and two strings after the
// configuration block's five), what the builder refuses, and what --dump
// and --list show. Without --run the output is what it always was.
#include <zlib.h>

#include "sfx_test.h"

namespace {

class RunOptionTest : public SfxTest {
 protected:
  // The sample files as a folder with fixed times: the same bytes on every run.
  RunResult BuildTree(const std::vector<std::string>& options) {
    Make("mkdir -p tree && cp -a a.txt b.bin sub tree/");
    std::vector<std::string> args = {"--stub", "stub.exe", "--threads", "1"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"tree", "-o", "out.exe"});
    return RunMksfxWith({"TZ=UTC", "SOURCE_DATE_EPOCH=315532800"}, args, dir.path());
  }
};

std::uint32_t Crc(const Bytes& b) { return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }

// Made with the builder as it was before --run existed (same fake stub, tree,
// options and times): a self-extractor without --run must not change by a byte.
TEST_F(RunOptionTest, WithoutRunTheOutputIsByteForByteAsBefore) {
  RunResult r = BuildTree({"--folder", "C:\\Target", "--prompt", "Ready?", "--caption", "Setup", "--info", "-i",
                           "--overwrite", "--unattended"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes out = ReadBytes(dir / "out.exe");
  EXPECT_EQ(out.size(), 7680u);
  EXPECT_EQ(Crc(out), 2682196250u);
}

}  // namespace
