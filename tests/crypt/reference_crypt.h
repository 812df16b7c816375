// A second, deliberately plain implementation of the traditional PKWARE
// encryption, written from the ZIP application note: its CRC step works bit by
// bit instead of through a table, so the stub's keys have something
// independent to agree with.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct Keys {
  uint32_t k0, k1, k2;
};

inline uint32_t CrcStep(uint32_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; bit++) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  return crc;
}

inline void Update(Keys& keys, uint8_t plain) {
  keys.k0 = CrcStep(keys.k0, plain);
  keys.k1 = (keys.k1 + (keys.k0 & 0xFF)) * 134775813u + 1;
  keys.k2 = CrcStep(keys.k2, (uint8_t)(keys.k1 >> 24));
}

inline Keys Start(const std::string& password) {
  Keys keys = {0x12345678u, 0x23456789u, 0x34567890u};
  for (char c : password) Update(keys, (uint8_t)c);
  return keys;
}

inline uint8_t StreamByte(const Keys& keys) {
  uint32_t temp = (keys.k2 & 0xFFFF) | 2;
  return (uint8_t)((temp * (temp ^ 1)) >> 8);
}

inline std::vector<uint8_t> Encrypt(Keys& keys, const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> cipher(plain.size());
  for (size_t i = 0; i < plain.size(); i++) {
    cipher[i] = plain[i] ^ StreamByte(keys);
    Update(keys, plain[i]);
  }
  return cipher;
}

}  // namespace reference
