// Names as the extractor will read them, and the refusals of names it cannot
// use, each naming its entry: "LABEL: entry "NAME": WHY".
#pragma once
#include <string>
#include <vector>

// name as messages show it: control characters (ESC, a line end, a NUL, DEL,
// and U+0080 to U+009F in UTF-8) and the marks that turn the order text is
// shown in (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069, in
// UTF-8) as \xHH, byte by byte, so that no name can act on the terminal,
// break the message or show itself other than it is. Every line mksfx prints goes
// through it, whole, as well: a path or text it holds is shown so too, and
// what it has shown once it leaves as it is.
std::string PrintableName(const std::string& name);

// Throws "LABEL: entry "NAME": WHY", the name printable.
[[noreturn]] void RefuseEntry(const std::string& label, const std::string& name, const std::string& why);

// The bytes stored for a name: the name itself, which must be UTF-8 and at
// most as long as the extractor reads (see SetStoredName).
std::string StoredName(const std::string& label, const std::string& utf8Name);

// Refuses a stored name that is not UTF-8, or longer than the extractor reads.
void CheckStoredName(const std::string& label, const std::string& shownName, const std::string& stored);

// Refuses a file or folder name (one part of a path) that Windows cannot give
// a file: control characters and < > : " | ? * \.
void CheckWindowsName(const std::string& label, const std::string& entryName, const std::string& part);

// What the extractor makes of a stored name: '/' and '\' both separate parts;
// empty parts are dropped, and so are the dots and blanks that end a part
// (Windows drops them) and a part left empty by that; a part that Windows
// takes for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, in
// any case, with any extension) gets "_" in front; ':' becomes '_'. A name
// that ends in a separator is a folder's.
struct WrittenName {
  std::string name;     // the parts as written, "/" between them, a folder's ending in "/"
  bool folder = false;
  std::string refusal;  // why the extractor cannot write it; empty when it can
  std::string changes;  // how and why name differs from the stored one; empty when it does not
};
WrittenName WrittenNameOf(const std::string& stored);

// An entry as the name checks see it: the name shown in messages, and the
// bytes stored for it, which the extractor reads: ASCII, or UTF-8 flagged
// as such.
struct NamedEntry {
  std::string shown;
  std::string stored;
};

// Refuses, naming the entry, a name the extractor would refuse or could not
// write: one leading out of the target folder (a part of dots and blanks with
// two dots or more), an absolute one (a leading separator, "//server/share",
// a drive "c:"), one holding a NUL, one of which nothing is left to write;
// and two entries Windows would write to one file or folder (names that
// differ only in case or in what the extractor drops), or a file where
// another entry needs a folder. Returns a warning for each name written
// other than as stored, naming both forms.
std::vector<std::string> CheckWrittenNames(const std::string& label, const std::vector<NamedEntry>& entries);
