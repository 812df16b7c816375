#include "folder/pack_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#include "zip/zip_layout.h"

namespace {

enum : std::size_t { READ_CHUNK = 1 << 20, DEFLATE_MEM_LEVEL = 8 };

// One read buffer per thread, kept for the run: a fresh megabyte for every
// file would cost more than reading a small one.
std::vector<char>& ThreadChunk() {
  thread_local std::vector<char> chunk(READ_CHUNK);
  return chunk;
}

struct FileReader {
  std::ifstream in;
  const std::string& shown;
  std::vector<char>& chunk = ThreadChunk();

  FileReader(const std::filesystem::path& path, const std::string& s) : in(path, std::ios::binary), shown(s) {
    if (!in) Fail();
  }
  [[noreturn]] void Fail() { throw BuildError("cannot read " + shown + ": " + std::strerror(errno)); }
  // The next chunk; 0 at the end.
  std::size_t Next() {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    if (in.bad()) Fail();
    return static_cast<std::size_t>(in.gcount());
  }
};

struct Deflater {
  z_stream z{};
  explicit Deflater(int level) {
    if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, DEFLATE_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK)
      throw BuildError("zlib could not start deflating");
  }
  ~Deflater() { deflateEnd(&z); }
  // Feeds length bytes (flushing at the end) and appends what comes out.
  void Feed(const char* data, std::size_t length, bool last, Bytes& out) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = static_cast<uInt>(length);
    int flush = last ? Z_FINISH : Z_NO_FLUSH;
    do {
      std::size_t before = out.size();
      std::size_t room = deflateBound(&z, z.avail_in) + 64;
      out.resize(before + room);
      z.next_out = &out[before];
      z.avail_out = static_cast<uInt>(room);
      int result = deflate(&z, flush);
      out.resize(before + room - z.avail_out);
      if (result == Z_STREAM_END) return;
      if (result != Z_OK && result != Z_BUF_ERROR) throw BuildError("zlib failed while deflating");
    } while (last || z.avail_in > 0);
  }
};

void CountSize(std::uint64_t& size, std::size_t more, const std::string& shown) {
  size += more;
  if (size > ZIP_LARGEST_SIZE)
    throw BuildError(shown + ": reached 4 GiB while being read; the extractor takes files below 4 GiB");
}

// Reads the file again for storing; it must not have changed since.
void StoreAgain(const std::filesystem::path& path, const std::string& shown, PackedFile& packed, std::size_t room) {
  FileReader reader(path, shown);
  packed.data.resize(room);
  packed.data.reserve(room + packed.size);
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  for (std::size_t n; (n = reader.Next()) > 0;) {
    CountSize(size, n, shown);
    crc = static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(reader.chunk.data()), static_cast<uInt>(n)));
    packed.data.insert(packed.data.end(), reader.chunk.begin(), reader.chunk.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (crc != packed.crc || size != packed.size) throw BuildError(shown + ": changed while it was being read");
  packed.method = METHOD_STORED;
}

}  // namespace

PackedFile PackFile(const std::filesystem::path& path, const std::string& shown, int level, std::size_t room,
                    std::uint64_t expectedSize, std::atomic<std::uint64_t>& bytesRead) {
  PackedFile packed;
  std::unique_ptr<Deflater> deflater;
  if (level > 0) deflater = std::make_unique<Deflater>(level);
  // Room for the most the file can come to, so that the buffer never moves;
  // pages not written to cost nothing.
  std::uint64_t most = deflater ? deflateBound(&deflater->z, static_cast<uLong>(expectedSize)) : expectedSize;
  packed.data.reserve(room + static_cast<std::size_t>(std::min<std::uint64_t>(most, ZIP_LARGEST_SIZE)));
  packed.data.resize(room);
  FileReader reader(path, shown);
  std::uint64_t size = 0;
  for (;;) {
    std::size_t n = reader.Next();
    CountSize(size, n, shown);
    packed.crc =
        static_cast<std::uint32_t>(crc32(packed.crc, reinterpret_cast<const Bytef*>(reader.chunk.data()), static_cast<uInt>(n)));
    if (deflater) deflater->Feed(reader.chunk.data(), n, n == 0, packed.data);
    else packed.data.insert(packed.data.end(), reader.chunk.begin(), reader.chunk.begin() + static_cast<std::ptrdiff_t>(n));
    bytesRead += n;
    if (n == 0) break;
  }
  packed.size = static_cast<std::uint32_t>(size);
  packed.method = deflater ? METHOD_DEFLATED : METHOD_STORED;
  if (deflater && packed.data.size() - room >= size) StoreAgain(path, shown, packed, room);
  return packed;
}
