/*
 * Checks and assembles the self-extractor's configuration texts. It splits the --run command and
 * checks its program against the archive's names. It turns the texts into one block of
 * NUL-terminated strings, and splits such a block back into strings. BuildConfigBlock and
 * ConfigTextFlags both follow the string order set by ConfigStrings.
 */
#include "layout/sfx_config.h"

#include <algorithm>

#include "zip/sfx_layout.h"
#include "zipfile/code_page.h"

namespace {

// The rooms count stored bytes: a text outside ASCII takes 2 to 4 of them a
// character in UTF-8.
void CheckRoom(const std::string& text, const char* option, std::size_t room) {
  // room counts the NUL, so a room of 256 holds 255 UTF-8 bytes.
  std::size_t most = room - 1;  // the NUL takes one byte of the room
  if (text.size() > most)
    throw BuildError(std::string(option) + " text is " + std::to_string(text.size()) +
                     " bytes long (in UTF-8); at most " + std::to_string(most) + " bytes fit");
  if (!IsUtf8(text)) throw BuildError(std::string(option) + " text is not valid UTF-8");
}

void CheckRunRoom(const std::string& text, const char* what, std::size_t room) {
  if (text.size() >= room)
    throw BuildError(std::string("--run: ") + what + " " + std::to_string(text.size()) +
                     " bytes long (in UTF-8); at most " + std::to_string(room - 1) + " bytes fit");
  if (!IsUtf8(text)) throw BuildError(std::string("--run: ") + what + " not valid UTF-8");
}

enum { MOST_CONFIG_STRINGS = SFX_CONFIG_STRINGS + 2 };

}  // namespace

void SplitRunCommand(const std::string& command, SfxTexts& texts) {
  // Only spaces count as blanks. From "\"my app.exe\" -x y" the program is my app.exe and the
  // arguments are -x y; trailing blanks stay in the arguments.
  std::size_t start = command.find_first_not_of(' ');
  if (start == std::string::npos) throw BuildError("--run needs a program");
  std::size_t end;
  if (command[start] == '"') {
    end = command.find('"', ++start);
    if (end == std::string::npos) throw BuildError("--run: the program's closing quote is missing");
    if (end + 1 < command.size() && command[end + 1] != ' ')
      throw BuildError("--run: a blank must follow the program's closing quote");
    texts.runProgram = command.substr(start, end - start);
    ++end;
  } else {
    end = std::min(command.find(' ', start), command.size());
    texts.runProgram = command.substr(start, end - start);
  }
  if (texts.runProgram.empty()) throw BuildError("--run needs a program");
  std::size_t arguments = command.find_first_not_of(' ', end);
  texts.runArguments = arguments == std::string::npos ? "" : command.substr(arguments);
}

void CheckRunProgram(const std::string& program, const std::vector<std::string>& names) {
  const std::string quoted = "\"" + program + "\"";
  bool dotDot = false;
  // Every part between separators is checked; a part such as ". ." or "..." counts as "..", so
  // "a/. ./b" is refused.
  for (std::size_t at = 0; at <= program.size();) {
    std::size_t next = std::min(program.find_first_of("/\\", at), program.size());
    std::string part = program.substr(at, next - at);
    // Dots and blanks only, two dots or more: what Windows reads as "..".
    dotDot |= part.find_first_not_of(". ") == std::string::npos && std::count(part.begin(), part.end(), '.') >= 2;
    at = next + 1;
  }
  // Requires a non-empty program, which SplitRunCommand ensures; a leading separator or a drive
  // colon, as in "C:x", is absolute.
  if (program[0] == '/' || program[0] == '\\' || (program.size() > 1 && program[1] == ':') || dotDot)
    throw BuildError("--run: " + quoted + " leads out of the unzip folder");
  bool folder = program.back() == '/' || program.back() == '\\';
  std::string below = program + "/";
  // Names are compared exactly, with "/" as the separator; a name equal to program plus "/", or
  // below it, marks program as a folder.
  for (const std::string& name : names) {
    if (name == program && !folder) return;
    if (name == program || name == below || name.compare(0, below.size(), below) == 0) folder = true;
  }
  if (folder) throw BuildError("--run: " + quoted + " is a folder in the archive, not a file");
  throw BuildError("--run: " + quoted + " is not a file in the archive");
}

std::vector<std::string> ConfigStrings(const SfxTexts& texts) {
  // The second string is always stored empty.
  std::vector<std::string> strings = {texts.folder, "", texts.prompt, texts.caption, texts.info};
  if (!texts.runProgram.empty()) strings.insert(strings.end(), {texts.runProgram, texts.runArguments});
  return strings;
}

std::uint32_t ConfigTextFlags(const SfxTexts& texts) {
  for (const std::string& s : ConfigStrings(texts))
    if (!IsAscii(s)) return SFX_TEXTS_UTF8;
  return 0;
}

Bytes BuildConfigBlock(const SfxTexts& texts) {
  CheckRoom(texts.folder, "--folder", SFX_FOLDER_ROOM);
  CheckRoom(texts.prompt, "--prompt", SFX_PROMPT_ROOM);
  CheckRoom(texts.caption, "--caption", SFX_CAPTION_ROOM);
  CheckRoom(texts.info, "--info", SFX_INFO_ROOM);
  CheckRunRoom(texts.runProgram, "the program's name is", SFX_RUN_PROGRAM_ROOM);
  CheckRunRoom(texts.runArguments, "the arguments are", SFX_RUN_ARGUMENTS_ROOM);
  Bytes block;
  for (const std::string& s : ConfigStrings(texts)) {
    block.insert(block.end(), s.begin(), s.end());
    block.push_back(0);
  }
  // The total includes one NUL per string; all texts empty without --run gives five NULs.
  if (block.size() > SFX_CONFIG_MAX)
    throw BuildError("the configuration texts take " + std::to_string(block.size()) + " bytes with their NULs; at most " +
                     std::to_string(SFX_CONFIG_MAX) + " fit");
  return block;
}

std::vector<std::string> SplitConfigBlock(const Bytes& block) {
  std::vector<std::string> strings;
  std::size_t start = 0;
  // Bytes after the last NUL are dropped, so "a\0\0b" gives "a" and "".
  for (std::size_t i = 0; i < block.size() && strings.size() < MOST_CONFIG_STRINGS; ++i) {
    if (block[i] != 0) continue;
    strings.emplace_back(block.begin() + start, block.begin() + i);
    start = i + 1;
  }
  return strings;
}
