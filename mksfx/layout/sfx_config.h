// The configuration block: five NUL-terminated strings between the stub and
// the archive.
#pragma once
#include <string>
#include <vector>

#include "common/bytes.h"

struct SfxTexts {
  std::string folder;   // default "Unzip to" folder
  std::string prompt;   // start-up prompt
  std::string caption;  // custom caption
  std::string info;     // text shown by "-info"
};

// Refuses a string longer than the room the extractor gives it, and a block
// longer than the extractor reads.
Bytes BuildConfigBlock(const SfxTexts& texts);

// The five strings of a block, in order; fewer when the block is damaged.
std::vector<std::string> SplitConfigBlock(const Bytes& block);
