/*
 * Gives the resource tests raw zlib inflation, whole-file reading and a parser of in-memory dialog
 * templates. ReadDialog moves one Reader over the bytes: first the header, then an optional font,
 * then each item through ReadControl, aligned to four bytes. The Reader's position is shared
 * state, so reads must follow template order; a short read throws.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

Bytes InflateWithZlib(const uint8_t* packed, size_t size) {
  z_stream z{};
  // Window bits of -15 select a raw DEFLATE stream with no zlib header or checksum.
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  Bytes out(64 * 1024);
  z.next_in = const_cast<Bytef*>(packed);
  z.avail_in = uInt(size);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  // A single Z_FINISH call: output larger than the 64 KiB buffer leaves the stream unfinished,
  // which the expectation below reports.
  int rc = inflate(&z, Z_FINISH);
  out.resize(z.total_out);
  EXPECT_EQ(rc, Z_STREAM_END) << "the stream does not end where it should";
  EXPECT_EQ(z.avail_in, 0u) << "bytes follow the end of the stream";
  inflateEnd(&z);
  return out;
}

Bytes ReadWholeFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(std::string("cannot open ") + path);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

namespace {

struct Reader {
  const Bytes& bytes;
  size_t pos = 0;

  uint16_t U16() {
    if (pos + 2 > bytes.size()) throw std::runtime_error("template ends early");
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    uint16_t v = uint16_t(bytes[pos] | bytes[pos + 1] << 8);
    pos += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | uint32_t(U16()) << 16;
  }
  int16_t S16() { return int16_t(U16()); }
  std::string Text() {
    std::string s;
    for (uint16_t unit = U16(); unit; unit = U16()) {
      if (unit >= 0x80) throw std::runtime_error("non-ASCII character in template");
      s += char(unit);
    }
    return s;
  }
  // Rounds up to a multiple of four: 37 becomes 40, 40 stays.
  void Align() { pos = (pos + 3) & ~size_t(3); }
};

ControlRecord ReadControl(Reader& r) {
  ControlRecord c{};
  c.start = r.pos;
  c.style = r.U32();
  c.exStyle = r.U32();
  c.x = r.S16();
  c.y = r.S16();
  c.cx = r.S16();
  c.cy = r.S16();
  c.id = r.U16();
  // A leading 0xFFFF unit means an atom follows, not a name; at() throws past the end.
  if (r.bytes.at(r.pos) == 0xFF && r.bytes.at(r.pos + 1) == 0xFF) {
    r.U16();
    c.classAtom = r.U16();
  } else {
    c.className = r.Text();
  }
  c.text = r.Text();
  c.creationBytes = r.U16();
  // The creation data is skipped unread.
  r.pos += c.creationBytes;
  return c;
}

}  // namespace

DialogRecord ReadDialog(const Bytes& bytes) {
  Reader r{bytes};
  DialogRecord d{};
  d.style = r.U32();
  d.exStyle = r.U32();
  d.controlCount = r.U16();
  d.x = r.S16();
  d.y = r.S16();
  d.cx = r.S16();
  d.cy = r.S16();
  d.menu = r.U16();
  d.windowClass = r.U16();
  d.title = r.Text();
  const uint32_t DS_SETFONT = 0x40;
  if (d.style & DS_SETFONT) {
    d.pointSize = r.U16();
    d.font = r.Text();
  }
  for (int i = 0; i < d.controlCount; i++) {
    r.Align();
    d.controls.push_back(ReadControl(r));
  }
  d.end = r.pos;
  return d;
}
