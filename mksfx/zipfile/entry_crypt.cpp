/*
 * Draws random bytes from the system, with CNG on Windows and getrandom or /dev/urandom elsewhere,
 * and implements the traditional PKWARE encryption. A ZipCryptoSealer seeds its keys from the
 * password, encrypts a header of random bytes that ends in the check byte, and then encrypts the
 * data in order, one byte at a time. Because each key update depends on the byte just handled, the
 * header must be sealed first and every byte of the data sealed exactly once, in order.
 */
#include "zipfile/entry_crypt.h"

#include <algorithm>
#include <array>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#endif

void FillRandom(std::uint8_t* bytes, std::size_t count) {
#ifdef _WIN32
  if (BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    throw BuildError("the system's random source failed");
#else
  std::size_t done = 0;
  // getrandom may return fewer bytes than asked for, so the loop continues from done; EINTR
  // retries.
  while (done < count) {
    ssize_t got = getrandom(bytes + done, count - done, 0);
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && errno == ENOSYS) {
      std::ifstream random("/dev/urandom", std::ios::binary);
      if (!random.read(reinterpret_cast<char*>(bytes + done), static_cast<std::streamsize>(count - done)))
        throw BuildError("cannot read /dev/urandom");
      return;
    } else if (errno != EINTR) {
      throw BuildError(std::string("the system's random source failed: ") + std::strerror(errno));
    }
  }
#endif
}

namespace {

std::array<std::uint8_t, ENCRYPTION_HEADER_SIZE> RandomHeader(std::uint8_t checkByte) {
  std::array<std::uint8_t, ENCRYPTION_HEADER_SIZE> plain;
  // Every byte but the last is random; the reader compares the last with the check byte.
  FillRandom(plain.data(), ENCRYPTION_HEADER_SIZE - 1);
  plain[ENCRYPTION_HEADER_SIZE - 1] = checkByte;
  return plain;
}

}  // namespace

ZipCryptoSealer::ZipCryptoSealer(const std::string& password, std::uint8_t checkByte)
    : ZipCryptoSealer(password, RandomHeader(checkByte).data()) {}

ZipCryptoSealer::ZipCryptoSealer(const std::string& password, const std::uint8_t* plainHeader) {
  InitKeys(&keys_, password.c_str());
  std::copy(plainHeader, plainHeader + ENCRYPTION_HEADER_SIZE, header_);
  // The header is encrypted first, so the keys that encrypt the data start from the state it
  // leaves.
  Seal(header_, ENCRYPTION_HEADER_SIZE);
}

ZipCryptoSealer::~ZipCryptoSealer() { WipeKeys(&keys_); }

void ZipCryptoSealer::Seal(std::uint8_t* data, std::size_t size) {
  for (std::uint8_t* end = data + size; data != end; ++data) {
    std::uint8_t plain = *data;
    *data = static_cast<std::uint8_t>(plain ^ DecryptByte(&keys_));
    // The keys advance on the plain byte, not the encrypted one.
    UpdateKeys(&keys_, plain);
  }
}

void EncryptEntry(Bytes& data, const std::string& password, std::uint8_t checkByte) {
  ZipCryptoSealer sealer(password, checkByte);
  // data must already begin with ENCRYPTION_HEADER_SIZE bytes of room.
  std::copy(sealer.Header(), sealer.Header() + ENCRYPTION_HEADER_SIZE, data.begin());
  sealer.Seal(data.data() + ENCRYPTION_HEADER_SIZE, data.size() - ENCRYPTION_HEADER_SIZE);
}
