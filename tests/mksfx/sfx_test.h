// The common fixture of the builder's tests: a temporary folder holding a
// fake stub and a few sample files, and readers of a built self-extractor.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_stub.h"
#include "zip/sfx_layout.h"
#include "test_support.h"

struct Params {
  std::size_t at;  // of the marker
  std::uint32_t expectedCrc, archiveOffset, configOffset, eocdOffset, totalSize, flags, expectedEntryPoint;
  std::uint16_t completeMark;
};

// The one parameter block before archiveOffset, found by its marker.
Params ReadParams(const Bytes& file);

// CRC-32 of [start, end) with the four bytes at crcField taken as zero.
std::uint32_t CrcWithHole(const Bytes& file, std::size_t start, std::size_t end, std::size_t crcField);

// The PE image checksum of the whole file, its CheckSum field at field taken
// as zero: the 16-bit words summed with their carries, plus the length.
std::uint32_t ImageChecksum(const Bytes& file, std::size_t field);

// Sizes of the sample files written by SfxTest.
enum : std::uint32_t { SAMPLE_A_SIZE = 1800, SAMPLE_B_SIZE = 5000, SAMPLE_C_SIZE = 12 };

class SfxTest : public ::testing::Test {
 protected:
  SfxTest();

  // Runs a shell command in the folder (making an archive) and expects success.
  void Make(const std::string& command);
  // Writes make_archive.py's archive of the given kind as name.
  void MakeWithPython(const std::string& kind, const std::string& name = "in.zip");
  RunResult Build(const std::vector<std::string>& options, const std::string& input = "in.zip",
                  const std::string& stub = "stub.exe");
  // Builds in.zip from stub.exe into out.exe, expecting success without a
  // word on either stream, and returns out.exe.
  Bytes BuildAndRead(const std::vector<std::string>& options);
  // Asserts that nothing but these names is in the folder.
  void ExpectOnlyFiles(std::vector<std::string> names);

  TempDir dir;
  // The files SfxTest() writes: stub.exe, a.txt, b.bin, sub/c.txt.
  static const std::vector<std::string> INITIAL_FILES;
};
