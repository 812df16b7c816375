/*
 * Fills a temporary folder with a fake stub and sample files whose bytes are the same on every
 * run, runs shell commands and mksfx inside that folder, and reads a built self-extractor back.
 * ReadParams finds the parameter block by its marker and reads each field at its offsetof in
 * SfxParamsBlock. CrcWithHole and ImageChecksum recompute sums over the built bytes so that tests
 * can compare them with the values stored in the file.
 */
#include "sfx_test.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

const std::vector<std::string> SfxTest::INITIAL_FILES = {"a.txt", "b.bin", "stub.exe", "sub"};

Params ReadParams(const Bytes& file) {
  // Only the first match of the marker is taken; a file without it throws rather than returning
  // zeros.
  auto it = std::search(file.begin(), file.end(), kSfxMarker.begin(), kSfxMarker.end());
  if (it == file.end()) throw std::runtime_error("no marker");
  Params p{};
  p.at = static_cast<std::size_t>(it - file.begin());
  p.expectedCrc = U32(file, p.at + offsetof(SfxParamsBlock, expectedCrc));
  p.archiveOffset = U32(file, p.at + offsetof(SfxParamsBlock, archiveOffset));
  p.configOffset = U32(file, p.at + offsetof(SfxParamsBlock, configOffset));
  p.eocdOffset = U32(file, p.at + offsetof(SfxParamsBlock, eocdOffset));
  p.totalSize = U32(file, p.at + offsetof(SfxParamsBlock, totalSize));
  p.flags = U32(file, p.at + offsetof(SfxParamsBlock, flags));
  p.completeMark = U16(file, p.at + offsetof(SfxParamsBlock, completeMark));
  p.expectedEntryPoint = U32(file, p.at + offsetof(SfxParamsBlock, expectedEntryPoint));
  return p;
}

std::uint32_t CrcWithHole(const Bytes& file, std::size_t start, std::size_t end, std::size_t crcField) {
  Bytes copy(file.begin() + start, file.begin() + end);
  // Only the bytes of the CRC field that lie inside [start, end) are zeroed; a field outside the
  // range leaves the copy as it is.
  for (std::size_t i = crcField; i < crcField + 4; ++i)
    if (i >= start && i < end) copy[i - start] = 0;
  return static_cast<std::uint32_t>(crc32(0, copy.data(), static_cast<uInt>(copy.size())));
}

std::uint32_t ImageChecksum(const Bytes& file, std::size_t field) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < file.size(); i += 2) {
    if (i >= field && i < field + 4) continue;
    // Words are little-endian; an odd last byte is summed as a word whose high byte is zero.
    sum += file[i] | (i + 1 < file.size() ? file[i + 1] << 8 : 0);
    // The carry is folded back after every word, so 0xFFFF + 0x0002 = 0x10001 becomes 0x0002.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return sum + static_cast<std::uint32_t>(file.size());
}

SfxTest::SfxTest() {
  WriteBytes(dir / "stub.exe", MakeFakeStub());
  std::string text;
  while (text.size() < SAMPLE_A_SIZE) text += "The quick brown fox jumps over the lazy dog; ";
  // The sentence is repeated past 1800 bytes and then cut to exactly SAMPLE_A_SIZE.
  text.resize(SAMPLE_A_SIZE);
  WriteText(dir / "a.txt", text);
  Bytes noise(SAMPLE_B_SIZE);
  std::uint32_t x = 12345;
  // A fixed seed and a linear congruential step, keeping bits 16 to 23 of each state, give the
  // same 5000 bytes every run.
  for (std::uint8_t& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  WriteBytes(dir / "b.bin", noise);
  std::filesystem::create_directory(dir / "sub");
  WriteText(dir / "sub/c.txt", "in a folder\n");
}

void SfxTest::Make(const std::string& command) {
  RunResult r = Shell(command, dir.path());
  // A fatal failure here ends only Make; the calling test goes on unless it checks
  // HasFatalFailure.
  ASSERT_EQ(r.exitCode, 0) << command << "\n" << r.err;
}

void SfxTest::MakeWithPython(const std::string& kind, const std::string& name) {
  Make(Quote(PYTHON_PROGRAM) + " " + Quote(MAKE_ARCHIVE_SCRIPT) + " " + kind + " " + Quote(name));
}

RunResult SfxTest::Build(const std::vector<std::string>& options, const std::string& input, const std::string& stub) {
  std::vector<std::string> args = {"--stub", stub, input, "-o", "out.exe"};
  args.insert(args.end(), options.begin(), options.end());
  return RunMksfx(args, dir.path());
}

Bytes SfxTest::BuildAndRead(const std::vector<std::string>& options) {
  RunResult r = Build(options);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value;
  // the file is read even when the build failed.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  return ReadBytes(dir / "out.exe");
}

void SfxTest::ExpectOnlyFiles(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir.Files(), names);
}
