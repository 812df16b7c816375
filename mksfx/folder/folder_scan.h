// The tree of a folder as entries of an archive: files and empty folders, in
// name order, each checked against what the extractor can hold.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/dos_time.h"

struct FolderEntry {
  std::string name;        // UTF-8, relative, "/" between parts, a folder's ending in "/"
  std::string storedName;  // name as stored: UTF-8, flagged as such outside ASCII
  std::filesystem::path path;
  bool folder = false;
  std::uint64_t size = 0;
  DosTime modified;
};

struct FolderScan {
  std::vector<FolderEntry> entries;
  std::uint64_t fileCount = 0, totalBytes = 0;
  std::vector<std::string> warnings;  // links left out; names the extractor writes other than as stored
};

// Symbolic links are followed to the file or folder they lead to; with
// followLinks false each is left out, with a warning. Refused,
// with the entry named after label (the folder as given): a name that is not
// UTF-8 or is longer than the extractor reads, a character
// Windows file names cannot hold, anything but a regular file or folder, a
// link to nothing or to a folder above it; then an empty folder, and names
// the extractor would refuse or write to one file (see CheckWrittenNames).
// Files of any size, any number of entries and any total are taken: the
// archive gets ZIP64 records where its numbers need them. A
// modification time after latestTime (seconds since 1970), when given, is
// taken as latestTime.
// leaveOut, when given (as an absolute path without links), is the output
// file: neither it nor its temporary files are packed.
FolderScan ScanFolder(const std::string& label, std::optional<std::int64_t> latestTime = std::nullopt,
                      const std::filesystem::path& leaveOut = {}, bool followLinks = true);
