/*
 * Reads ZIP structures from a byte vector for the tests' checks. ReadCentral finds the end record
 * from the back, follows a ZIP64 locator when one sits in front of it, and walks the central
 * headers, taking marked values from their ZIP64 extra fields. ReadLocal decodes one local header.
 * WalkAsStub instead reads forward from an offset, one record after another, without the
 * directory. ShownName prefers the UTF-8 name of a Unicode path field.
 */
#include "zip_view.h"

#include <stdexcept>

namespace {

enum : std::uint32_t {
  LOCAL_SIG = 0x04034b50,
  CENTRAL_SIG = 0x02014b50,
  END_SIG = 0x06054b50,
  ZIP64_END_SIG = 0x06064b50,
  ZIP64_LOCATOR_SIG = 0x07064b50,
  MARKER = 0xFFFFFFFF,
};

std::uint64_t U64(const Bytes& b, std::size_t at) { return U32(b, at) | std::uint64_t{U32(b, at + 4)} << 32; }

std::string Text(const Bytes& b, std::size_t at, std::size_t length) {
  if (at + length > b.size()) throw std::out_of_range("text at " + std::to_string(at));
  return std::string(b.begin() + at, b.begin() + at + length);
}

// The marked numbers of a central header, from its ZIP64 extra field, which
// holds them in the order of the header's fields.
void ReadZip64Extra(CentralRecord& r) {
  Bytes b(r.extra.begin(), r.extra.end());
  // Each extra block is a 2-byte id, a 2-byte length and that many bytes; id 1 is ZIP64.
  for (std::size_t at = 0; at + 4 <= b.size(); at += 4 + U16(b, at + 2)) {
    if (U16(b, at) != 1) continue;
    std::size_t p = at + 4;
    // Only the marked fields are present, 8 bytes each, in this order: if only compressedSize is
    // marked, its value is the block's first 8 bytes.
    for (std::uint32_t* field : {&r.uncompressedSize, &r.compressedSize, &r.localOffset}) {
      if (*field != MARKER) continue;
      std::uint64_t value = U64(b, p);
      if (value >= MARKER) throw std::runtime_error(r.name + ": a ZIP64 number beyond 32 bits");
      *field = static_cast<std::uint32_t>(value);
      p += 8;
    }
    return;
  }
}

}  // namespace

CentralView ReadCentral(const Bytes& zip) {
  CentralView v{};
  // The end record takes at least 22 bytes; the scan moves back one byte at a time past any
  // comment.
  std::size_t at = zip.size() - 22;
  while (U32(zip, at) != END_SIG) {
    if (at == 0) throw std::runtime_error("no end record");
    --at;
  }
  v.endAt = v.directoryEnd = at;
  v.centralSize = U32(zip, at + 12);
  // The offset is kept as stored. Headers are found from the directory's end instead: with a
  // 1000-byte stub, a stored 5000 means the directory is at 6000.
  v.centralOffset = U32(zip, at + 16);
  std::uint64_t count = U16(zip, at + 10);
  v.comment = Text(zip, at + 22, U16(zip, at + 20));
  if (at >= 76 && U32(zip, at - 20) == ZIP64_LOCATOR_SIG) {
    std::size_t z = at - 76;  // the ZIP64 end record of 56 bytes, then its locator of 20
    if (U32(zip, z) != ZIP64_END_SIG) throw std::runtime_error("no ZIP64 end record in front of its locator");
    v.directoryEnd = z;
    // The ZIP64 end record keeps the total count at 32, the directory's size at 40 and its offset
    // at 48.
    count = U64(zip, z + 32);
    v.centralSize = static_cast<std::uint32_t>(U64(zip, z + 40));
    v.centralOffset = static_cast<std::uint32_t>(U64(zip, z + 48));
  }
  std::size_t p = v.directoryEnd - v.centralSize;  // where it is, even with data in front of the archive
  for (std::uint64_t i = 0; i < count; ++i) {
    if (U32(zip, p) != CENTRAL_SIG) throw std::runtime_error("no central header at " + std::to_string(p));
    CentralRecord r{};
    r.at = p;
    r.flags = U16(zip, p + 8);
    r.method = U16(zip, p + 10);
    r.crc = U32(zip, p + 16);
    r.compressedSize = U32(zip, p + 20);
    r.uncompressedSize = U32(zip, p + 24);
    r.name = Text(zip, p + 46, U16(zip, p + 28));
    r.localOffset = U32(zip, p + 42);
    r.time = U16(zip, p + 12);
    r.date = U16(zip, p + 14);
    r.extra = Text(zip, p + 46 + r.name.size(), U16(zip, p + 30));
    ReadZip64Extra(r);
    v.records.push_back(r);
    // The next header follows the name, extra field and comment, whose lengths sit at 28, 30 and
    // 32.
    p += 46 + U16(zip, p + 28) + U16(zip, p + 30) + U16(zip, p + 32);
  }
  return v;
}

LocalRecord ReadLocal(const Bytes& zip, std::size_t at) {
  if (U32(zip, at) != LOCAL_SIG) throw std::runtime_error("no local header at " + std::to_string(at));
  LocalRecord r{};
  r.at = at;
  r.flags = U16(zip, at + 6);
  r.method = U16(zip, at + 8);
  r.crc = U32(zip, at + 14);
  r.compressedSize = U32(zip, at + 18);
  r.uncompressedSize = U32(zip, at + 22);
  r.name = Text(zip, at + 30, U16(zip, at + 26));
  r.dataAt = at + 30 + U16(zip, at + 26) + U16(zip, at + 28);
  r.extra = Text(zip, at + 30 + r.name.size(), U16(zip, at + 28));
  return r;
}

StubWalk WalkAsStub(const Bytes& file, std::size_t at) {
  StubWalk w;
  try {
    for (;;) {
      std::uint32_t sig = U32(file, at);
      if (sig == LOCAL_SIG) {
        LocalRecord r = ReadLocal(file, at);
        w.locals.push_back(r);
        char last = r.name.empty() ? 0 : r.name.back();
        bool folder = last == '/' || last == '\\';
        at = r.dataAt;
        // A folder entry is taken to carry no data unless it claims compressed bytes with no
        // unpacked ones; flag bit 3 adds a 16-byte data descriptor.
        if (!folder || (r.uncompressedSize == 0 && r.compressedSize > 0)) at += r.compressedSize;
        if (r.flags & 8) at += 16;
      } else if (sig == CENTRAL_SIG) {
        w.centrals.push_back(at);
        at += 46 + U16(file, at + 28) + U16(file, at + 30) + U16(file, at + 32);
      } else if (sig == END_SIG) {
        w.endAt = at;
        w.afterEnd = at + 22 + U16(file, at + 20);
        w.ok = true;
        return w;
      } else {
        w.problem = "unknown signature at " + std::to_string(at);
        return w;
      }
    }
  } catch (const std::exception& e) {
    // Reading past the end throws from U32 or Text; the message becomes the problem and ok stays
    // false.
    w.problem = e.what();
  }
  return w;
}

bool FindUnicodePath(const std::string& extra, std::uint32_t& nameCrc, std::string& utf8) {
  Bytes b(extra.begin(), extra.end());
  for (std::size_t at = 0; at + 4 <= b.size(); at += 4 + U16(b, at + 2)) {
    if (U16(b, at) != 0x7075) continue;
    std::size_t length = U16(b, at + 2);
    // The block must hold version byte 1, then a CRC, then the UTF-8 name; the first 0x7075 block
    // decides, even when it fails.
    if (length < 5 || b[at + 4] != 1) return false;
    nameCrc = U32(b, at + 5);
    utf8 = extra.substr(at + 9, length - 5);
    return true;
  }
  return false;
}

std::string ShownName(const CentralRecord& r) {
  std::uint32_t crc;
  std::string utf8;
  // The CRC is never checked against the stored name, so the field's name wins whatever it says.
  return FindUnicodePath(r.extra, crc, utf8) ? utf8 : r.name;
}
