// A folder's tree made into a ZIP archive, written entry by entry as each is
// packed, with a bounded amount of the folder in memory at any time.
#pragma once
#include <string>

#include "common/bytes.h"
#include "common/file_io.h"
#include "common/progress_sink.h"
#include "folder/deflate_encoders.h"
#include "folder/folder_scan.h"
#include "zipfile/entry_aes.h"

struct FolderArchiveSettings {
  Compression compression;  // how each file is deflated, or stored
  std::string password;     // in the code page's bytes; empty: no encryption
  EncryptMethod encryption = EncryptMethod::Aes256;  // with a password
  unsigned threads = 1;     // files packed at the same time
};

enum : std::uint64_t {
  // What each thread may hold at a time: a file read whole and its packed
  // stream. A file of more than half of it is read whole only when no other
  // is held, or, when it is stored, copied through in blocks.
  PACKING_BUDGET = 64 << 20,
  WHOLE_FILE_MAX = PACKING_BUDGET / 2,
};

struct FolderArchiveEnd {
  std::uint64_t endOffset;  // the end record's place in out
  std::uint64_t total;      // the bytes the entries unpack to
};

// The scanned files and empty folders of folder (named in messages as
// given), in name order, written to out from its current position on (the
// offsets in the archive are those of out), telling progress of the work.
FolderArchiveEnd ArchiveFolder(const FolderScan& scan, const std::string& folder,
                               const FolderArchiveSettings& settings, ProgressSink& progress, ArchiveOutput& out);
