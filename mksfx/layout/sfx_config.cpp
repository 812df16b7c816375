#include "layout/sfx_config.h"

#include "zip/sfx_layout.h"

namespace {

void CheckRoom(const std::string& text, const char* option, std::size_t room) {
  std::size_t most = room - 1;  // the NUL takes one byte of the room
  if (text.size() > most)
    throw BuildError(std::string(option) + " text is " + std::to_string(text.size()) + " characters long; at most " +
                     std::to_string(most) + " fit");
}

}  // namespace

Bytes BuildConfigBlock(const SfxTexts& texts) {
  CheckRoom(texts.folder, "--folder", SFX_FOLDER_ROOM);
  CheckRoom(texts.prompt, "--prompt", SFX_PROMPT_ROOM);
  CheckRoom(texts.caption, "--caption", SFX_CAPTION_ROOM);
  CheckRoom(texts.info, "--info", SFX_INFO_ROOM);
  const std::string skipped;
  Bytes block;
  for (const std::string* s : {&texts.folder, &skipped, &texts.prompt, &texts.caption, &texts.info}) {
    block.insert(block.end(), s->begin(), s->end());
    block.push_back(0);
  }
  if (block.size() > SFX_CONFIG_MAX)
    throw BuildError("the configuration texts take " + std::to_string(block.size()) + " bytes with their NULs; at most " +
                     std::to_string(SFX_CONFIG_MAX) + " fit");
  return block;
}

std::vector<std::string> SplitConfigBlock(const Bytes& block) {
  std::vector<std::string> strings;
  std::size_t start = 0;
  for (std::size_t i = 0; i < block.size() && strings.size() < 5; ++i) {
    if (block[i] != 0) continue;
    strings.emplace_back(block.begin() + start, block.begin() + i);
    start = i + 1;
  }
  return strings;
}
