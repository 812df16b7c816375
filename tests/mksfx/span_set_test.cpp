// The spanned set that mksfx --span writes, read back disk by disk by the
// rules the extractor reads with: a signature or fixed header that comes up
// short is read again from the start of the next disk's file; an entry's
// data is refilled 2048 bytes at a time and a short refill goes on in the
// next file; names, extra fields, encryption headers and descriptors are
// read or skipped within the current file. Every entry must come out whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fake_stub.h"
#include "layout/span_set.h"
#include "zip/zip_layout.h"
#include "zipfile/zip_reader.h"
#include "zipfile/zip_writer.h"

namespace {

enum : std::size_t { REFILL_SIZE = 2048 };

struct WalkedEntry {
  std::string name;
  Bytes data;  // encryption header included, as stored
};

struct Walk {
  std::vector<WalkedEntry> entries;
  int partialRefills = 0;   // refills that got part of a block before the disk changed
  int headersMoved = 0;     // signatures that were read again on the next disk
  std::size_t zeroGroups = 0;  // four unknown bytes passed over (disk 1 padding)
  bool endedAtDirectory = false;
};

struct DiskReader {
  const SpannedSet& set;
  std::size_t disk = 0, at = 0;

  std::size_t Read(std::size_t count, Bytes& out) {
    const Bytes& file = set.disks[disk].setFile;
    std::size_t got = std::min(count, file.size() - std::min(at, file.size()));
    out.assign(file.begin() + at, file.begin() + at + got);
    at += got;
    return got;
  }
  void NextDisk() {
    ++disk;
    at = 0;
    ASSERT_LT(disk, set.disks.size()) << "the walk asked for a disk beyond the set";
  }
  std::size_t Left() const { return set.disks[disk].setFile.size() - at; }
};

// Reads exactly count bytes, moving to the next disk once when they are not
// all there (the bytes from the old disk are dropped).
Bytes ReadFixed(DiskReader& r, std::size_t count, int* moved) {
  Bytes b;
  if (r.Read(count, b) < count) {
    r.NextDisk();
    ++*moved;
    r.Read(count, b);
  }
  EXPECT_EQ(b.size(), count) << "a fixed part is not whole on the next disk";
  return b;
}

Walk WalkSet(const SpannedSet& set, bool zipNames) {
  Walk w;
  DiskReader r{set};
  r.at = zipNames ? 0 : set.params.archiveOffset;
  for (int guard = 0; guard < 100000; ++guard) {
    Bytes sig = ReadFixed(r, 4, &w.headersMoved);
    if (sig.size() < 4) return w;
    std::uint32_t s = U32(sig, 0);
    if (s == ZIP_CENTRAL_SIG) {
      w.endedAtDirectory = true;
      return w;
    }
    if (s != ZIP_LOCAL_SIG) {
      if (s == 0) ++w.zeroGroups;
      else EXPECT_EQ(s, ZIP_SPAN_MARKER_SIG) << "unknown bytes in the set at disk " << r.disk + 1 << " offset " << r.at - 4;
      continue;
    }
    int ignored = 0;
    Bytes h = ReadFixed(r, LOCAL_HEADER_SIZE - 4, &ignored);
    if (h.size() < LOCAL_HEADER_SIZE - 4) return w;
    std::uint16_t flags = U16(h, LOCAL_FLAGS - 4);
    std::uint32_t size = U32(h, LOCAL_COMPRESSED - 4);
    std::size_t nameLength = U16(h, LOCAL_NAME_LENGTH - 4), extraLength = U16(h, LOCAL_EXTRA_LENGTH - 4);
    Bytes name;
    EXPECT_EQ(r.Read(nameLength, name), nameLength) << "a name crosses a disk boundary";
    EXPECT_LE(extraLength, r.Left()) << "an extra field crosses a disk boundary";
    r.at += extraLength;
    WalkedEntry e{std::string(name.begin(), name.end()), {}};
    std::size_t remaining = size;
    if (flags & FLAG_ENCRYPTED) {
      Bytes header;
      EXPECT_EQ(r.Read(12, header), 12u) << "an encryption header crosses a disk boundary";
      e.data = header;
      remaining -= 12;
    }
    while (remaining > 0) {
      std::size_t want = std::min<std::size_t>(remaining, REFILL_SIZE);
      Bytes block;
      std::size_t got = r.Read(want, block);
      if (got < want) {
        r.NextDisk();
        if (got > 0) ++w.partialRefills;
        else got = r.Read(want, block);
      }
      e.data.insert(e.data.end(), block.begin(), block.end());
      remaining -= got;
    }
    if (flags & FLAG_DESCRIPTOR) {
      EXPECT_LE(std::size_t{DESCRIPTOR_SIZE}, r.Left()) << "a data descriptor is apart from its data";
      r.at += DESCRIPTOR_SIZE;
    }
    w.entries.push_back(e);
  }
  ADD_FAILURE() << "the walk does not end";
  return w;
}

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(size);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

// Stored entries of every kind the cutting must respect: plain, with a data
// descriptor, with an extra field, "encrypted" (only the flag and the 12-byte
// header count here), empty, and a folder.
Bytes MakeArchive() {
  ZipWriter z;
  struct PlannedEntry {
    const char* name;
    std::uint16_t flags;
    std::size_t size;
    std::size_t extra;
  };
  const PlannedEntry planned[] = {{"first.bin", 0, 5000, 0},      {"folder/", 0, 0, 0},
                        {"folder/desc.bin", FLAG_DESCRIPTOR, 7000, 0}, {"extra.bin", 0, 3000, 300},
                        {"crypt.bin", FLAG_ENCRYPTED, 4100, 0}, {"empty.txt", 0, 0, 0},
                        {"last.bin", FLAG_DESCRIPTOR, 2049, 20}};
  unsigned seed = 1;
  for (const PlannedEntry& s : planned) {
    ZipEntryFields f;
    f.name = s.name;
    f.flags = s.flags;
    Bytes data = Noise(s.size, seed++);
    f.compressedSize = f.uncompressedSize = static_cast<std::uint32_t>(s.size);
    f.localExtra = Bytes(s.extra, 0);
    if (s.extra >= 4) f.localExtra[0] = 0x99, f.localExtra[2] = static_cast<std::uint8_t>(s.extra - 4),
                      f.localExtra[3] = static_cast<std::uint8_t>((s.extra - 4) >> 8);
    AppendZipEntry(z, f, data.data());
  }
  return FinishZip(z);
}

Bytes StoredData(const Bytes& zip, const ZipEntry& e) {
  return Bytes(zip.begin() + e.dataOffset, zip.begin() + e.dataOffset + e.compressedSize);
}

struct SpanShape {
  std::uint64_t diskBytes;
  bool zipNames;
};

class SpanSetTest : public testing::TestWithParam<SpanShape> {};

TEST_P(SpanSetTest, TheExtractorsWalkFindsEveryEntryWhole) {
  const SpanShape shape = GetParam();
  Bytes zip = MakeArchive();
  ZipArchive archive = ReadZip(zip, "in.zip");
  SfxSettings settings;
  settings.flags = SFX_CRC_FROM_SECTIONS;
  SpannedSet set = BuildSpannedSet(MakeFakeStub(), "stub.exe", zip, archive, settings, shape.diskBytes, shape.zipNames);
  ASSERT_GE(set.disks.size(), 3u);

  EXPECT_EQ(set.params.flags & (SFX_SPANNED | SFX_SPANNED_EXE), shape.zipNames ? SFX_SPANNED : SFX_SPANNED | SFX_SPANNED_EXE);
  EXPECT_EQ(set.params.eocdOffset, 0u);
  EXPECT_EQ(U32(set.archive, 0), std::uint32_t{ZIP_SPAN_MARKER_SIG});
  for (std::size_t d = 0; d < set.disks.size(); ++d) {
    const SpanDisk& disk = set.disks[d];
    EXPECT_EQ(disk.label, "PKBACK# 00" + std::to_string(d + 1));
    EXPECT_LE(disk.program.size() + (shape.zipNames || d > 0 ? disk.setFile.size() : 0), shape.diskBytes)
        << "disk " << d + 1 << " overflows";
    EXPECT_EQ(d == 0, !disk.program.empty());
  }
  const Bytes& program = set.disks[0].program;
  EXPECT_EQ(set.params.archiveOffset % 512, 0u);
  EXPECT_EQ(program.size(), set.params.archiveOffset + (shape.zipNames ? 0 : set.disks[0].partSize));
  EXPECT_EQ(ReadParams(program, set.paramsAt).archiveOffset, set.params.archiveOffset);

  Walk w = WalkSet(set, shape.zipNames);
  EXPECT_TRUE(w.endedAtDirectory);
  ASSERT_EQ(w.entries.size(), archive.entries.size());
  for (std::size_t i = 0; i < archive.entries.size(); ++i) {
    const ZipEntry& e = archive.entries[i];
    EXPECT_EQ(w.entries[i].name, e.name);
    EXPECT_TRUE(w.entries[i].data == StoredData(zip, e)) << e.name << " comes out changed";
  }
}

// Refills that get part of a block and signatures read again on the next
// disk both happen across these shapes; a table of disk sizes makes the cuts
// fall in different places.
TEST(SpanSetCuts, SomeRefillGetsPartOfABlockAndSomeRecordStartsOnTheNextDisk) {
  Bytes zip = MakeArchive();
  ZipArchive archive = ReadZip(zip, "in.zip");
  int partial = 0, moved = 0;
  for (std::uint64_t bytes = 4000; bytes < 9000; bytes += 317) {
    SpannedSet set = BuildSpannedSet(MakeFakeStub(), "stub.exe", zip, archive, {}, bytes, false);
    Walk w = WalkSet(set, false);
    partial += w.partialRefills;
    moved += w.headersMoved;
  }
  EXPECT_GT(partial, 0);
  EXPECT_GT(moved, 0);
}

TEST(SpanSetCuts, RefusesADiskWithoutRoomForTheProgram) {
  Bytes zip = MakeArchive();
  EXPECT_THROW(BuildSpannedSet(MakeFakeStub(), "stub.exe", zip, ReadZip(zip, "in.zip"), {}, 2500, false), BuildError);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SpanSetTest,
                         testing::Values(SpanShape{4096, false}, SpanShape{5000, false}, SpanShape{6143, false},
                                         SpanShape{4500, true}, SpanShape{5001, true}, SpanShape{7000, true}),
                         [](const testing::TestParamInfo<SpanShape>& info) {
                           return std::string(info.param.zipNames ? "Zip" : "Exe") + std::to_string(info.param.diskBytes);
                         });

}  // namespace
