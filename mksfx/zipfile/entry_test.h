// The test of an archive's entries before they ship: each one unpacked with
// the extractor's own decoder and decryption, as the extractor will unpack it
// on the recipient's machine, and checked against what its headers declare.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "common/bytes.h"
#include "common/progress_sink.h"
#include "zipfile/zip_reader.h"

struct EntryTestSettings {
  // Empty: encrypted entries are checked only as far as their data goes
  // without it. Otherwise in the code page's bytes, as the extractor gets it.
  std::string password;
  // Test only the encrypted entries (the others were tested before the
  // password was read).
  bool encryptedOnly = false;
};

// Refuses, as "LABEL: entry "NAME": WHY", an entry whose data does not unpack
// to exactly what its headers declare: a deflate stream that is damaged, that
// needs more data than the entry's compressed size or ends before it (bytes
// hidden after the stream), that gives more or fewer bytes than the
// uncompressed size; stored data whose two sizes differ; a CRC-32 that is not
// the headers'; encrypted data too short for its encryption header; with a
// password, an entry it does not open. names[i] is the name shown for
// archive.entries[i]. Returns the number of encrypted entries whose data
// went untested for want of a password.
std::size_t TestEntries(ByteView zip, const ZipArchive& archive, const std::string& label,
                        const std::vector<std::string>& names, const EntryTestSettings& settings,
                        ProgressSink& progress);
