// Names as the extractor will read them, and the refusals of names it cannot
// use, each naming its entry: "LABEL: entry "NAME": WHY".
#pragma once
#include <string>

[[noreturn]] void RefuseEntry(const std::string& label, const std::string& name, const std::string& why);

// The bytes stored for a UTF-8 name: converted to codePage, at most as long as
// the extractor reads.
std::string StoredName(const std::string& label, const std::string& utf8Name, unsigned codePage);

// Refuses a name longer than the extractor reads. codePage is given (non-zero)
// when the name was converted to it.
void CheckNameLength(const std::string& label, const std::string& shownName, std::size_t storedLength,
                     unsigned codePage);

// Refuses a file or folder name (one part of a path) that Windows cannot give
// a file: control characters and < > : " | ? * \.
void CheckWindowsName(const std::string& label, const std::string& entryName, const std::string& part);
