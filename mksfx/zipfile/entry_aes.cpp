/*
 * Supplies the cryptography for encrypted entries: PBKDF2-HMAC-SHA1, AES in ECB mode and streamed
 * HMAC-SHA1, from CNG on Windows or from Nettle elsewhere, all behind the same functions.
 * AesKeystream turns ECB into counter mode by encrypting blocks of counters and XORing the result
 * into the data. AesSealer derives the keys, builds the salt and verifier that go in front, then
 * encrypts each piece and feeds the ciphertext to the HMAC. EntrySealer picks AES or ZipCrypto and
 * must be driven as Begin, any number of Write calls, then End. DecryptEntryAes runs the same
 * steps in reverse, and the remaining functions set up headers and extra fields for AE-2 entries.
 */
#include "zipfile/entry_aes.h"

#include <algorithm>

#include "zipfile/entry_crypt.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <nettle/aes.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>
#endif

namespace {

// 64 KiB: the size of the keystream buffer and of the pieces used by the CNG HMAC updates and by
// WriteCopy.
enum : std::size_t { KEYSTREAM_BLOCK = 65536 };

// volatile keeps the compiler from dropping these stores as dead ones.
void Wipe(std::uint8_t* bytes, std::size_t size) {
  volatile std::uint8_t* p = bytes;
  while (size--) *p++ = 0;
}

#ifdef _WIN32
// The system's algorithms, opened once for the run.
struct CngAlgorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  // The chaining-mode property is a wide string whose length includes its terminating null; a
  // failure to open or to set it throws BuildError.
  CngAlgorithm(LPCWSTR id, ULONG flags, LPCWSTR chaining = nullptr) {
    if (BCryptOpenAlgorithmProvider(&handle, id, nullptr, flags) != 0 ||
        (chaining && BCryptSetProperty(handle, BCRYPT_CHAINING_MODE, (PUCHAR)chaining,
                                       static_cast<ULONG>((wcslen(chaining) + 1) * sizeof(WCHAR)), 0) != 0))
      throw BuildError("the system's cryptography (CNG) is not available for AES");
  }
};

const CngAlgorithm& Hmac() {
  // A function-local static: opened on first use, and when its constructor throws, the next call
  // tries again.
  static const CngAlgorithm algorithm(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return algorithm;
}

const CngAlgorithm& AesEcb() {
  static const CngAlgorithm algorithm(BCRYPT_AES_ALGORITHM, 0, BCRYPT_CHAIN_MODE_ECB);
  return algorithm;
}

void Check(NTSTATUS status, const char* what) {
  if (status != 0) throw BuildError(std::string("the system's cryptography failed: ") + what);
}
#endif

}  // namespace

#ifdef _WIN32
void DeriveAesKeys(const std::string& password, const std::uint8_t* salt, std::size_t saltSize, std::uint8_t* derived,
                   std::size_t derivedSize) {
  Check(BCryptDeriveKeyPBKDF2(Hmac().handle, (PUCHAR)password.data(), static_cast<ULONG>(password.size()),
                              (PUCHAR)salt, static_cast<ULONG>(saltSize), AES_ITERATIONS, derived,
                              static_cast<ULONG>(derivedSize), 0),
        "PBKDF2");
}

// No IV, ECB: size must be a whole number of AES blocks, as Apply always passes.
void EncryptAesBlocks(const std::uint8_t* key, std::size_t keySize, std::uint8_t* blocks, std::size_t size) {
  BCRYPT_KEY_HANDLE handle;
  Check(BCryptGenerateSymmetricKey(AesEcb().handle, &handle, nullptr, 0, (PUCHAR)key, static_cast<ULONG>(keySize), 0),
        "AES key");
  ULONG done = 0;
  NTSTATUS status = BCryptEncrypt(handle, blocks, static_cast<ULONG>(size), nullptr, nullptr, 0, blocks,
                                  static_cast<ULONG>(size), &done, 0);
  // The key is destroyed before Check can throw, so a failure does not leave it open.
  BCryptDestroyKey(handle);
  Check(status, "AES");
}

struct HmacSha1Stream::State {
  BCRYPT_HASH_HANDLE handle = nullptr;
};

HmacSha1Stream::HmacSha1Stream(const std::uint8_t* key, std::size_t keySize) : state_(new State) {
  Check(BCryptCreateHash(Hmac().handle, &state_->handle, nullptr, 0, (PUCHAR)key, static_cast<ULONG>(keySize), 0),
        "HMAC key");
}

HmacSha1Stream::~HmacSha1Stream() { BCryptDestroyHash(state_->handle); }

// Each call covers at most KEYSTREAM_BLOCK bytes, so every length fits a ULONG.
void HmacSha1Stream::Update(const std::uint8_t* data, std::size_t size) {
  // CNG takes 32-bit lengths.
  for (std::size_t at = 0; at < size; at += KEYSTREAM_BLOCK)
    Check(BCryptHashData(state_->handle, (PUCHAR)data + at,
                         static_cast<ULONG>(std::min<std::size_t>(KEYSTREAM_BLOCK, size - at)), 0),
          "HMAC-SHA1");
}

void HmacSha1Stream::Finish(std::uint8_t* code) {
  Check(BCryptFinishHash(state_->handle, code, SHA1_SIZE, 0), "HMAC-SHA1");
}
#else
void DeriveAesKeys(const std::string& password, const std::uint8_t* salt, std::size_t saltSize, std::uint8_t* derived,
                   std::size_t derivedSize) {
  pbkdf2_hmac_sha1(password.size(), reinterpret_cast<const std::uint8_t*>(password.data()), AES_ITERATIONS, saltSize,
                   salt, derivedSize, derived);
}

namespace {

// Nettle has one context type and pair of functions for each key size.
template <typename Context>
void EncryptBlocksWith(void (*setKey)(Context*, const std::uint8_t*),
                       void (*encrypt)(const Context*, std::size_t, std::uint8_t*, const std::uint8_t*),
                       const std::uint8_t* key, std::uint8_t* blocks, std::size_t size) {
  Context ctx;
  setKey(&ctx, key);
  encrypt(&ctx, size, blocks, blocks);
  // The context holds the expanded key, so it is wiped before it goes out of scope.
  Wipe(reinterpret_cast<std::uint8_t*>(&ctx), sizeof ctx);
}

}  // namespace

void EncryptAesBlocks(const std::uint8_t* key, std::size_t keySize, std::uint8_t* blocks, std::size_t size) {
  // The key size picks the Nettle variant; any other size falls through to the throw.
  switch (keySize) {
    case AES128_KEY_SIZE:
      return EncryptBlocksWith<aes128_ctx>(aes128_set_encrypt_key, aes128_encrypt, key, blocks, size);
    case AES192_KEY_SIZE:
      return EncryptBlocksWith<aes192_ctx>(aes192_set_encrypt_key, aes192_encrypt, key, blocks, size);
    case AES256_KEY_SIZE:
      return EncryptBlocksWith<aes256_ctx>(aes256_set_encrypt_key, aes256_encrypt, key, blocks, size);
  }
  throw BuildError("no AES key of " + std::to_string(keySize) + " bytes");
}

struct HmacSha1Stream::State {
  hmac_sha1_ctx ctx;
};

HmacSha1Stream::HmacSha1Stream(const std::uint8_t* key, std::size_t keySize) : state_(new State) {
  hmac_sha1_set_key(&state_->ctx, keySize, key);
}

// Wipes the key-derived context; the State itself is freed by state_.
HmacSha1Stream::~HmacSha1Stream() { Wipe(reinterpret_cast<std::uint8_t*>(&state_->ctx), sizeof state_->ctx); }

void HmacSha1Stream::Update(const std::uint8_t* data, std::size_t size) { hmac_sha1_update(&state_->ctx, size, data); }

void HmacSha1Stream::Finish(std::uint8_t* code) { hmac_sha1_digest(&state_->ctx, SHA1_SIZE, code); }
#endif

void HmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t size,
              std::uint8_t* code) {
  HmacSha1Stream mac(key, keySize);
  mac.Update(data, size);
  mac.Finish(code);
}

std::size_t EncryptionRoomFront(EncryptMethod m) {
  // ZipCrypto puts its encryption header in front and nothing behind; AES puts the salt and
  // verifier in front and AES_CODE_SIZE bytes behind.
  return IsAes(m) ? AesHeaderSize(StrengthOf(m)) : std::size_t{ENCRYPTION_HEADER_SIZE};
}

std::size_t EncryptionRoomBack(EncryptMethod m) { return IsAes(m) ? std::size_t{AES_CODE_SIZE} : 0; }

// stream_ is allocated once at its full 64 KiB; keySize may not exceed AES_KEY_MAX, the size of
// key_.
AesKeystream::AesKeystream(const std::uint8_t* key, std::size_t keySize) : keySize_(keySize), stream_(KEYSTREAM_BLOCK) {
  std::copy(key, key + keySize, key_);
}

AesKeystream::~AesKeystream() {
  Wipe(key_, sizeof key_);
  Wipe(stream_.data(), stream_.size());
}

// Keystream left over from one call is used first by the next. Example: 20 bytes make 2 blocks
// (counters 1, 2), use 20 and leave 12; a following 30 bytes use those 12, then make (18 + 15) /
// 16 = 2 more blocks from counters 3 and 4.
void AesKeystream::Apply(std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    if (at_ == filled_) {
      // Only the blocks this piece needs, up to a buffer's worth: a short
      // entry costs no more than its own blocks.
      std::size_t blocks = (std::min<std::size_t>(KEYSTREAM_BLOCK, size) + AES_BLOCK_SIZE - 1) / AES_BLOCK_SIZE;
      FillCounterBlocks(stream_.data(), counter_, static_cast<std::uint32_t>(blocks));
      counter_ += blocks;
      filled_ = blocks * AES_BLOCK_SIZE;
      at_ = 0;
      // Encrypting the counter blocks in place turns them into keystream.
      EncryptAesBlocks(key_, keySize_, stream_.data(), filled_);
    }
    std::size_t part = std::min(size, filled_ - at_);
    XorBytes(data, stream_.data() + at_, static_cast<std::uint32_t>(part));
    at_ += part;
    data += part;
    size -= part;
  }
}

namespace {

Bytes RandomSalt(unsigned strength) {
  Bytes salt(AesSaltSize(strength));
  FillRandom(salt.data(), salt.size());
  return salt;
}

}  // namespace

// The temporary salt lives until the full expression ends, so the delegated constructor copies it
// into front before it is freed.
AesSealer::AesSealer(const std::string& password, unsigned strength)
    : AesSealer(password, strength, RandomSalt(strength).data()) {}

AesSealer::AesSealer(const std::string& password, unsigned strength, const std::uint8_t* salt) {
  // derived holds the AES key, then the HMAC key, then the verifier: with a 32-byte key, the HMAC
  // key is bytes 32 to 63 and the verifier starts at byte 64.
  std::size_t keySize = AesKeySize(strength), saltSize = AesSaltSize(strength);
  Bytes front(salt, salt + saltSize);
  std::uint8_t derived[AES_DERIVED_MAX];
  DeriveAesKeys(password, front.data(), saltSize, derived, AesDerivedSize(strength));
  front.insert(front.end(), derived + 2 * keySize, derived + 2 * keySize + AES_VERIFIER_SIZE);
  front_ = std::move(front);
  keystream_ = std::make_unique<AesKeystream>(derived, keySize);
  mac_ = std::make_unique<HmacSha1Stream>(derived + keySize, keySize);
  // Wiped once the keystream has copied its key and the MAC has been keyed.
  Wipe(derived, sizeof derived);
}

AesSealer::~AesSealer() = default;

void AesSealer::Seal(std::uint8_t* data, std::size_t size) {
  // Encrypt first, then authenticate: the code covers the encrypted bytes, as the reader checks
  // them.
  keystream_->Apply(data, size);
  mac_->Update(data, size);
}

void AesSealer::Finish(std::uint8_t* code) {
  std::uint8_t full[SHA1_SIZE];
  mac_->Finish(full);
  // Only the first AES_CODE_SIZE bytes of the full SHA-1-sized code are stored.
  std::copy(full, full + AES_CODE_SIZE, code);
}

AesOpening DecryptEntryAes(const std::uint8_t* sealed, std::size_t size, const std::string& password,
                           unsigned strength, Bytes& plain) {
  std::size_t keySize = AesKeySize(strength), saltSize = AesSaltSize(strength), front = AesHeaderSize(strength);
  // The salt, the verifier and the code must fit; a payload of zero bytes is allowed.
  if (size < front + AES_CODE_SIZE) return AesOpening::TooShort;
  std::uint8_t derived[AES_DERIVED_MAX];
  DeriveAesKeys(password, sealed, saltSize, derived, AesDerivedSize(strength));
  bool verifies = std::equal(derived + 2 * keySize, derived + 2 * keySize + AES_VERIFIER_SIZE, sealed + saltSize);
  std::uint8_t code[SHA1_SIZE];
  std::size_t payload = size - front - AES_CODE_SIZE;
  // The HMAC is only computed after the verifier matches; otherwise code stays unset and the
  // short-circuit in authentic never reads it.
  if (verifies) HmacSha1(derived + keySize, keySize, sealed + front, payload, code);
  bool authentic = verifies && std::equal(code, code + AES_CODE_SIZE, sealed + front + payload);
  if (authentic) {
    plain.assign(sealed + front, sealed + front + payload);
    // Decrypted only once authenticated, so plain is left untouched on any failure.
    AesKeystream(derived, keySize).Apply(plain.data(), plain.size());
  }
  Wipe(derived, sizeof derived);
  // A wrong verifier is reported before a wrong code.
  return !verifies ? AesOpening::WrongPassword : !authentic ? AesOpening::Damaged : AesOpening::Opened;
}

void EncryptEntryAes(Bytes& data, const std::string& password, unsigned strength) {
  AesSealer sealer(password, strength);
  std::size_t front = sealer.Front().size();
  // data must already begin with AesHeaderSize(strength) bytes of room, which is the size of
  // Front().
  std::copy(sealer.Front().begin(), sealer.Front().end(), data.begin());
  sealer.Seal(data.data() + front, data.size() - front);
  std::uint8_t code[AES_CODE_SIZE];
  sealer.Finish(code);
  data.insert(data.end(), code, code + AES_CODE_SIZE);
}

Bytes AesExtraField(unsigned strength, std::uint16_t realMethod) {
  // ID 0x9901 and data size AES_FIELD_SIZE, each as 16 bits little-endian, then the AE-2 version,
  // the vendor "AE", the strength byte and the real method, also little-endian.
  return {static_cast<std::uint8_t>(EXTRA_AES), static_cast<std::uint8_t>(EXTRA_AES >> 8), AES_FIELD_SIZE, 0,
          AES_VENDOR_AE2, 0, 'A', 'E', static_cast<std::uint8_t>(strength),
          static_cast<std::uint8_t>(realMethod), static_cast<std::uint8_t>(realMethod >> 8)};
}

bool FindAesField(ByteView zip, ByteRange extra, AesField& field) {
  ByteRange data{};
  // Reset first, so the strength is 0 whenever false is returned.
  field = AesField{};
  return FindExtraField(zip, extra, EXTRA_AES, data) && data.length >= AES_FIELD_SIZE &&
         ReadAesField(&zip[data.at], &field);
}

// Strength 1, 2, 3 gives 128, 192, 256.
std::string AesName(unsigned strength) { return "AES-" + std::to_string(64 + 64 * strength); }

void MarkEntryAes(ZipEntryFields& f, unsigned strength) {
  // Built before f.method becomes METHOD_AES, so the field records the real method.
  Bytes field = AesExtraField(strength, f.method);
  // Any earlier AES field is removed first, so marking an entry twice leaves only one.
  f.localExtra = WithoutExtraField(f.localExtra, EXTRA_AES);
  f.centralExtra = WithoutExtraField(f.centralExtra, EXTRA_AES);
  if (f.localExtra.size() + field.size() > EXTRA_FIELD_MAX || f.centralExtra.size() + field.size() > EXTRA_FIELD_MAX)
    throw BuildError("no room in the extra field of \"" + f.name + "\" for its AES field");
  // First, so that no reader loses it behind a field whose length runs past
  // the end of the extra data, as another tool's may.
  f.localExtra.insert(f.localExtra.begin(), field.begin(), field.end());
  f.centralExtra.insert(f.centralExtra.begin(), field.begin(), field.end());
  f.method = METHOD_AES;
  // An AE-2 entry stores no CRC, and with the descriptor flag cleared the sizes go in the local
  // header.
  f.crc = 0;
  f.flags = static_cast<std::uint16_t>((f.flags | FLAG_ENCRYPTED) & ~FLAG_DESCRIPTOR);
  f.versionNeeded = std::max<std::uint16_t>(f.versionNeeded, VERSION_AES);
}

void MarkEntryEncrypted(ZipEntryFields& f, EncryptMethod method, bool descriptor) {
  if (IsAes(method)) return MarkEntryAes(f, StrengthOf(method));
  f.flags = static_cast<std::uint16_t>((f.flags | FLAG_ENCRYPTED) & ~FLAG_DESCRIPTOR);
  // The descriptor flag is cleared above, then set again only when asked for.
  if (descriptor) f.flags |= FLAG_DESCRIPTOR;
  f.versionNeeded = std::max<std::uint16_t>(f.versionNeeded, VERSION_DEFLATED);
}

EntrySealer::EntrySealer(EncryptMethod method, const std::string& password, std::uint8_t checkByte)
    : method_(method) {
  // Exactly one of aes_ and zipCrypto_ is set; every other method checks aes_ to choose.
  if (IsAes(method))
    aes_ = std::make_unique<AesSealer>(password, StrengthOf(method));
  else
    zipCrypto_ = std::make_unique<ZipCryptoSealer>(password, checkByte);
}

EntrySealer::~EntrySealer() = default;

std::size_t EntrySealer::Overhead() const { return EncryptionRoomFront(method_) + EncryptionRoomBack(method_); }

void EntrySealer::Begin(ArchiveOutput& out) {
  if (aes_)
    out.Write(aes_->Front());
  else
    out.Write(zipCrypto_->Header(), ENCRYPTION_HEADER_SIZE);
}

void EntrySealer::Write(ArchiveOutput& out, std::uint8_t* data, std::size_t size) {
  if (aes_)
    aes_->Seal(data, size);
  else
    zipCrypto_->Seal(data, size);
  out.Write(data, size);
}

void EntrySealer::WriteCopy(ArchiveOutput& out, const std::uint8_t* data, std::size_t size) {
  // The copy is needed because Write encrypts in place and the source is const.
  buffer_.resize(KEYSTREAM_BLOCK);
  for (std::size_t at = 0; at < size; at += KEYSTREAM_BLOCK) {
    std::size_t part = std::min<std::size_t>(KEYSTREAM_BLOCK, size - at);
    std::copy(data + at, data + at + part, buffer_.begin());
    Write(out, buffer_.data(), part);
  }
}

void EntrySealer::Write(ArchiveOutput& out, ByteView from) {
  enum : std::size_t { BLOCK = 1 << 20 };
  for (std::size_t at = 0; at < from.size(); at += BLOCK) {
    std::size_t length = std::min<std::size_t>(BLOCK, from.size() - at);
    WriteCopy(out, from.data() + at, length);
    // Each mebibyte of the mapping is released as soon as it has been written.
    from.Release(from.data() + at, length);
  }
}

void EntrySealer::End(ArchiveOutput& out) {
  // ZipCrypto has nothing to write after the data.
  if (!aes_) return;
  std::uint8_t code[AES_CODE_SIZE];
  aes_->Finish(code);
  out.Write(code, AES_CODE_SIZE);
}
