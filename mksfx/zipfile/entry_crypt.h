// Traditional PKWARE encryption of entry data, with the extractor's own key
// schedule, behind a random encryption header.
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "crypt/crypt.h"

// count bytes from the system's random source.
void FillRandom(std::uint8_t* bytes, std::size_t count);

// One entry's data encrypted as it comes, in pieces of any length: the keys
// carry over from one piece to the next.
class ZipCryptoSealer {
 public:
  // The encryption header gets random bytes whose last is checkByte: the
  // high byte of the entry's CRC, or of its DOS time when a data descriptor
  // follows the data. password's bytes are fed to the keys as they are.
  ZipCryptoSealer(const std::string& password, std::uint8_t checkByte);
  // The same with the header's ENCRYPTION_HEADER_SIZE bytes given: for the
  // known-answer tests.
  ZipCryptoSealer(const std::string& password, const std::uint8_t* plainHeader);
  ~ZipCryptoSealer();
  ZipCryptoSealer(const ZipCryptoSealer&) = delete;
  ZipCryptoSealer& operator=(const ZipCryptoSealer&) = delete;

  // The encrypted header, which goes in front of the data.
  const std::uint8_t* Header() const { return header_; }
  // Encrypts size bytes in place, those that follow the ones sealed before.
  void Seal(std::uint8_t* data, std::size_t size);

 private:
  ZipKeys keys_;
  std::uint8_t header_[ENCRYPTION_HEADER_SIZE];
};

// data holds ENCRYPTION_HEADER_SIZE bytes of room, then the entry's data.
// The room gets the encryption header of a ZipCryptoSealer, and the data is
// encrypted in place.
void EncryptEntry(Bytes& data, const std::string& password, std::uint8_t checkByte);
