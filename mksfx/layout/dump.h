// Printing what a finished self-extractor carries: its parameter block, its
// configuration texts, its icon sizes and its version strings.
#pragma once
#include <ostream>
#include <string>

#include "common/bytes.h"

void DumpSelfExtractor(ByteView file, const std::string& label, std::ostream& out);
