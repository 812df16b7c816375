// AES encryption of entry data as zip tools share it (WinZip's AE-1 and
// AE-2, which 7-Zip writes): keys from PBKDF2-HMAC-SHA1, AES in counter mode
// with little-endian counters, HMAC-SHA1 over the encrypted data. The
// cipher, the key derivation and the HMAC come from Nettle in mksfx and from
// the system's CNG in mksfx.exe; the layout is the extractor's own (crypt/).
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "crypt/aes_format.h"
#include "zipfile/zip64.h"
#include "zipfile/zip_writer.h"

// How --encrypt encrypts: AES of a strength (AE-2), or the traditional
// PKWARE encryption for recipients with old tools.
enum class EncryptMethod { Aes128 = AES_STRENGTH_128, Aes192, Aes256, ZipCrypto };

inline bool IsAes(EncryptMethod m) { return m != EncryptMethod::ZipCrypto; }
inline unsigned StrengthOf(EncryptMethod m) { return static_cast<unsigned>(m); }
// The bytes the method puts in front of an entry's data and after it.
std::size_t EncryptionRoomFront(EncryptMethod m);
std::size_t EncryptionRoomBack(EncryptMethod m);

// data holds AesHeaderSize(strength) bytes of room, then the entry's data.
// The room gets a salt from the system's random source and the password
// verifier, the data is encrypted in place, and the authentication code is
// appended. password's bytes are used as they are.
void EncryptEntryAes(Bytes& data, const std::string& password, unsigned strength);

// The data of an AES entry (salt, verifier, encrypted data, code) opened
// with password: plain gets the data decrypted when the verifier and the
// authentication code both match.
enum class AesOpening { Opened, TooShort, WrongPassword, Damaged };
AesOpening DecryptEntryAes(const std::uint8_t* sealed, std::size_t size, const std::string& password,
                           unsigned strength, Bytes& plain);

// The 0x9901 extra field, header included, of an AE-2 entry of the
// strength whose data is of method realMethod.
enum : std::size_t { AES_EXTRA_SIZE = 4 + AES_FIELD_SIZE };
Bytes AesExtraField(unsigned strength, std::uint16_t realMethod);

// Makes an AE-2 entry of f and its data, which has the room in front: the
// data encrypted, the method AES with the real one in a 0x9901 field of both
// headers, the CRC 0 (the code vouches for the data), no data descriptor.
void SealEntryAes(ZipEntryFields& f, Bytes& data, const std::string& password, unsigned strength);

// The first 0x9901 field of a header's extra fields; false, and strength 0,
// when there is none or it is not one the extractor reads.
bool FindAesField(ByteView zip, ByteRange extra, AesField& field);

// "AES-256": the strength's name.
std::string AesName(unsigned strength);

// The primitives, from the library: exposed for the known-answer tests.
void DeriveAesKeys(const std::string& password, const std::uint8_t* salt, std::size_t saltSize, std::uint8_t* derived,
                   std::size_t derivedSize);
// Encrypts whole blocks in place with AES in ECB mode under key.
void EncryptAesBlocks(const std::uint8_t* key, std::size_t keySize, std::uint8_t* blocks, std::size_t size);
void HmacSha1(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* data, std::size_t size,
              std::uint8_t* code);
