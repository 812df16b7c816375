// A folder packed at every level and with --best: unzip gives back the tree,
// each file holds the encoder's stream or its own bytes when no stream is
// smaller, and --best gives the same bytes whatever the threads.
#include <libdeflate.h>
#include <zlib.h>
#include <zopfli/deflate.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sfx_test.h"
#include "tree_fixture.h"
#include "zip_view.h"

namespace fs = std::filesystem;

namespace {

enum : std::size_t { BIG_FILE_SIZE = 1150000 };  // two zopfli parts: a million bytes and the rest

// Text, noise, nothing at all, and one file of two zopfli parts.
void WriteSmallTree(const std::string& root) {
  WriteFileAt(root + "/a.txt", TextContent(1, 5000), 1600000000);
  WriteFileAt(root + "/noise.bin", NoiseContent(2, 3000), 1600000000);
  WriteFileAt(root + "/empty.txt", {}, 1600000000);
  WriteFileAt(root + "/sub/words.txt", TextContent(3, 60000), 1600000000);
  Bytes big = TextContent(4, BIG_FILE_SIZE);
  Bytes noise = NoiseContent(5, 100000);  // across the end of the first part
  std::copy(noise.begin(), noise.end(), big.begin() + 950000);
  WriteFileAt(root + "/sub/big.txt", big, 1600000000);
}

// libdeflate's raw stream at level, empty when it is not smaller than limit.
Bytes Libdeflate(const Bytes& data, int level, std::size_t limit) {
  if (limit == 0) return {};
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  Bytes out(limit - 1);
  out.resize(libdeflate_deflate_compress(c, data.data(), data.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

Bytes Zopfli(const Bytes& data) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  unsigned char bit = 0, *out = nullptr;
  std::size_t size = 0;
  ZopfliDeflate(&options, 2, 1, data.data(), data.size(), &bit, &out, &size);
  Bytes stream(out, out + size);
  std::free(out);
  return stream;
}

// zlib's inflater over a raw stream, into room for size bytes and one more.
struct RawInflater {
  z_stream z{};
  Bytes out;
  RawInflater(const Bytes& stream, std::size_t size) : out(size + 1) {
    inflateInit2(&z, -MAX_WBITS);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
  }
  ~RawInflater() { inflateEnd(&z); }
};

Bytes InflateRaw(const Bytes& stream, std::size_t size) {
  RawInflater r(stream, size);
  int result = inflate(&r.z, Z_FINISH);
  r.out.resize(r.z.total_out);
  return result == Z_STREAM_END && r.z.avail_in == 0 ? r.out : Bytes{};
}

// How many bytes a raw stream has unpacked to at the end of each of its blocks.
std::vector<std::size_t> BlockEnds(const Bytes& stream, std::size_t size) {
  std::vector<std::size_t> ends;
  RawInflater r(stream, size);
  for (int result = Z_OK; result == Z_OK;) {
    result = inflate(&r.z, Z_BLOCK);
    if (r.z.data_type & 128) ends.push_back(r.z.total_out);
  }
  return ends;
}

class CompressionTest : public SfxTest {
 public:
  void SetUp() override { WriteSmallTree(dir / "tree"); }

  Bytes BuildTree(std::vector<std::string> options, const std::string& output = "out.exe") {
    std::vector<std::string> args = {"--stub", "stub.exe", "tree", "-o", output, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    RunResult r = RunMksfx(args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return ReadBytes(dir / output);
  }

  // Each file's record, its packed bytes and the source file.
  template <typename Check>
  void ForEachFile(const Bytes& out, Check check) {
    for (const CentralRecord& r : ReadCentral(out).records) {
      if (r.name.back() == '/') continue;
      LocalRecord l = ReadLocal(out, r.localOffset);
      Bytes data(out.begin() + static_cast<std::ptrdiff_t>(l.dataAt),
                 out.begin() + static_cast<std::ptrdiff_t>(l.dataAt + l.compressedSize));
      check(r, data, ReadBytes(dir / "tree/" + ShownName(r)));
    }
  }

  void ExpectUnzipGivesBackTheTree(const std::string& exe) {
    RunResult test = Shell("unzip -tq " + exe, dir.path());
    EXPECT_EQ(test.exitCode, 0) << test.out << test.err;
    fs::remove_all(dir / "x");
    RunResult unzip = Shell("unzip -q " + exe + " -d x", dir.path());
    ASSERT_EQ(unzip.exitCode, 0) << unzip.err;
    EXPECT_EQ(CompareTrees(dir / "tree", dir / "x", true), "");
  }
};

// Libdeflate's stream of each file at level, or the file itself when that
// stream is no smaller; how many files were stored and deflated.
std::pair<int, int> ExpectLibdeflatesStreams(CompressionTest& t, const Bytes& out, int level);

TEST_F(CompressionTest, EveryLevelHoldsLibdeflatesStreamOrTheFileStored) {
  for (int level = 0; level <= 12; ++level) {
    SCOPED_TRACE(level);
    Bytes out = BuildTree({"-" + std::to_string(level)});
    ExpectUnzipGivesBackTheTree("out.exe");
    EXPECT_EQ(ExpectLibdeflatesStreams(*this, out, level), std::make_pair(level == 0 ? 5 : 2, level == 0 ? 0 : 3));
  }
}

TEST_F(CompressionTest, TheDefaultIsLevelElevenOnEveryKindOfFile) {
  fs::remove_all(dir / "tree");
  WriteSampleTree(dir / "tree");
  auto [stored, deflated] = ExpectLibdeflatesStreams(*this, BuildTree({}), 11);
  EXPECT_GT(stored, 100);
  EXPECT_GT(deflated, 100);
}

TEST_F(CompressionTest, BestHoldsTheSmallestStreamAndIsTheSameWhateverTheThreads) {
  fs::remove_all(dir / "tree");
  WriteSmallTree(dir / "tree");
  Bytes one = BuildTree({"--best", "--threads", "1"}, "one.exe");
  Bytes three = BuildTree({"--best", "--threads", "3"}, "three.exe");
  EXPECT_TRUE(one == three);
  ExpectUnzipGivesBackTheTree("three.exe");
  Bytes top = BuildTree({}, "top.exe");
  EXPECT_LT(three.size(), top.size());
  ForEachFile(three, [&](const CentralRecord& r, const Bytes& data, const Bytes& source) {
    Bytes library = Libdeflate(source, 12, source.size());
    if (source.size() == BIG_FILE_SIZE) {
      // Cut into parts: not zopfli's one stream, but one that is no larger
      // than libdeflate's and unpacks to the file.
      EXPECT_EQ(r.method, 8);
      EXPECT_LE(data.size(), library.size());
      EXPECT_TRUE(InflateRaw(data, source.size()) == source);
      return;
    }
    Bytes zopfli = Zopfli(source);
    if (!library.empty() && library.size() < zopfli.size()) zopfli = library;
    if (zopfli.size() < source.size()) {
      EXPECT_EQ(r.method, 8) << r.name;
      EXPECT_TRUE(data == zopfli) << r.name;
    } else {
      EXPECT_EQ(r.method, 0) << r.name;
      EXPECT_TRUE(data == source) << r.name;
    }
  });
}

// Files larger than half a thread's share of memory (32 MB) are deflated in
// pieces of 16 MiB: one stream whatever the threads, which zlib and the
// extractor's decoder (mksfx --test) unpack, within a thousandth of
// libdeflate's stream of the whole file; noise, which does not pack, is
// stored after all.
TEST_F(CompressionTest, ALargeFileIsDeflatedInPiecesThatMakeOneStream) {
  enum : std::size_t { LARGE = 40000000, PIECE = 16 << 20 };
  fs::remove_all(dir / "tree");
  Bytes text = TextContent(7, LARGE);
  Bytes noise = NoiseContent(8, 200000);  // across the end of the first piece
  std::copy(noise.begin(), noise.end(), text.begin() + PIECE - 100000);
  WriteFileAt(dir / "tree/large.txt", text, 1600000000);
  WriteFileAt(dir / "tree/noise.bin", NoiseContent(9, LARGE), 1600000000);
  WriteFileAt(dir / "tree/small.txt", TextContent(10, 5000), 1600000000);
  Bytes one = BuildTree({"-1", "--threads", "1"}, "one.exe");
  Bytes three = BuildTree({"-1", "--threads", "3"}, "three.exe");
  EXPECT_TRUE(one == three);
  ExpectUnzipGivesBackTheTree("three.exe");
  RunResult test = RunMksfx({"--test", "three.exe"}, dir.path());
  EXPECT_EQ(test.out, "No errors detected in three.exe (3 entries tested)\n") << test.err;
  ForEachFile(three, [&](const CentralRecord& r, const Bytes& data, const Bytes& source) {
    if (r.name == "noise.bin") {
      EXPECT_EQ(r.method, 0);
      EXPECT_TRUE(data == source);
      return;
    }
    EXPECT_EQ(r.method, 8) << r.name;
    EXPECT_TRUE(InflateRaw(data, source.size()) == source) << r.name;
    if (r.name == "large.txt") {
      EXPECT_LE(data.size(), Libdeflate(source, 1, source.size()).size() * 1001 / 1000);
    }
  });
}

// With --best too: zopfli's parts of each piece, one stream that every
// reader unpacks, smaller than libdeflate's fastest level's. Zopfli takes
// about a second a megabyte even on zeros, so the file is zeros but for
// text and noise across the ends of the first two pieces, where a part
// meets the next piece.
TEST_F(CompressionTest, ALargeFileWithBestIsDeflatedInPiecesThatMakeOneStream) {
  enum : std::size_t { LARGE = 34000000, PIECE = 16 << 20 };
  fs::remove_all(dir / "tree");
  Bytes large(LARGE);
  Bytes text = TextContent(11, 300000), noise = NoiseContent(12, 200000);
  std::copy(text.begin(), text.end(), large.begin() + PIECE - 150000);
  std::copy(noise.begin(), noise.end(), large.begin() + 2 * PIECE - 100000);
  WriteFileAt(dir / "tree/large.bin", large, 1600000000);
  Bytes fast = BuildTree({"-1"}, "fast.exe");
  Bytes best = BuildTree({"--best", "--threads", "3"}, "best.exe");
  ExpectUnzipGivesBackTheTree("best.exe");
  RunResult python = Shell(Quote(PYTHON_PROGRAM) +
                               " -c \"import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).testzip())\" best.exe",
                           dir.path());
  EXPECT_EQ(python.out, "None\n") << python.err;
  RunResult test = RunMksfx({"--test", "best.exe"}, dir.path());
  EXPECT_EQ(test.out, "No errors detected in best.exe (1 entry tested)\n") << test.err;
  std::size_t fastSize = 0;
  ForEachFile(fast, [&](const CentralRecord&, const Bytes& data, const Bytes&) { fastSize = data.size(); });
  ForEachFile(best, [&](const CentralRecord& r, const Bytes& data, const Bytes& source) {
    EXPECT_EQ(r.method, 8);
    EXPECT_LT(data.size(), fastSize);
    EXPECT_TRUE(InflateRaw(data, source.size()) == source);
    // Each piece's stream ends with a block of its own where the piece ends.
    std::vector<std::size_t> ends = BlockEnds(data, source.size());
    for (std::size_t end : {std::size_t{PIECE}, std::size_t{2 * PIECE}, std::size_t{LARGE}})
      EXPECT_NE(std::find(ends.begin(), ends.end(), end), ends.end()) << end;
  });
}

std::pair<int, int> ExpectLibdeflatesStreams(CompressionTest& t, const Bytes& out, int level) {
  int stored = 0, deflated = 0;
  t.ForEachFile(out, [&](const CentralRecord& r, const Bytes& data, const Bytes& source) {
    Bytes expected = level == 0 ? Bytes{} : Libdeflate(source, level, source.size());
    if (expected.empty()) {
      EXPECT_EQ(r.method, 0) << r.name;
      EXPECT_TRUE(data == source) << r.name;
      ++stored;
    } else {
      EXPECT_EQ(r.method, 8) << r.name;
      EXPECT_TRUE(data == expected) << r.name;
      ++deflated;
    }
  });
  return {stored, deflated};
}

}  // namespace
