// Printing what a finished self-extractor carries: its parameter block, its
// configuration texts, its icon sizes and its version strings. A disk of a
// spanned set without the program (IsSpanDisk): where it lies in the set,
// found beside it, and where the records that begin on it are.
#pragma once
#include <ostream>
#include <string>

#include "common/bytes.h"

void DumpSelfExtractor(ByteView file, const std::string& label, std::ostream& out);
