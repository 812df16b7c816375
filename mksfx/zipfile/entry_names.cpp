#include "zipfile/entry_names.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "common/bytes.h"
#include "zipfile/code_page.h"
#include "zip/zip_layout.h"

namespace {

enum : unsigned char { C1_FIRST = 0x80, C1_LAST = 0x9F, DEL = 0x7F };

void AppendEscaped(std::string& shown, unsigned char c) {
  char code[8];
  std::snprintf(code, sizeof code, "\\x%02X", c);
  shown += code;
}

// Characters that a terminal does not show but acts on, in UTF-8: the C1
// controls (U+0080 to U+009F), which some take as ESC, and the marks and
// embeddings that turn the order text is shown in, so that
// "evil<U+202E>txt.exe" reads as "evilexe.txt".
struct HiddenRun {
  const char* lead;  // the bytes before the last
  unsigned char lastFirst, lastLast;
};
constexpr HiddenRun HIDDEN_RUNS[] = {
    {"\xC2", C1_FIRST, C1_LAST},  // C1 controls
    {"\xD8", 0x9C, 0x9C},         // U+061C ARABIC LETTER MARK
    {"\xE2\x80", 0x8E, 0x8F},     // U+200E, U+200F LEFT-TO-RIGHT and RIGHT-TO-LEFT MARK
    {"\xE2\x80", 0xAA, 0xAE},     // U+202A to U+202E embeddings and overrides
    {"\xE2\x81", 0xA6, 0xA9},     // U+2066 to U+2069 isolates
};

// The length in bytes of the hidden character at name[at]; 0 if there is none.
std::size_t HiddenLength(const std::string& name, std::size_t at) {
  for (const HiddenRun& run : HIDDEN_RUNS) {
    std::size_t lead = std::char_traits<char>::length(run.lead);
    if (name.compare(at, lead, run.lead) != 0 || at + lead >= name.size()) continue;
    unsigned char last = static_cast<unsigned char>(name[at + lead]);
    if (last >= run.lastFirst && last <= run.lastLast) return lead + 1;
  }
  return 0;
}

}  // namespace

std::string PrintableName(const std::string& name) {
  std::string shown;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (std::size_t hidden = HiddenLength(name, i)) {
      for (std::size_t k = 0; k < hidden; ++k) AppendEscaped(shown, static_cast<unsigned char>(name[i + k]));
      i += hidden - 1;
    } else if (c < 0x20 || c == DEL) {
      AppendEscaped(shown, c);
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void RefuseEntry(const std::string& label, const std::string& name, const std::string& why) {
  throw BuildError(label + ": entry \"" + PrintableName(name) + "\": " + why);
}

void CheckStoredName(const std::string& label, const std::string& shownName, const std::string& stored) {
  if (!IsUtf8(stored)) RefuseEntry(label, shownName, "the name is not valid UTF-8");
  if (stored.size() <= ZIP_NAME_MAX) return;
  std::string where = IsAscii(stored) ? "" : " in UTF-8";
  RefuseEntry(label, shownName,
              "the name is " + std::to_string(stored.size()) + " bytes long" + where + ", more than the " +
                  std::to_string(ZIP_NAME_MAX) + " the extractor reads");
}

std::string StoredName(const std::string& label, const std::string& utf8Name) {
  CheckStoredName(label, utf8Name, utf8Name);
  return utf8Name;
}

namespace {

// Why Windows can give no file the name part, with the characters given
// besides the control characters; empty when it can.
std::string WindowsNameProblem(const std::string& part, const std::string& forbidden) {
  for (unsigned char c : part) {
    if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "0x%02X", c);
      return std::string("Windows file names cannot hold the control character ") + code;
    }
    if (forbidden.find(static_cast<char>(c)) != std::string::npos)
      return std::string("Windows file names cannot hold the character '") + static_cast<char>(c) + "'";
  }
  return "";
}

}  // namespace

void CheckWindowsName(const std::string& label, const std::string& entryName, const std::string& part) {
  std::string problem = WindowsNameProblem(part, "<>:\"|?*\\");
  if (!problem.empty()) RefuseEntry(label, entryName, problem);
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// As the extractor tells them, up to the extension and without the blanks
// before it: CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-9, LPT1-9, and COM
// and LPT with a superscript 1, 2 or 3 (in UTF-8), which Windows reserves
// too.
bool IsDeviceName(const std::string& part) {
  std::string base = part.substr(0, part.find('.'));
  base.erase(base.find_last_not_of(' ') + 1);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) {
    std::string digit = base.substr(3);
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
  }
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  return false;
}

void AddChange(std::string& changes, const std::string& why) {
  if (changes.find(why) != std::string::npos) return;
  changes += (changes.empty() ? "" : "; ") + why;
}

// Windows compares names without case: each letter taken as its capital, by
// the simple upper-case mapping of Unicode for the Latin, Greek, Cyrillic and
// Armenian letters and the full-width Latin ones. Other scripts have no case,
// or keep it here (two names that differ only in the case of such a letter
// are taken as two).
struct CaseRange {
  char32_t first, last;
  std::int32_t step;  // added to a small letter; PAIRS: capitals and small letters alternate
};
enum : std::int32_t { PAIRS = 0 };
const CaseRange CASE_RANGES[] = {
    {'a', 'z', -0x20},       {0xE0, 0xF6, -0x20},     {0xF8, 0xFE, -0x20},     {0xFF, 0xFF, 0x79},
    {0x100, 0x12F, PAIRS},   {0x132, 0x137, PAIRS},   {0x139, 0x148, PAIRS},   {0x14A, 0x177, PAIRS},
    {0x179, 0x17E, PAIRS},   {0x1CD, 0x1DC, PAIRS},   {0x1DE, 0x1EF, PAIRS},   {0x1F8, 0x21F, PAIRS},
    {0x222, 0x233, PAIRS},   {0x246, 0x24F, PAIRS},   {0x3AC, 0x3AC, -0x26},   {0x3AD, 0x3AF, -0x25},
    {0x3B1, 0x3C1, -0x20},   {0x3C2, 0x3C2, -0x1F},   {0x3C3, 0x3CB, -0x20},   {0x3CC, 0x3CC, -0x40},
    {0x3CD, 0x3CE, -0x3F},   {0x3D8, 0x3EF, PAIRS},   {0x430, 0x44F, -0x20},   {0x450, 0x45F, -0x50},
    {0x460, 0x481, PAIRS},   {0x48A, 0x4BF, PAIRS},   {0x4C1, 0x4CE, PAIRS},   {0x4CF, 0x4CF, -0x0F},
    {0x4D0, 0x52F, PAIRS},   {0x561, 0x586, -0x30},   {0x1E00, 0x1E95, PAIRS}, {0x1EA0, 0x1EFF, PAIRS},
    {0xFF41, 0xFF5A, -0x20},
};

char32_t CapitalOf(char32_t c) {
  for (const CaseRange& r : CASE_RANGES) {
    if (c < r.first || c > r.last) continue;
    if (r.step != PAIRS) return static_cast<char32_t>(static_cast<std::int32_t>(c) + r.step);
    // The capital comes first in each pair.
    return (c - r.first) % 2 == 1 ? c - 1 : c;
  }
  return c;
}

std::string InCapitals(const std::string& utf8) {
  std::string out;
  char32_t c;
  for (std::size_t at = 0; at < utf8.size();) {
    if (!NextUtf8(utf8, at, c)) {
      out += utf8[at++];
      continue;
    }
    out += Utf8Of(CapitalOf(c));
  }
  return out;
}

}  // namespace

WrittenName WrittenNameOf(const std::string& stored) {
  WrittenName w;
  if (stored.find('\0') != std::string::npos) {
    w.refusal = "the name holds a NUL byte, which the extractor takes for a damaged header";
    return w;
  }
  if (!stored.empty() && IsSeparator(stored[0])) {
    w.refusal = "an absolute name (it starts with a separator); the extractor writes only names within its folder";
    return w;
  }
  if (stored.size() >= 2 && stored[1] == ':') {
    w.refusal = "an absolute name (it starts with the drive \"" + stored.substr(0, 2) +
                "\"); the extractor writes only names within its folder";
    return w;
  }
  w.folder = !stored.empty() && IsSeparator(stored.back());
  std::vector<std::string> parts(1);
  for (char c : stored) {
    if (IsSeparator(c)) parts.emplace_back();
    else parts.back() += c;
  }
  // A folder's name ends in a separator: the empty part after it is no change.
  if (w.folder) parts.pop_back();
  for (std::string& part : parts) {
    std::size_t kept = part.find_last_not_of(". ");
    if (!part.empty() && kept == std::string::npos && std::count(part.begin(), part.end(), '.') >= 2) {
      w.refusal = "leads out of the target folder (the part \"" + part + "\"" +
                  (part == ".." ? "" : ", which Windows reads as \"..\"") + ")";
      return w;
    }
    if (part.empty()) {
      AddChange(w.changes, "empty parts of the path are dropped");
      continue;
    }
    if (kept + 1 != part.size()) {
      part.erase(kept == std::string::npos ? 0 : kept + 1);
      AddChange(w.changes, "Windows drops the dots and blanks that end a name");
      if (part.empty() && !w.folder && &part == &parts.back()) {
        // "a/." would be written as the folder a; the extractor refuses it.
        w.refusal = "a file whose own name is only dots and blanks, which the extractor takes for a damaged header";
        return w;
      }
      if (part.empty()) continue;
    }
    if (IsDeviceName(part)) {
      AddChange(w.changes, "\"" + part + "\" is a device's name on Windows");
      part = "_" + part;
    }
    if (part.find(':') != std::string::npos) {
      std::replace(part.begin(), part.end(), ':', '_');
      AddChange(w.changes, "Windows file names cannot hold ':'");
    }
    w.name += (w.name.empty() ? "" : "/") + part;
  }
  if (w.name.empty()) {
    w.refusal = "nothing is left of the name once the extractor drops its empty parts and the dots and blanks that "
                "end them";
    return w;
  }
  if (w.folder) w.name += "/";
  return w;
}

std::vector<std::string> CheckWrittenNames(const std::string& label, const std::vector<NamedEntry>& entries) {
  std::vector<std::string> warnings;
  // Each name written, and each folder it needs, in capitals: the entry that
  // gives it and whether that is a folder; a folder only implied by a name
  // in it is marked as such, as it may be given again.
  struct Taken {
    std::size_t entry;
    bool folder, implied;
  };
  std::map<std::string, Taken> taken;
  auto clash = [&](std::size_t a, std::size_t b, bool sameFile) {
    std::string first = PrintableName(entries[a].shown), second = PrintableName(entries[b].shown);
    if (!sameFile)
      throw BuildError(label + ": entry \"" + first + "\" is a file, but entry \"" + second +
                       "\" needs a folder of that name");
    if (entries[a].stored == entries[b].stored) RefuseEntry(label, first, "the archive holds it twice");
    throw BuildError(label + ": entries \"" + first + "\" and \"" + second +
                     "\" would be written as one on Windows, which takes the two names for the same");
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    WrittenName w = WrittenNameOf(entries[i].stored);
    if (!w.refusal.empty()) RefuseEntry(label, entries[i].shown, w.refusal);
    // No byte of a character beyond ASCII in UTF-8 is an ASCII one, so the
    // name's bytes tell its characters. ':' is written as '_' and '\\'
    // separates folders.
    const std::string& written = w.name;
    std::string problem = WindowsNameProblem(written, "<>\"|?*");
    if (!problem.empty()) RefuseEntry(label, entries[i].shown, problem);
    if (!w.changes.empty())
      warnings.push_back(label + ": entry \"" + PrintableName(entries[i].shown) + "\" is written as \"" +
                         PrintableName(written) + "\" (" +
                         w.changes + ")");
    std::string key = InCapitals(written);
    if (w.folder) key.pop_back();
    for (std::size_t cut = key.find('/'); cut != std::string::npos; cut = key.find('/', cut + 1)) {
      auto [at, added] = taken.insert({key.substr(0, cut), {i, true, true}});
      if (!added && !at->second.folder) clash(at->second.entry, i, false);
    }
    auto [at, added] = taken.insert({key, {i, w.folder, false}});
    if (added) continue;
    Taken& before = at->second;
    if (before.folder != w.folder) clash(w.folder ? i : before.entry, w.folder ? before.entry : i, false);
    if (!before.implied) clash(before.entry, i, true);
    before = {i, w.folder, false};
  }
  return warnings;
}
