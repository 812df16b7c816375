// Listing the entries of a self-extractor as unzip -l does: length, date,
// time and name of each, and the totals; below the archive's name, the
// program's icon sizes and version strings.
#pragma once
#include <ostream>
#include <string>

#include "common/bytes.h"

// label is the file as the user named it. Each name is the one the extractor
// writes, in UTF-8: the stored bytes, which are all it reads, taken as UTF-8
// when the entry's UTF-8 flag is set and in codePage when not, after its
// rules for Windows names (WrittenNameOf).
// A disk of a spanned set that does not hold the whole central directory is
// listed from the disks that hold it, found beside it under the set's names
// (SpanDiskFolder, SpanSetFileName); when one is not there, the refusal names
// it, or says that the directory is on the set's last disk.
void ListSelfExtractor(ByteView file, const std::string& label, unsigned codePage, std::ostream& out);
