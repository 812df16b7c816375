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
void ListSelfExtractor(const Bytes& file, const std::string& label, unsigned codePage, std::ostream& out);
