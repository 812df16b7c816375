/*
 * Builds and reads a VS_VERSIONINFO resource. ParseVersionSettings checks KEY=VALUE settings into
 * a VersionInfo. VersionResource writes it as a tree of Nodes: a root holding the fixed part, a
 * StringFileInfo with one string table, and a VarFileInfo with the translation. ReadVersionStrings
 * walks any such resource with Read and Children to recover the first table's strings. Text in the
 * resource is UTF-16 little-endian, and Utf16 and Utf8 convert to and from it.
 */
#include "layout/version_info.h"

#include <algorithm>

#include "zipfile/code_page.h"

// ParseVersionSettings emits strings by index into this table, so this order is also the order
// they are written in.
const char* const VERSION_KEYS[VERSION_KEY_COUNT] = {
    "FileVersion",     "ProductVersion", "ProductName",      "CompanyName",
    "FileDescription", "LegalCopyright", "OriginalFilename",
};

namespace {

enum : std::uint32_t {
  NODE_HEADER_SIZE = 6,  // length, value length, type
  FIXED_INFO_SIZE = 52,
  FIXED_SIGNATURE = 0xFEEF04BD,
  FIXED_STRUCTURE_VERSION = 0x00010000,
  FILE_FLAGS_MASK = 0x3F,
  FILE_OS_NT_WINDOWS32 = 0x00040004,
  FILE_TYPE_APP = 1,
  TRANSLATION_US_ENGLISH_UNICODE = 0x04B00409,  // language 0x0409, code page 1200
  // A node's length is a 16-bit field, so no node, the root included, can be longer than this.
  NODE_MOST = 0xFFFF,
};
const char16_t ROOT_KEY[] = u"VS_VERSION_INFO";
const char16_t STRING_FILE_INFO_KEY[] = u"StringFileInfo";
const char16_t STRING_TABLE_KEY[] = u"040904B0";  // the translation above, as text
const char16_t VAR_FILE_INFO_KEY[] = u"VarFileInfo";
const char16_t TRANSLATION_KEY[] = u"Translation";

[[noreturn]] void Refuse(const std::string& why) { throw BuildError("--version-info: " + why); }

// Characters above U+FFFF become surrogate pairs: U+1F600 gives 0xF600, then 0xD800+0x3D = 0xD83D
// and 0xDC00+0x200 = 0xDE00.
std::u16string Utf16(const std::string& utf8, const std::string& key) {
  std::u16string out;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c;
    if (!NextUtf8(utf8, at, c)) Refuse("the value of " + key + " is not UTF-8 text");
    // The resource ends each string at its first NUL.
    if (c == 0) Refuse("the value of " + key + " holds a NUL character");
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

// A surrogate without its partner, which a damaged file can hold, becomes U+FFFD.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    bool pair = c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
    if (pair) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
    out += Utf8Of(c);
  }
  return out;
}

// "a.b.c.d", each 0 to 65535.
bool ParseVersion(const std::string& text, std::uint16_t (&parts)[4]) {
  // The first three parts end at the next '.', the fourth at the end of the text. So "1.2.3" fails
  // because no third dot is found, and "1.2.3.4.5" fails because "4.5" is not all digits. The
  // five-digit limit keeps stoul from overflowing; 65536 to 99999 are caught by the check below.
  std::size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t end = i < 3 ? text.find('.', at) : text.size();
    if (end == std::string::npos) return false;
    std::string part = text.substr(at, end - at);
    if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(part);
    if (value > 0xFFFF) return false;
    parts[i] = static_cast<std::uint16_t>(value);
    at = end + 1;
  }
  return true;
}

// Writes UTF-16 little-endian followed by one NUL unit.
void PutText(Bytes& out, const std::u16string& text) {
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
}

// One node of the tree: its header, key, value and children, each of the
// last three on a 4-byte boundary of the resource.
Bytes Node(const std::u16string& key, const Bytes& value, std::uint16_t valueLength, bool text,
           const std::vector<Bytes>& children = {}) {
  // The length at offset 0 is filled in last, once the whole node is known. valueLength counts
  // characters for text nodes and bytes for binary ones, as Read expects.
  Bytes node(NODE_HEADER_SIZE, 0);
  PutU16(node, 2, valueLength);
  PutU16(node, 4, text ? 1 : 0);
  PutText(node, key);
  PadWithZeros(node, 4);
  Append(node, value);
  for (const Bytes& child : children) {
    PadWithZeros(node, 4);
    Append(node, child);
  }
  if (node.size() > NODE_MOST) throw BuildError("the version information does not fit its resource");
  PutU16(node, 0, static_cast<std::uint16_t>(node.size()));
  return node;
}

Bytes FixedInfo(const VersionInfo& info) {
  Bytes fixed(FIXED_INFO_SIZE, 0);
  auto putVersion = [&](std::size_t at, const std::uint16_t (&v)[4]) {
    PutU32(fixed, at, static_cast<std::uint32_t>(v[0]) << 16 | v[1]);
    PutU32(fixed, at + 4, static_cast<std::uint32_t>(v[2]) << 16 | v[3]);
  };
  PutU32(fixed, 0, FIXED_SIGNATURE);
  PutU32(fixed, 4, FIXED_STRUCTURE_VERSION);
  putVersion(8, info.fileVersion);
  putVersion(16, info.productVersion);
  PutU32(fixed, 24, FILE_FLAGS_MASK);
  PutU32(fixed, 32, FILE_OS_NT_WINDOWS32);
  PutU32(fixed, 36, FILE_TYPE_APP);
  return fixed;
}

// A node as read: where its parts lie in the resource.
struct ReadNode {
  std::u16string key;
  std::size_t valueAt, childrenAt, end;
};

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t AlignTo4(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

[[noreturn]] void Damaged(const std::string& label) {
  throw BuildError(label + ": the version information is damaged");
}

// Every part stays within limit: the length must cover the header and fit in limit, and the key
// must end in a NUL before the node ends. valueAt and childrenAt are clamped to end, so a value
// length that is too large only leaves the node without children.
ReadNode Read(const Bytes& b, std::size_t at, std::size_t limit, const std::string& label) {
  if (at + NODE_HEADER_SIZE > limit) Damaged(label);
  ReadNode n;
  n.end = at + GetU16(b, at);
  if (n.end < at + NODE_HEADER_SIZE || n.end > limit) Damaged(label);
  std::uint16_t valueLength = GetU16(b, at + 2);
  bool text = GetU16(b, at + 4) == 1;
  std::size_t p = at + NODE_HEADER_SIZE;
  for (;; p += 2) {
    if (p + 2 > n.end) Damaged(label);
    char16_t c = static_cast<char16_t>(GetU16(b, p));
    if (c == 0) break;
    n.key += c;
  }
  n.valueAt = std::min(AlignTo4(p + 2), n.end);
  n.childrenAt = std::min(AlignTo4(n.valueAt + (text ? 2u : 1u) * valueLength), n.end);
  return n;
}

std::vector<ReadNode> Children(const Bytes& b, const ReadNode& parent, const std::string& label) {
  std::vector<ReadNode> children;
  // Each child starts at the 4-aligned end of the one before. Read guarantees end ≥ at + 6, so the
  // loop always moves forward, and it stops once too few bytes remain for a header.
  for (std::size_t at = parent.childrenAt; at + NODE_HEADER_SIZE <= parent.end; at = AlignTo4(children.back().end))
    children.push_back(Read(b, at, parent.end, label));
  return children;
}

// Reads up to the first NUL or the node's end and ignores the stored value length.
std::u16string TextValue(const Bytes& b, const ReadNode& n) {
  std::u16string text;
  for (std::size_t p = n.valueAt; p + 2 <= n.end && GetU16(b, p) != 0; p += 2)
    text += static_cast<char16_t>(GetU16(b, p));
  return text;
}

}  // namespace

// Only the first '=' splits a setting, so a value may itself contain '='. Lengths are counted in
// UTF-16 units, so a character above U+FFFF counts as 2 toward VERSION_VALUE_MOST. The output
// follows the order of VERSION_KEYS, not the order the settings were given in.
VersionInfo ParseVersionSettings(const std::vector<std::string>& settings) {
  std::vector<std::string> values(VERSION_KEY_COUNT);
  std::vector<bool> given(VERSION_KEY_COUNT, false);
  VersionInfo info;
  for (const std::string& setting : settings) {
    std::size_t equals = setting.find('=');
    if (equals == std::string::npos) Refuse("\"" + setting + "\" is not KEY=VALUE");
    std::string key = setting.substr(0, equals), value = setting.substr(equals + 1);
    const char* const* found = std::find(std::begin(VERSION_KEYS), std::end(VERSION_KEYS), key);
    if (found == std::end(VERSION_KEYS)) {
      std::string keys;
      for (const char* k : VERSION_KEYS) keys += (keys.empty() ? "" : ", ") + std::string(k);
      Refuse("unknown key \"" + key + "\" (the keys are " + keys + ")");
    }
    std::size_t index = static_cast<std::size_t>(found - std::begin(VERSION_KEYS));
    if (given[index]) Refuse(key + " is given twice");
    given[index] = true;
    std::size_t length = Utf16(value, key).size();
    if (length > VERSION_VALUE_MOST)
      Refuse(key + " is " + std::to_string(length) + " characters long; at most " +
             std::to_string(VERSION_VALUE_MOST) + " fit");
    if (key == "FileVersion" || key == "ProductVersion") {
      if (!ParseVersion(value, key == "FileVersion" ? info.fileVersion : info.productVersion))
        Refuse(key + " \"" + value + "\" is not four numbers a.b.c.d, each 0 to 65535");
    }
    values[index] = value;
  }
  for (std::size_t i = 0; i < VERSION_KEY_COUNT; ++i)
    if (given[i]) info.strings.emplace_back(VERSION_KEYS[i], values[i]);
  return info;
}

Bytes VersionResource(const VersionInfo& info) {
  std::vector<Bytes> strings;
  for (const auto& [key, value] : info.strings) {
    std::u16string text = Utf16(value, key);
    Bytes bytes;
    PutText(bytes, text);
    // The value length counts UTF-16 units including the closing NUL: "1.0" gives 4.
    strings.push_back(Node(Utf16(key, key), bytes, static_cast<std::uint16_t>(text.size() + 1), true));
  }
  Bytes translation(4, 0);
  PutU32(translation, 0, TRANSLATION_US_ENGLISH_UNICODE);
  std::vector<Bytes> children = {
      Node(STRING_FILE_INFO_KEY, {}, 0, true, {Node(STRING_TABLE_KEY, {}, 0, true, strings)}),
      Node(VAR_FILE_INFO_KEY, {}, 0, true, {Node(TRANSLATION_KEY, translation, 4, false)}),
  };
  return Node(ROOT_KEY, FixedInfo(info), FIXED_INFO_SIZE, false, children);
}

// Only the first StringFileInfo child and that child's first table are read. Every child of the
// root is still parsed, so damage anywhere among them is refused.
VersionStrings ReadVersionStrings(const Bytes& resource, const std::string& label) {
  ReadNode root = Read(resource, 0, resource.size(), label);
  if (root.key != ROOT_KEY) Damaged(label);
  VersionStrings strings;
  for (const ReadNode& info : Children(resource, root, label)) {
    if (info.key != STRING_FILE_INFO_KEY) continue;
    std::vector<ReadNode> tables = Children(resource, info, label);
    if (tables.empty()) break;
    for (const ReadNode& s : Children(resource, tables.front(), label))
      strings.emplace_back(Utf8(s.key), Utf8(TextValue(resource, s)));
    break;
  }
  return strings;
}
