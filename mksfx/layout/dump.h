// Printing what a finished self-extractor carries: its parameter block and
// its configuration texts.
#pragma once
#include <ostream>
#include <string>

#include "common/bytes.h"

void DumpSelfExtractor(const Bytes& file, const std::string& label, std::ostream& out);
