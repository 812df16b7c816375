#include "zipfile/entry_test.h"

#include <algorithm>
#include <memory>

#include "crc32/crc32.h"
#include "crypt/crypt.h"
#include "inflate/inflate.h"
#include "zip/zip_layout.h"
#include "zipfile/entry_aes.h"
#include "zipfile/entry_names.h"

namespace {

// Encrypted data is decrypted a block at a time into the source's own buffer.
enum : std::size_t { TEST_BLOCK = 65536 };

// The entry's data, handed to the decoder in blocks, decrypted on the way
// when keys are given.
// What is read through is given back in steps of this many bytes (see
// ByteView::Release).
enum : std::size_t { RELEASE_STEP = 8 << 20 };

// The entry's data, handed to the decoder in blocks, decrypted on the way
// when keys are given.
struct EntrySource : InflateSource {
  const std::uint8_t* data;  // the bytes not yet handed over
  std::size_t left;
  ZipKeys* keys;
  ByteView archive;                // where data lies, when it is the archive's
  const std::uint8_t* unreleased;  // the first byte handed over and not released
  std::uint8_t block[TEST_BLOCK];
};

bool NextBlock(InflateSource* source) {
  EntrySource* s = static_cast<EntrySource*>(source);
  // Every block before this one has been consumed.
  if (static_cast<std::size_t>(s->data - s->unreleased) >= RELEASE_STEP) {
    s->archive.Release(s->unreleased, static_cast<std::size_t>(s->data - s->unreleased));
    s->unreleased = s->data;
  }
  if (s->left == 0) return false;
  u32 n = static_cast<u32>(std::min<std::size_t>(s->left, TEST_BLOCK));
  if (s->keys) {
    std::copy(s->data, s->data + n, s->block);
    DecryptBytes(s->keys, s->block, n);
    s->next = s->block;
  } else {
    s->next = s->data;
  }
  s->available = n;
  s->data += n;
  s->left -= n;
  return true;
}

// Counts and checksums what the data unpacks to, and stops the decoder as
// soon as it passes the declared size: a small entry that unpacks to
// gigabytes is refused after its first span.
struct CountingSink : InflateSink {
  std::uint64_t declared;
  std::uint64_t produced = 0;
  u32 crc = 0;
};

bool Count(InflateSink* sink, const u8* data, u32 length) {
  CountingSink* s = static_cast<CountingSink*>(sink);
  s->produced += length;
  if (s->produced > s->declared) return false;
  s->crc = Crc32Update(s->crc, data, length);
  return true;
}

const char* DamageOf(InflateResult r) {
  switch (r) {
    case InflateResult::BadBlockType: return "a block of the invalid type 3";
    case InflateResult::BadStoredLength: return "a stored block whose length and its complement disagree";
    case InflateResult::TooManyCodes: return "a block that declares too many codes";
    case InflateResult::BadCodeLengthCode: return "an invalid code-length code";
    case InflateResult::BadLengthRepeat: return "an invalid repeat of code lengths";
    case InflateResult::NoEndOfBlock: return "a code without an end-of-block symbol";
    case InflateResult::BadLitLenCode: return "an invalid literal/length code";
    case InflateResult::BadDistanceCode: return "an invalid distance code";
    case InflateResult::BadLitLenSymbol: return "an invalid literal/length symbol";
    case InflateResult::BadDistanceSymbol: return "an invalid distance symbol";
    case InflateResult::DistanceTooFar: return "a distance reaching back before its start";
    default: return "damage";
  }
}

struct EntryTester {
  ByteView zip;
  const std::string& label;
  std::unique_ptr<InflateState> decoder = std::make_unique<InflateState>();
  std::unique_ptr<EntrySource> source = std::make_unique<EntrySource>();
  Bytes plain = {};  // an AES entry's data, decrypted

  void Test(const ZipEntry& e, const std::string& name, const std::string& password) {
    auto refuse = [&](const std::string& why) { RefuseEntry(label, name, why); };
    std::size_t dataSize = e.compressedSize;
    const std::uint8_t* data = zip.data() + e.dataOffset;
    ZipKeys keys;
    bool encrypted = e.flags & FLAG_ENCRYPTED;
    std::uint16_t method = e.method;
    bool withCrc = true;
    if (encrypted && e.aes.strength) {
      // Tested as the extractor opens it: the verifier, the authentication
      // code over the encrypted data, then the data decrypted. An AE-2
      // entry's CRC is 0; the code vouches for it.
      if (dataSize < AesHeaderSize(e.aes.strength) + AES_CODE_SIZE)
        refuse("encrypted with AES, but its " + std::to_string(dataSize) + " bytes of data cannot hold the " +
               std::to_string(AesHeaderSize(e.aes.strength) + AES_CODE_SIZE) + " bytes AES adds");
      if (password.empty()) return;
      AesOpening opening = DecryptEntryAes(data, dataSize, password, e.aes.strength, plain);
      if (opening == AesOpening::WrongPassword || opening == AesOpening::TooShort)
        refuse("the password of --password-file does not open it");
      if (opening == AesOpening::Damaged) refuse("its encrypted data is damaged: its authentication code does not match");
      data = plain.data();
      dataSize = plain.size();
      method = e.aes.method;
      withCrc = e.aes.version == AES_VENDOR_AE1;
      encrypted = false;
    } else if (encrypted) {
      if (dataSize < ENCRYPTION_HEADER_SIZE)
        refuse("encrypted, but its " + std::to_string(dataSize) + " bytes of data cannot hold the " +
               std::to_string(ENCRYPTION_HEADER_SIZE) + "-byte encryption header");
      dataSize -= ENCRYPTION_HEADER_SIZE;
    }
    if (method == METHOD_STORED && dataSize != e.uncompressedSize)
      refuse("stored, but its data is " + std::to_string(dataSize) + " bytes, not the " +
             std::to_string(e.uncompressedSize) + " its headers give");
    if (encrypted) {
      if (password.empty()) return;
      std::uint8_t header[ENCRYPTION_HEADER_SIZE];
      std::copy(data, data + ENCRYPTION_HEADER_SIZE, header);
      bool fits = EncryptionHeaderFits(&keys, password.c_str(), header, zip.data() + e.localOffset);
      if (!fits) refuse("the password of --password-file does not open it");
      data += ENCRYPTION_HEADER_SIZE;
    }
    EntrySource& s = *source;
    s.next = nullptr;
    s.available = 0;
    s.refill = NextBlock;
    s.data = data;
    s.left = dataSize;
    s.keys = encrypted ? &keys : nullptr;
    s.archive = zip;
    s.unreleased = data;
    CountingSink sink;
    sink.take = Count;
    sink.declared = e.uncompressedSize;
    const std::string declared = std::to_string(e.uncompressedSize);
    // The extractor decodes nothing of an entry without data, whatever its
    // method: it makes an empty file, whose CRC must then be 0.
    if (method == METHOD_STORED || dataSize == 0) {
      while (NextBlock(&s)) Count(&sink, s.next, s.available);
      if (sink.produced != e.uncompressedSize)
        refuse("it has no data, but its headers give " + declared + " bytes");
    } else {
      InflateResult r = Inflate(decoder.get(), &s, &sink);
      if (r == InflateResult::SinkStopped)
        refuse("its data unpacks to more than the " + declared + " bytes its headers give");
      if (r == InflateResult::InputEnded)
        refuse("its deflate stream goes on past the entry's compressed size of " +
               std::to_string(e.compressedSize) + " bytes");
      if (r != InflateResult::Ok) refuse(std::string("its deflate stream is damaged: ") + DamageOf(r));
      std::size_t after = s.available + s.left;
      if (after != 0)
        refuse("its deflate stream ends " + std::to_string(after) + " bytes before the entry's compressed size of " +
               std::to_string(e.compressedSize) + " bytes does");
      if (sink.produced != e.uncompressedSize)
        refuse("its data unpacks to " + std::to_string(sink.produced) + " bytes, not the " + declared +
               " its headers give");
    }
    if (withCrc && sink.crc != e.crc)
      refuse("its data is damaged: its CRC-32 is " + Hex32(sink.crc) + ", not the " + Hex32(e.crc) +
             " its headers give");
  }
};

}  // namespace

std::size_t TestEntries(ByteView zip, const ZipArchive& archive, const std::string& label,
                        const std::vector<std::string>& names, const EntryTestSettings& settings,
                        ProgressSink& progress) {
  EntryTester tester{zip, label};
  std::uint64_t totalBytes = 0, bytesDone = 0;
  std::size_t untested = 0, done = 0;
  auto chosen = [&](const ZipEntry& e) { return !settings.encryptedOnly || (e.flags & FLAG_ENCRYPTED); };
  for (const ZipEntry& e : archive.entries)
    if (chosen(e)) totalBytes += e.compressedSize;
  progress.Begin(archive.entries.size(), totalBytes);
  try {
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
      const ZipEntry& e = archive.entries[i];
      if (!chosen(e)) continue;
      tester.Test(e, names[i], settings.password);
      zip.Release(zip.data() + e.dataOffset, static_cast<std::size_t>(e.compressedSize));
      if ((e.flags & FLAG_ENCRYPTED) && settings.password.empty()) ++untested;
      bytesDone += e.compressedSize;
      progress.Advance(++done, bytesDone);
    }
  } catch (...) {
    progress.End();
    throw;
  }
  progress.End();
  return untested;
}
