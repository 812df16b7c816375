// The key schedule and keystream of the stub against known values and an
// independent implementation; decryption split at any refill boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "crypt/crypt.h"
#include "harness.h"
#include "reference_crypt.h"
#include "sample_data.h"

using harness::Bytes;

namespace {

struct KeyCase {
  std::string password;
  uint32_t k0, k1, k2;
};

// Keys after InitKeys, as Python's zipfile decrypter also computes them.
const KeyCase KeyCases[] = {
    {"", 0x12345678, 0x23456789, 0x34567890},
    {"secret", 0xDDA9E469, 0x96212999, 0xF9FC9651},
    {"Secret", 0xDA05E15F, 0xBDFA983F, 0x090DC7C5},
    {"Zip Crypto 7", 0x5BFB3782, 0xC5F87EB1, 0x94CC0B13},
    {"Ses\xe9me 9", 0x5DFF10E8, 0xB8907774, 0x4433EA9E},
};

// The keys under test: one set the tests own, as the archive input owns its set.
ZipKeys Keys;

void ExpectKeys(uint32_t k0, uint32_t k1, uint32_t k2) {
  EXPECT_EQ(Keys.key0, k0);
  EXPECT_EQ(Keys.key1, k1);
  EXPECT_EQ(Keys.key2, k2);
}

void ExpectKeys(const reference::Keys& keys) { ExpectKeys(keys.k0, keys.k1, keys.k2); }

TEST(KeySchedule, InitKeysGivesTheKnownKeysOfEachPassword) {
  harness::Reset();
  for (const KeyCase& c : KeyCases) {
    SCOPED_TRACE("\"" + c.password + "\"");
    InitKeys(&Keys, c.password.c_str());
    ExpectKeys(c.k0, c.k1, c.k2);
    reference::Keys r = reference::Start(c.password);
    EXPECT_EQ(r.k0, c.k0);
    EXPECT_EQ(r.k1, c.k1);
    EXPECT_EQ(r.k2, c.k2);
  }
}

// Every length up to the longest password the prompt takes, every byte value
// but NUL, so that high-bit bytes are fed unsigned.
TEST(KeySchedule, AgreesWithTheReferenceForPasswordsOfEveryLength) {
  harness::Reset();
  for (size_t length = 0; length <= PASSWORD_MAX; length++) {
    std::string password;
    for (size_t i = 0; i < length; i++) password += (char)(1 + (i * 97 + length) % 255);
    SCOPED_TRACE("length " + std::to_string(length));
    InitKeys(&Keys, password.c_str());
    ExpectKeys(reference::Start(password));
  }
}

// The keystream of "secret" while the bytes 0 to 63 are decrypted.
const uint8_t SecretKeystream[64] = {
    0xC8, 0x89, 0xC0, 0xBC, 0x09, 0xE6, 0xA2, 0x04, 0xFC, 0x1C, 0x38, 0xD9, 0x12, 0x91, 0x69, 0x95,
    0x45, 0xAC, 0x2D, 0x3F, 0xFD, 0x77, 0x63, 0xC0, 0xA4, 0xF5, 0x94, 0x8F, 0x4A, 0x7D, 0xE3, 0xDF,
    0x2B, 0x65, 0x21, 0xF3, 0x83, 0xA1, 0x1E, 0xD1, 0x36, 0xE2, 0x04, 0x2C, 0x1E, 0x8F, 0xA9, 0xED,
    0x35, 0xCE, 0x85, 0xE3, 0xEB, 0xDC, 0x89, 0x62, 0x0A, 0x74, 0x0D, 0x6D, 0x5F, 0xF6, 0x5B, 0x33,
};

TEST(Keystream, DecryptByteAndUpdateKeysGiveTheKnownStream) {
  harness::Reset();
  InitKeys(&Keys, "secret");
  reference::Keys r = reference::Start("secret");
  for (int i = 0; i < 64; i++) {
    SCOPED_TRACE("byte " + std::to_string(i));
    EXPECT_EQ(DecryptByte(&Keys), SecretKeystream[i]);
    EXPECT_EQ(reference::StreamByte(r), SecretKeystream[i]);
    UpdateKeys(&Keys, (u8)i);
    reference::Update(r, (uint8_t)i);
  }
  ExpectKeys(r);
}

TEST(Keystream, DecryptBytesTurnsTheKnownCipherBackIntoPlaintext) {
  harness::Reset();
  u8 data[64];
  for (int i = 0; i < 64; i++) data[i] = (u8)(i ^ SecretKeystream[i]);
  InitKeys(&Keys, "secret");
  DecryptBytes(&Keys, data, sizeof data);
  for (int i = 0; i < 64; i++) EXPECT_EQ(data[i], i) << "byte " << i;
}

// Whatever an earlier entry left in the keys, the next check starts from the
// password alone.
TEST(KeySchedule, InitKeysStartsAfreshWhateverTheKeysHeld) {
  harness::Reset();
  Bytes junk = harness::MakeRandom(777, 5);
  for (const KeyCase& c : KeyCases) {
    SCOPED_TRACE("\"" + c.password + "\"");
    InitKeys(&Keys, "an earlier entry's password");
    DecryptBytes(&Keys, junk.data(), (u32)junk.size());
    InitKeys(&Keys, c.password.c_str());
    ExpectKeys(c.k0, c.k1, c.k2);
  }
}

// The archive input decrypts whatever each refill brought; splitting the data
// anywhere must not change the plaintext or where the keys end up.
TEST(DecryptBytes, PiecesOfAnySizeGiveTheSameAsOnePiece) {
  harness::Reset();
  const std::string password = "pieces";
  Bytes plain = harness::MakeText(5000, 3);
  reference::Keys end = reference::Start(password);
  const Bytes cipher = reference::Encrypt(end, plain);
  for (uint32_t piece : {5000u, 2048u, 7u, 1u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    Bytes data = cipher;
    InitKeys(&Keys, password.c_str());
    for (size_t at = 0; at < data.size(); at += piece)
      DecryptBytes(&Keys, data.data() + at, (u32)std::min<size_t>(piece, data.size() - at));
    EXPECT_TRUE(data == plain);
    ExpectKeys(end);
  }
}

TEST(DecryptBytes, NothingToDecryptLeavesTheKeysAlone) {
  harness::Reset();
  InitKeys(&Keys, "secret");
  u8 byte = 0x5A;
  DecryptBytes(&Keys, &byte, 0);
  EXPECT_EQ(byte, 0x5A);
  ExpectKeys(0xDDA9E469, 0x96212999, 0xF9FC9651);
}

}  // namespace
