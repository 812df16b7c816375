// The configuration block: five NUL-terminated strings between the stub and
// the archive, and two more, the program to start after the unzip and its
// arguments, when the flags have SFX_RUN.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/bytes.h"

struct SfxTexts {
  std::string folder;   // default "Unzip to" folder
  std::string prompt;   // start-up prompt
  std::string caption;  // custom caption
  std::string info;     // text shown by "-info"
  std::string runProgram;    // --run: the stored name of the file to start; empty for none
  std::string runArguments;  // --run: what follows the program, as given
};

// "PROGRAM [ARGUMENTS]" of --run into texts. PROGRAM ends at the first blank,
// or, when it starts with a double quote, at the next one (a name with
// blanks); ARGUMENTS start after the blanks that follow it and are kept as
// given. Refuses (UsageError-like BuildError) an empty or unclosed PROGRAM.
void SplitRunCommand(const std::string& command, SfxTexts& texts);

// Refuses a program that is not the stored name of a file among names (the
// archive's entries): one that is missing, a folder, or would lead out of
// the unzip folder.
void CheckRunProgram(const std::string& program, const std::vector<std::string>& names);

// The strings of the block in order: five, and the run setting's two when
// there is a program.
std::vector<std::string> ConfigStrings(const SfxTexts& texts);

// The texts are stored in UTF-8 as given: SFX_TEXTS_UTF8 when one of them is
// outside ASCII, else 0, and the block is what earlier builders wrote.
std::uint32_t ConfigTextFlags(const SfxTexts& texts);

// Refuses a string longer than the room the extractor gives it (in bytes),
// one that is not valid UTF-8, and a block longer than the extractor reads.
Bytes BuildConfigBlock(const SfxTexts& texts);

// The strings of a block, in order (at most seven); fewer when the block is damaged.
std::vector<std::string> SplitConfigBlock(const Bytes& block);
