// A folder's tree made into a ZIP archive in memory, ready for the same road
// as an archive read from a file.
#pragma once
#include <string>

#include "common/bytes.h"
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

// The scanned files and empty folders of folder (named in messages as
// given), in name order, telling progress of the work.
Bytes ArchiveFolder(const FolderScan& scan, const std::string& folder, const FolderArchiveSettings& settings,
                    ProgressSink& progress);
