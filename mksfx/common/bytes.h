// Byte buffers, little-endian fields and the one error type of the builder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A refusal or failure that ends the run with exit code 1; what() is the
// whole message shown to the user.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bounds-checked little-endian access: reading or writing past the end of the
// buffer is a BuildError naming what was being read.
std::uint16_t GetU16(const Bytes& b, std::size_t at);
std::uint32_t GetU32(const Bytes& b, std::size_t at);
std::uint64_t GetU64(const Bytes& b, std::size_t at);
void PutU16(Bytes& b, std::size_t at, std::uint16_t v);
void PutU32(Bytes& b, std::size_t at, std::uint32_t v);

bool HasRange(const Bytes& b, std::size_t at, std::size_t length);
Bytes Slice(const Bytes& b, std::size_t at, std::size_t length);
void Append(Bytes& to, const Bytes& from);
void AppendRange(Bytes& to, const Bytes& from, std::size_t at, std::size_t length);
void PadWithZeros(Bytes& b, std::size_t multiple);

// Offsets of every occurrence of needle in b[0, end).
std::vector<std::size_t> FindAll(const Bytes& b, const Bytes& needle, std::size_t end);

// CRC-32 of ZIP, going on from crc.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0);

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple);
std::string Hex32(std::uint32_t value);  // "0x0000082a"
