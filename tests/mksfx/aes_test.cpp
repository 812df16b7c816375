// AES as mksfx and the extractor share it: the primitives mksfx takes from
// its library against published answers (FIPS-197, RFC 2202) and Python's
// hashlib (PBKDF2-HMAC-SHA1 of 1,000 iterations), and the pure parts of the
// extractor's crypt/ layer: the AES extra field and the counter blocks. Then
// the sealers of both methods, which take an entry's data in pieces: any
// split gives the bytes of the whole buffer sealed at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypt/aes_format.h"
#include "zipfile/entry_aes.h"
#include "zipfile/entry_crypt.h"

namespace {

std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  // Takes two hex digits at a time; an odd trailing digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Lowercase, high nibble first, so results compare directly with the hex literals of the cases.
std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) hex += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
  return hex;
}

struct AesBlockCase {
  const char* key;
  const char* cipher;  // of the plaintext 00112233445566778899aabbccddeeff
};

// FIPS-197, appendix C.
const AesBlockCase AES_BLOCKS[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};

TEST(AesPrimitives, EncryptsTheFipsBlocksInEcb) {
  for (const AesBlockCase& c : AES_BLOCKS) {
    SCOPED_TRACE(c.key);
    std::vector<std::uint8_t> key = FromHex(c.key);
    // The same block twice: ECB gives the same cipher block twice.
    std::vector<std::uint8_t> blocks = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    // The key length in bytes (16, 24 or 32) selects AES-128, -192 or -256.
    EncryptAesBlocks(key.data(), key.size(), blocks.data(), blocks.size());
    EXPECT_EQ(ToHex(blocks.data(), blocks.size()), std::string(c.cipher) + c.cipher);
  }
}

TEST(AesPrimitives, DerivesThePbkdf2BytesThatHashlibGives) {
  const struct {
    std::string password, salt;
    const char* derived;
  } CASES[] = {
      {"password", std::string("salt\0\1\2\3", 8), "fb5c071dc50daa892011831d253784b3f363f136c1b7bfd8b9d436edb5c974c0c892"},
      {"Tolvar-Key.7", std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16),
       "4850ce9bc5ea2babd8f8f834e443dc85e63d9271818aaa2d5529b3207ff668f29832040fef50aec9e36fc8f89b4085fce48c10bdf13"
       "2112c48fb1a0242c280c76ec0"},
  };
  for (const auto& c : CASES) {
    SCOPED_TRACE(c.password);
    // Asks for as many bytes as the expected hex holds: 68 digits give 34 bytes, 132 digits give
    // 66, the size AesDerivedSize(3) returns.
    std::vector<std::uint8_t> derived(std::string(c.derived).size() / 2);
    DeriveAesKeys(c.password, reinterpret_cast<const std::uint8_t*>(c.salt.data()), c.salt.size(), derived.data(),
                  derived.size());
    EXPECT_EQ(ToHex(derived.data(), derived.size()), c.derived);
  }
}

TEST(AesPrimitives, HmacSha1GivesTheRfc2202Codes) {
  std::uint8_t code[SHA1_SIZE];
  std::vector<std::uint8_t> key(20, 0x0b);
  const std::string data = "Hi There";
  HmacSha1(key.data(), key.size(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), code);
  EXPECT_EQ(ToHex(code, SHA1_SIZE), "b617318655057264e28bc0b6fb378c8ef146be00");
  const std::string jefe = "Jefe", question = "what do ya want for nothing?";
  HmacSha1(reinterpret_cast<const std::uint8_t*>(jefe.data()), jefe.size(),
           reinterpret_cast<const std::uint8_t*>(question.data()), question.size(), code);
  EXPECT_EQ(ToHex(code, SHA1_SIZE), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

struct FieldCase {
  const char* name;
  // Two-byte version, two vendor bytes, the strength byte, then the two-byte method,
  // little-endian: "0800" is method 8.
  const char* data;  // the 7 bytes after the field's id and size
  bool known;
  AesField field;
};

const FieldCase FIELDS[] = {
    {"Ae2Aes256Deflated", "0200414503" "0800", true, {2, 3, 8}},
    {"Ae1Aes128Stored", "0100414501" "0000", true, {1, 1, 0}},
    {"Ae2Aes192", "0200414502" "0800", true, {2, 2, 8}},
    {"VendorVersion3", "0300414503" "0800", false, {}},
    {"VersionWithHighByte", "0201414503" "0800", false, {}},
    {"VendorNotAE", "0200414403" "0800", false, {}},
    {"StrengthZero", "0200414500" "0800", false, {}},
    {"StrengthFour", "0200414504" "0800", false, {}},
};

TEST(AesFormat, ReadsTheExtraFieldOfAe1AndAe2Only) {
  for (const FieldCase& c : FIELDS) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> data = FromHex(c.data);
    // Starts from 9s so the test can see that a refused field has its strength set to 0.
    AesField field{9, 9, 9};
    EXPECT_EQ(ReadAesField(data.data(), &field), c.known);
    if (!c.known) {
      EXPECT_EQ(field.strength, 0);
      continue;
    }
    EXPECT_EQ(field.version, c.field.version);
    EXPECT_EQ(field.strength, c.field.strength);
    EXPECT_EQ(field.method, c.field.method);
  }
}

TEST(AesFormat, SizesFollowTheStrength) {
  // Salt is 8, 12 or 16 bytes for strengths 1 to 3.
  EXPECT_EQ(AesSaltSize(1), 8u);
  EXPECT_EQ(AesSaltSize(2), 12u);
  EXPECT_EQ(AesSaltSize(3), 16u);
  EXPECT_EQ(AesKeySize(1), 16u);
  EXPECT_EQ(AesKeySize(3), 32u);
  // 66 bytes for strength 3: two 32-byte keys and the 2-byte verifier that the fixed-salt test
  // finds after them.
  EXPECT_EQ(AesDerivedSize(3), 66u);
  // Strength 2: a 12-byte salt plus the 2-byte verifier.
  EXPECT_EQ(AesHeaderSize(2), 14u);
}

TEST(AesFormat, CounterBlocksAreLittleEndianFromFirst) {
  std::uint8_t blocks[3 * AES_BLOCK_SIZE];
  // 0xAA in every byte shows any byte the fill leaves unwritten.
  std::fill(std::begin(blocks), std::end(blocks), 0xAA);
  // Past 2^32 blocks (64 GiB) the count goes on into the fifth byte.
  FillCounterBlocks(blocks, 0x01FFFFFFFF, 3);
  // Each block holds its counter in the first bytes, low byte first, zeros after: 0x01FFFFFFFF,
  // then 0x0200000000, then 0x0200000001.
  EXPECT_EQ(ToHex(blocks, sizeof blocks),
            "ffffffff010000000000000000000000"
            "00000000020000000000000000000000"
            "01000000020000000000000000000000");
}

TEST(AesFormat, TheExtraFieldMksfxWritesReadsBack) {
  // The field is the two-byte id, the two-byte size 7, then the 7 bytes ReadAesField takes, which
  // is why the read-back skips 4 bytes.
  Bytes field = AesExtraField(3, 8);
  ASSERT_EQ(field.size(), AES_EXTRA_SIZE);
  EXPECT_EQ(ToHex(field.data(), field.size()), "0199070002004145030800");
  AesField read{};
  EXPECT_TRUE(ReadAesField(field.data() + 4, &read));
  EXPECT_EQ(read.version, AES_VENDOR_AE2);
  EXPECT_EQ(read.strength, 3);
  EXPECT_EQ(read.method, 8);
}

// ---- Sealing in pieces ----------------------------------------------------

const char SEAL_PASSWORD[] = "Tolvar-Key.7";

// Two keystream buffers and a little: the splits cross a buffer's end.
std::vector<std::uint8_t> SealSample() {
  std::vector<std::uint8_t> data(2 * 65536 + 100);
  // Adding i / 251 keeps the pattern from repeating every 256 bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return data;
}

// Piece lengths, the last piece taking the rest.
const std::vector<std::vector<std::size_t>> SPLITS = {
    {1, 15, 16, 17, 65536 + 3},
    {65535, 1, 2},
    {16, 16, 16, 65536 - 48 + 5},
    {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {131072, 99},
};

template <typename Sealer>
std::vector<std::uint8_t> SealInPieces(Sealer& sealer, std::vector<std::uint8_t> data,
                                       const std::vector<std::size_t>& split) {
  // The data vector is a copy, sealed in place; the last call takes whatever the split leaves,
  // e.g. 1 byte after {131072, 99}.
  std::size_t at = 0;
  for (std::size_t length : split) {
    sealer.Seal(data.data() + at, length);
    at += length;
  }
  sealer.Seal(data.data() + at, data.size() - at);
  return data;
}

std::string SplitName(const std::vector<std::size_t>& split) {
  std::string name;
  for (std::size_t length : split) name += std::to_string(length) + " ";
  return name;
}

TEST(AesSealer, AnySplitGivesTheBytesOfTheWholeBufferSealedAtOnce) {
  const std::vector<std::uint8_t> plain = SealSample();
  for (unsigned strength = 1; strength <= 3; ++strength) {
    SCOPED_TRACE(AesName(strength));
    // The whole-buffer form, with its random salt, which the sealers take.
    Bytes whole(AesHeaderSize(strength));
    whole.insert(whole.end(), plain.begin(), plain.end());
    EncryptEntryAes(whole, SEAL_PASSWORD, strength);
    ASSERT_EQ(whole.size(), AesHeaderSize(strength) + plain.size() + AES_CODE_SIZE);
    const std::string wholeHex = ToHex(whole.data(), whole.size());
    for (const std::vector<std::size_t>& split : SPLITS) {
      SCOPED_TRACE(SplitName(split));
      // Given the salt from the front of the whole buffer, the sealer derives the same keys, so
      // front, sealed pieces and code must together equal the whole buffer byte for byte.
      AesSealer sealer(SEAL_PASSWORD, strength, whole.data());
      std::vector<std::uint8_t> data = SealInPieces(sealer, plain, split);
      std::uint8_t code[AES_CODE_SIZE];
      sealer.Finish(code);
      EXPECT_EQ(ToHex(sealer.Front().data(), sealer.Front().size()) + ToHex(data.data(), data.size()) +
                    ToHex(code, AES_CODE_SIZE),
                wholeHex);
    }
    Bytes opened;
    // The whole buffer must also open again with the same password and give back the plaintext.
    ASSERT_EQ(DecryptEntryAes(whole.data(), whole.size(), SEAL_PASSWORD, strength, opened), AesOpening::Opened);
    EXPECT_EQ(opened, Bytes(plain.begin(), plain.end()));
  }
}

// A fixed salt gives fixed bytes: the verifier is the PBKDF2 bytes after
// the two keys (hashlib's, above), the data the plaintext XORed with the
// keystream, whose first block is AES of counter 1.
TEST(AesSealer, AFixedSaltGivesTheVerifierAndKeystreamOfItsKeys) {
  const std::string salt("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16);
  const std::uint8_t* saltBytes = reinterpret_cast<const std::uint8_t*>(salt.data());
  AesSealer sealer(SEAL_PASSWORD, 3, saltBytes);
  // The front is the salt followed by 6ec0, the last two of the 66 bytes derived from this
  // password and salt in the hashlib test.
  EXPECT_EQ(ToHex(sealer.Front().data(), sealer.Front().size()), ToHex(saltBytes, 16) + "6ec0");
  std::vector<std::uint8_t> derived = FromHex(
      "4850ce9bc5ea2babd8f8f834e443dc85e63d9271818aaa2d5529b3207ff668f2");
  // Counter block 1, low byte first, encrypted under the first 32 derived bytes gives the expected
  // first keystream block.
  std::uint8_t counter[AES_BLOCK_SIZE] = {1};
  EncryptAesBlocks(derived.data(), derived.size(), counter, sizeof counter);
  std::uint8_t zeros[AES_BLOCK_SIZE] = {};
  // Sealing zeros leaves the keystream itself; the 7 and 9 byte pieces check that the block is not
  // restarted between calls.
  sealer.Seal(zeros, 7);
  sealer.Seal(zeros + 7, 9);
  EXPECT_EQ(ToHex(zeros, sizeof zeros), ToHex(counter, sizeof counter));
}

TEST(ZipCryptoSealer, AnySplitGivesTheBytesOfTheWholeBufferSealedAtOnce) {
  const std::vector<std::uint8_t> plain = SealSample();
  Bytes whole(ENCRYPTION_HEADER_SIZE);
  whole.insert(whole.end(), plain.begin(), plain.end());
  // 0xA7 is the check byte the header must end with once decrypted.
  EncryptEntry(whole, SEAL_PASSWORD, 0xA7);
  // The header as it was before it was encrypted, with its check byte.
  ZipKeys keys;
  InitKeys(&keys, SEAL_PASSWORD);
  std::uint8_t header[ENCRYPTION_HEADER_SIZE];
  std::copy(whole.begin(), whole.begin() + ENCRYPTION_HEADER_SIZE, header);
  // Decrypting the header recovers it as it was before encryption, random bytes included, and
  // leaves the keys where the data starts.
  DecryptBytes(&keys, header, ENCRYPTION_HEADER_SIZE);
  EXPECT_EQ(header[ENCRYPTION_HEADER_SIZE - 1], 0xA7);
  Bytes opened(whole.begin() + ENCRYPTION_HEADER_SIZE, whole.end());
  DecryptBytes(&keys, opened.data(), static_cast<std::uint32_t>(opened.size()));
  EXPECT_EQ(opened, Bytes(plain.begin(), plain.end()));
  const std::string wholeHex = ToHex(whole.data(), whole.size());
  for (const std::vector<std::size_t>& split : SPLITS) {
    SCOPED_TRACE(SplitName(split));
    // Handed that plain header, the sealer must encrypt it to the same bytes, so its header and
    // sealed pieces must equal the whole buffer.
    ZipCryptoSealer sealer(SEAL_PASSWORD, header);
    std::vector<std::uint8_t> data = SealInPieces(sealer, plain, split);
    EXPECT_EQ(ToHex(sealer.Header(), ENCRYPTION_HEADER_SIZE) + ToHex(data.data(), data.size()), wholeHex);
  }
}

}  // namespace
