// Traditional PKWARE encryption of entry data, with the extractor's own key
// schedule, behind a random encryption header.
#pragma once
#include <cstdint>
#include <string>

#include "common/bytes.h"
#include "crypt/crypt.h"

// count bytes from the system's random source.
void FillRandom(std::uint8_t* bytes, std::size_t count);

// data holds ENCRYPTION_HEADER_SIZE bytes of room, then the entry's data.
// The room gets random bytes whose last is checkByte (the high byte of the
// entry's CRC), and all of it is encrypted in place with password, whose
// bytes are fed to the keys as they are.
void EncryptEntry(Bytes& data, const std::string& password, std::uint8_t checkByte);
