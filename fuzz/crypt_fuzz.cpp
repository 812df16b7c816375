// Fuzzes the traditional decryption. The first input byte gives the
// password's length (at most the longest the prompt takes), the password
// follows, the rest is data. The data is decrypted by the stub in pieces of
// a size the input chooses, and must come back when a tiny independent
// encrypt is run over the result; and the data taken as plaintext, encrypted
// by that tiny encrypt, must decrypt back to itself. Both ways the keys must
// end where the independent ones do.
#include <cstdint>
#include <cstring>
#include <memory>

#include "crypt/crypt.h"
#include "crc32/crc32.h"
#include "archive/archive.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The key schedule of the ZIP application note, with a bitwise CRC step.
struct TinyKeys {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;

  static uint32_t Crc(uint32_t c, uint8_t b) {
    c ^= b;
    for (int i = 0; i < 8; i++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    return c;
  }
  void Update(uint8_t plain) {
    k0 = Crc(k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Crc(k2, (uint8_t)(k1 >> 24));
  }
  uint8_t Stream() const {
    uint32_t t = (k2 & 0xFFFF) | 2;
    return (uint8_t)((t * (t ^ 1)) >> 8);
  }
  bool Same(const ZipKeys& keys) const { return keys.key0 == k0 && keys.key1 == k1 && keys.key2 == k2; }
};

TinyKeys TinyStart(const char* password) {
  TinyKeys keys;
  while (*password) keys.Update((uint8_t)*password++);
  return keys;
}

void TinyEncrypt(TinyKeys& keys, uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; i++) {
    uint8_t plain = data[i];
    data[i] ^= keys.Stream();
    keys.Update(plain);
  }
}

void DecryptInPieces(ZipKeys* keys, uint8_t* data, size_t count, size_t piece) {
  for (size_t at = 0; at < count; at += piece)
    DecryptBytes(keys, data + at, (u32)(count - at < piece ? count - at : piece));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size == 0) return 0;
  size_t length = input[0] % (PASSWORD_MAX + 1);
  if (length > size - 1) length = size - 1;
  // Exactly sized copies, so that a read past either end is caught. A NUL
  // inside the password ends it, as it would end a typed one.
  std::unique_ptr<char[]> password(new char[length + 1]);
  std::memcpy(password.get(), input + 1, length);
  password[length] = 0;
  const uint8_t* rest = input + 1 + length;
  size_t count = size - 1 - length;
  size_t piece = 1 + (count ? rest[0] : length) % INPUT_BLOCK;

  // The data as cipher: decrypt, then encrypt back.
  std::unique_ptr<uint8_t[]> data(new uint8_t[count]);
  std::memcpy(data.get(), rest, count);
  ZipKeys keys;
  InitKeys(&keys, password.get());
  DecryptInPieces(&keys, data.get(), count, piece);
  TinyKeys tiny = TinyStart(password.get());
  TinyEncrypt(tiny, data.get(), count);
  Check(tiny.Same(keys));
  Check(std::memcmp(data.get(), rest, count) == 0);

  // The data as plaintext: encrypt, then decrypt back.
  tiny = TinyStart(password.get());
  TinyEncrypt(tiny, data.get(), count);
  InitKeys(&keys, password.get());
  DecryptInPieces(&keys, data.get(), count, piece);
  Check(tiny.Same(keys));
  Check(std::memcmp(data.get(), rest, count) == 0);
  return 0;
}
