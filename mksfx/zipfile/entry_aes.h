// AES encryption of entry data as zip tools share it (WinZip's AE-1 and
// AE-2, which 7-Zip writes): keys from PBKDF2-HMAC-SHA1, AES in counter mode
// with little-endian counters, HMAC-SHA1 over the encrypted data. The
// cipher, the key derivation and the HMAC come from Nettle in mksfx and from
// the system's CNG in mksfx.exe; the layout is the extractor's own (crypt/).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/bytes.h"
#include "crypt/aes_format.h"
#include "zipfile/entry_crypt.h"
#include "zipfile/zip64.h"
#include "zipfile/zip_writer.h"

// How --encrypt encrypts: AES of a strength (AE-2), or the traditional
// PKWARE encryption for recipients with old tools.
enum class EncryptMethod { Aes128 = AES_STRENGTH_128, Aes192, Aes256, ZipCrypto };

inline bool IsAes(EncryptMethod m) { return m != EncryptMethod::ZipCrypto; }
inline unsigned StrengthOf(EncryptMethod m) { return static_cast<unsigned>(m); }
// The bytes the method puts in front of an entry's data and after it.
std::size_t EncryptionRoomFront(EncryptMethod m);
std::size_t EncryptionRoomBack(EncryptMethod m);

// AES in counter mode under one key, the counters from 1, applied to an
// entry's data in pieces of any length: what a piece leaves of a block's
// keystream goes to the next. The same both ways.
class AesKeystream {
 public:
  AesKeystream(const std::uint8_t* key, std::size_t keySize);
  ~AesKeystream();
  AesKeystream(const AesKeystream&) = delete;
  AesKeystream& operator=(const AesKeystream&) = delete;
  void Apply(std::uint8_t* data, std::size_t size);

 private:
  std::uint8_t key_[AES_KEY_MAX];
  std::size_t keySize_;
  Bytes stream_;
  std::size_t at_ = 0, filled_ = 0;  // in stream_: the next byte, the end of what was made
  std::uint64_t counter_ = 1;
};

// HMAC-SHA1 over data given in pieces.
class HmacSha1Stream {
 public:
  HmacSha1Stream(const std::uint8_t* key, std::size_t keySize);
  ~HmacSha1Stream();
  HmacSha1Stream(const HmacSha1Stream&) = delete;
  HmacSha1Stream& operator=(const HmacSha1Stream&) = delete;
  void Update(const std::uint8_t* data, std::size_t size);
  // The SHA1_SIZE bytes of the code; then the stream is spent.
  void Finish(std::uint8_t* code);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One AES entry's data encrypted as it comes, in pieces of any length: the
// salt and password verifier go in front of it, the authentication code
// after it. password's bytes are used as they are.
class AesSealer {
 public:
  // The salt from the system's random source.
  AesSealer(const std::string& password, unsigned strength);
  // The salt given, AesSaltSize(strength) bytes: for the known-answer tests.
  AesSealer(const std::string& password, unsigned strength, const std::uint8_t* salt);
  ~AesSealer();

  // Salt and verifier: AesHeaderSize(strength) bytes.
  const Bytes& Front() const { return front_; }
  // Encrypts size bytes in place, those that follow the ones sealed before.
  void Seal(std::uint8_t* data, std::size_t size);
  // The AES_CODE_SIZE bytes of the authentication code, once all is sealed.
  void Finish(std::uint8_t* code);

 private:
  Bytes front_;
  std::unique_ptr<AesKeystream> keystream_;
  std::unique_ptr<HmacSha1Stream> mac_;
};

// data holds AesHeaderSize(strength) bytes of room, then the entry's data.
// The room gets the salt and verifier of an AesSealer, the data is
// encrypted in place, and the authentication code is appended.
void EncryptEntryAes(Bytes& data, const std::string& password, unsigned strength);

// The data of an AES entry (salt, verifier, encrypted data, code) opened
// with password: plain gets the data decrypted when the verifier and the
// authentication code both match.
enum class AesOpening { Opened, TooShort, WrongPassword, Damaged };
AesOpening DecryptEntryAes(const std::uint8_t* sealed, std::size_t size, const std::string& password,
                           unsigned strength, Bytes& plain);

// The 0x9901 extra field, header included, of an AE-2 entry of the
// strength whose data is of method realMethod.
enum : std::size_t { AES_EXTRA_SIZE = 4 + AES_FIELD_SIZE };
Bytes AesExtraField(unsigned strength, std::uint16_t realMethod);

// f made an AE-2 entry, whatever its data: the method AES with the real one
// in a 0x9901 field of both headers, the CRC 0, no data descriptor.
void MarkEntryAes(ZipEntryFields& f, unsigned strength);
// f made an entry encrypted by method: AES as above, or ZipCrypto, with a
// data descriptor after the data or without.
void MarkEntryEncrypted(ZipEntryFields& f, EncryptMethod method, bool descriptor);

// An entry's data encrypted by method as it is written out: what the method
// puts in front (salt and verifier, or the encryption header), each piece
// encrypted as it comes, the authentication code of AES after it.
class EntrySealer {
 public:
  // checkByte: ZipCrypto's, the last byte of its encryption header.
  EntrySealer(EncryptMethod method, const std::string& password, std::uint8_t checkByte);
  ~EntrySealer();
  void Begin(ArchiveOutput& out);
  // Encrypts in place, then writes.
  void Write(ArchiveOutput& out, std::uint8_t* data, std::size_t size);
  // Through a buffer of its own, in blocks.
  void WriteCopy(ArchiveOutput& out, const std::uint8_t* data, std::size_t size);
  // The same, each block of a mapped file released once it is written.
  void Write(ArchiveOutput& out, ByteView from);
  void End(ArchiveOutput& out);
  // What Begin and End write.
  std::size_t Overhead() const;

 private:
  EncryptMethod method_;
  std::unique_ptr<AesSealer> aes_;
  std::unique_ptr<ZipCryptoSealer> zipCrypto_;
  Bytes buffer_;
};

// The first 0x9901 field of a header's extra fields; false, and strength 0,
// when there is none or it is not one the extractor reads.
bool FindAesField(ByteView zip, ByteRange extra, AesField& field);

// "AES-256": the strength's name.
std::string AesName(unsigned strength);

// The primitives, from the library: exposed for the known-answer tests.
void DeriveAesKeys(const std::string& password, const std::uint8_t* salt, std::size_t saltSize, std::uint8_t* derived,
                   std::size_t derivedSize);
// Encrypts whole blocks in place with AES in ECB mode under key.
void EncryptAesBlocks(const std::uint8_t* key, std::size_t keySize, std::uint8_t* blocks, std::size_t size);
void HmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t size,
              std::uint8_t* code);
