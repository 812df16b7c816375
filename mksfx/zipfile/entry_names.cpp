#include "zipfile/entry_names.h"

#include <cstdio>

#include "common/bytes.h"
#include "zipfile/code_page.h"
#include "zip/zip_layout.h"

void RefuseEntry(const std::string& label, const std::string& name, const std::string& why) {
  throw BuildError(label + ": entry \"" + name + "\": " + why);
}

void CheckNameLength(const std::string& label, const std::string& shownName, std::size_t storedLength,
                     unsigned codePage) {
  if (storedLength <= ZIP_NAME_MAX) return;
  std::string where = codePage ? " in code page " + std::to_string(codePage) : "";
  RefuseEntry(label, shownName,
              "the name is " + std::to_string(storedLength) + " bytes long" + where + ", more than the " +
                  std::to_string(ZIP_NAME_MAX) + " the extractor reads");
}

std::string StoredName(const std::string& label, const std::string& utf8Name, unsigned codePage) {
  CodePageText stored = ToCodePage(utf8Name, codePage, TextKind::Name);
  if (!stored.problem.empty()) RefuseEntry(label, utf8Name, "the name " + stored.problem);
  CheckNameLength(label, utf8Name, stored.bytes.size(), IsAscii(utf8Name) ? 0 : codePage);
  return stored.bytes;
}

void CheckWindowsName(const std::string& label, const std::string& entryName, const std::string& part) {
  for (unsigned char c : part) {
    if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      RefuseEntry(label, entryName, std::string("Windows file names cannot hold the control character ") + code);
    }
    if (std::string("<>:\"|?*\\").find(static_cast<char>(c)) != std::string::npos)
      RefuseEntry(label, entryName, std::string("Windows file names cannot hold the character '") + static_cast<char>(c) + "'");
  }
}
