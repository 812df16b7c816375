// Byte buffers, little-endian fields and the one error type of the builder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Bytes read and not owned: a buffer's, or a file's mapped into memory, so
// that an archive of any size is read where it lies. It lives no longer
// than what it looks at.
class ByteView {
 public:
  // Gives the whole pages of a run of a mapped file back to the system.
  using Releaser = void (*)(const std::uint8_t* at, std::size_t length);
  ByteView() = default;
  ByteView(const std::uint8_t* data, std::size_t size, Releaser releaser = nullptr)
      : data_(data), size_(size), releaser_(releaser) {}
  ByteView(const Bytes& b) : data_(b.data()), size_(b.size()) {}  // NOLINT: every buffer is a view
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t& operator[](std::size_t at) const { return data_[at]; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  // [at, at + length), which the caller has checked lies within.
  ByteView Sub(std::size_t at, std::size_t length) const { return {data_ + at, length, releaser_}; }
  // Says that [at, at + length) has been read and will not be soon again:
  // a mapped file's pages go back to the system, which reads them from the
  // file again if they are, so that reading a file through keeps little of
  // it in memory. Nothing for a buffer's bytes or a run outside the view.
  void Release(const std::uint8_t* at, std::size_t length) const {
    if (releaser_ && at >= data_ && length <= static_cast<std::size_t>(end() - at)) releaser_(at, length);
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  Releaser releaser_ = nullptr;
};

// A refusal or failure that ends the run with exit code 1; what() is the
// whole message shown to the user.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Bounds-checked little-endian access: reading or writing past the end of the
// buffer is a BuildError naming what was being read.
std::uint16_t GetU16(ByteView b, std::size_t at);
std::uint32_t GetU32(ByteView b, std::size_t at);
std::uint64_t GetU64(ByteView b, std::size_t at);
void PutU16(Bytes& b, std::size_t at, std::uint16_t v);
void PutU32(Bytes& b, std::size_t at, std::uint32_t v);

bool HasRange(ByteView b, std::size_t at, std::size_t length);
// Whether the four bytes at at are there and are the signature sig.
bool HasSignature(ByteView b, std::size_t at, std::uint32_t sig);
Bytes Slice(ByteView b, std::size_t at, std::size_t length);
void Append(Bytes& to, const Bytes& from);
void AppendRange(Bytes& to, ByteView from, std::size_t at, std::size_t length);
void PadWithZeros(Bytes& b, std::size_t multiple);

// Offsets of every occurrence of needle in b[0, end).
std::vector<std::size_t> FindAll(ByteView b, const Bytes& needle, std::size_t end);

// CRC-32 of ZIP, going on from crc.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0);

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t multiple);
std::string Hex32(std::uint32_t value);  // "0x0000082a"
