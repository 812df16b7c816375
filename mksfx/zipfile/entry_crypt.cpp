#include "zipfile/entry_crypt.h"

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

void EncryptEntry(Bytes& data, const std::string& password, std::uint8_t checkByte) {
  FillRandom(data.data(), ENCRYPTION_HEADER_SIZE - 1);
  data[ENCRYPTION_HEADER_SIZE - 1] = checkByte;
  ZipKeys keys;
  InitKeys(&keys, password.c_str());
  for (std::uint8_t& b : data) {
    std::uint8_t plain = b;
    b = static_cast<std::uint8_t>(plain ^ DecryptByte(&keys));
    UpdateKeys(&keys, plain);
  }
}
