// Known answers from Info-ZIP zip and 7-Zip: with the right password the
// stub's keys pass every entry's check byte and decrypt its data back to the
// original file; the wrong passwords of the table fail the check byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <fstream>
#include <iterator>
#include <string>

#include "crypt/crypt.h"
#include "archive/archive.h"
#include "fixture_cases.h"
#include "harness.h"
#include "sample_data.h"
#include "zip_entries.h"

using harness::Bytes;

namespace fixtures {
// Failure messages name the archive rather than dumping its bytes.
void PrintTo(const Archive& a, std::ostream* out) { *out << a.file; }
}  // namespace fixtures

namespace {

enum { FLAG_ENCRYPTED = 1, FLAG_DESCRIPTOR = 8 };

Bytes ReadFixture(const std::string& name) {
  std::string path = std::string(CRYPT_FIXTURE_DIR) + "/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The byte the twelfth decrypted header byte must equal: with a data
// descriptor zip did not know the CRC when it wrote the header, so it used
// the modification time.
uint8_t CheckByte(const ZipEntry& e) {
  return (e.flags & FLAG_DESCRIPTOR) ? (uint8_t)(e.localTime >> 8) : (uint8_t)(e.localCrc >> 24);
}

// Starts the keys from the password and decrypts the entry's encryption
// header; returns its twelfth byte, with the keys left ready for the data.
uint8_t DecryptedCheckByte(ZipKeys& keys, const char* password, const Bytes& zip, const ZipEntry& e) {
  u8 header[ENCRYPTION_HEADER_SIZE];
  std::copy(zip.begin() + e.dataAt, zip.begin() + e.dataAt + ENCRYPTION_HEADER_SIZE, header);
  InitKeys(&keys, password);
  DecryptBytes(&keys, header, ENCRYPTION_HEADER_SIZE);
  return header[ENCRYPTION_HEADER_SIZE - 1];
}

// The data after the header, decrypted in refill-sized pieces as the archive
// input does.
Bytes DecryptedData(ZipKeys& keys, const Bytes& zip, const ZipEntry& e) {
  Bytes data(zip.begin() + e.dataAt + ENCRYPTION_HEADER_SIZE, zip.begin() + e.dataAt + e.compressedSize);
  for (size_t at = 0; at < data.size(); at += INPUT_BLOCK)
    DecryptBytes(&keys, data.data() + at, (u32)std::min<size_t>(INPUT_BLOCK, data.size() - at));
  return data;
}

struct Unpacked {
  Bytes bytes;
  uint32_t crc = 0;
};

// Stored data is the file itself; deflated data goes through the stub's
// decoder as an entry, which also runs the entry CRC.
Unpacked Unpack(const ZipEntry& e, const Bytes& data) {
  Unpacked u;
  if (e.method == 0) {
    u.bytes = data;
    u.crc = harness::Crc32(data);
    return u;
  }
  harness::Decoded d = harness::InflateAsEntry(data);
  EXPECT_EQ(d.result, InflateResult::Ok) << e.name;
  u.bytes = d.output;
  u.crc = d.crc;
  return u;
}

class KnownAnswer : public testing::TestWithParam<fixtures::Archive> {
 protected:
  void SetUp() override {
    harness::Reset();
    zip = ReadFixture(GetParam().file);
    entries = ReadZipEntries(zip);
  }
  Bytes zip;
  std::vector<ZipEntry> entries;
};

TEST_P(KnownAnswer, ArchiveHoldsThePlannedEncryptedEntries) {
  const fixtures::Archive& a = GetParam();
  ASSERT_EQ((int)entries.size(), a.entryCount);
  for (int i = 0; i < a.entryCount; i++) {
    const ZipEntry& e = entries[i];
    const fixtures::Entry& planned = a.entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, planned.name);
    EXPECT_EQ(e.method, planned.method);
    EXPECT_TRUE(e.flags & FLAG_ENCRYPTED);
    EXPECT_EQ((e.flags & FLAG_DESCRIPTOR) != 0, planned.descriptor);
    EXPECT_EQ(e.localCrc, planned.localCrc == fixtures::Entry::CRC ? e.crc : (uint32_t)e.localTime << 16);
    EXPECT_GE(e.compressedSize, (uint32_t)ENCRYPTION_HEADER_SIZE);
  }
}

// The entries are taken in file order with nothing between them but InitKeys,
// so a key that InitKeys failed to reset would spoil the second entry.
TEST_P(KnownAnswer, RightPasswordPassesTheCheckAndRestoresEveryEntry) {
  const fixtures::Archive& a = GetParam();
  for (int i = 0; i < (int)entries.size() && i < a.entryCount; i++) {
    const ZipEntry& e = entries[i];
    SCOPED_TRACE(e.name);
    ASSERT_GE(e.compressedSize, (uint32_t)ENCRYPTION_HEADER_SIZE);
    ZipKeys keys;
    EXPECT_EQ(DecryptedCheckByte(keys, a.password, zip, e), CheckByte(e));
    Unpacked u = Unpack(e, DecryptedData(keys, zip, e));
    Bytes original = ReadFixture(a.entries[i].source);
    EXPECT_EQ(u.bytes.size(), original.size());
    EXPECT_TRUE(u.bytes == original);
    EXPECT_EQ(u.crc, e.crc);
    EXPECT_EQ(u.bytes.size(), e.uncompressedSize);
  }
}

TEST_P(KnownAnswer, WrongPasswordsFailTheCheckByte) {
  const fixtures::Archive& a = GetParam();
  for (const char* wrong : a.wrongPasswords) {
    for (const ZipEntry& e : entries) {
      SCOPED_TRACE(e.name + " with \"" + wrong + "\"");
      ASSERT_GE(e.compressedSize, (uint32_t)ENCRYPTION_HEADER_SIZE);
      ZipKeys keys;
      EXPECT_NE(DecryptedCheckByte(keys, wrong, zip, e), CheckByte(e));
    }
  }
}

// A DOS time's high byte is at most 0xBF (hour 23); an entry whose CRC starts
// higher passes the check only when the time rule is applied.
TEST(Fixtures, SomeEntryWithADescriptorAndACrcTellsTheTwoRulesApart) {
  const uint8_t LatestTimeHighByte = 23 << 3 | 7;
  int telling = 0;
  for (const fixtures::Archive& a : fixtures::Archives)
    for (const ZipEntry& e : ReadZipEntries(ReadFixture(a.file)))
      if ((e.flags & FLAG_DESCRIPTOR) && e.localCrc == e.crc && e.crc >> 24 > LatestTimeHighByte) telling++;
  EXPECT_GT(telling, 0);
}

std::string ArchiveName(const testing::TestParamInfo<fixtures::Archive>& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum((unsigned char)c)) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(ZipAnd7Zip, KnownAnswer, testing::ValuesIn(fixtures::Archives), ArchiveName);

}  // namespace
