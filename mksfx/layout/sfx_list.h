// Listing the entries of a self-extractor as unzip -l does: length, date,
// time and name of each, and the totals; below the archive's name, the
// program's icon sizes and version strings.
#pragma once
#include <ostream>
#include <string>

#include "common/bytes.h"

// label is the file as the user named it. Names that carry no UTF-8 form are
// read in codePage.
void ListSelfExtractor(const Bytes& file, const std::string& label, unsigned codePage, std::ostream& out);
