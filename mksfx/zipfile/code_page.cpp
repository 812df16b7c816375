/*
 * Converts text between UTF-8 and Windows code pages. Pages listed in SINGLE_BYTE_CODE_PAGES are
 * handled here through their high-half tables, where byte 0x80+i stands for high[i] and an entry
 * of 0 means no character; other pages go to the system converter. Text that is all ASCII passes
 * through unchanged in both directions without any table, so it converts even for a page that is
 * not usable. NextUtf8 is the strict decoder that the other functions rely on.
 */
#include "zipfile/code_page.h"

#include <cstdio>

#include "zipfile/code_page_system.h"
#include "zipfile/code_page_tables.h"

namespace {

const SingleByteCodePage* OwnTable(unsigned codePage) {
  for (const SingleByteCodePage& page : SINGLE_BYTE_CODE_PAGES)
    if (page.number == codePage) return &page;
  return nullptr;
}

// Looks up the character by searching the table backwards; an empty result means the page has no
// byte for it. A zero entry never matches, because c is at least 0x80 here.
std::string CharToCodePage(char32_t c, unsigned codePage) {
  if (c < 0x80) return std::string(1, static_cast<char>(c));
  const SingleByteCodePage* table = OwnTable(codePage);
  if (!table) return SystemCharToCodePage(c, codePage);
  for (int i = 0; i < SINGLE_BYTE_HIGH_HALF; ++i)
    if (table->high[i] == c) return std::string(1, static_cast<char>(0x80 + i));
  return "";
}

// %04X pads to four digits at least, so U+1F600 keeps all five.
std::string CharLabel(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return std::string(code) + " (" + Utf8Of(c) + ")";
}

// Bytes of the table's code page in UTF-8; a byte without a character comes
// out as "?" when substitute is set, else the conversion fails.
bool TableToUtf8(const std::string& bytes, const SingleByteCodePage& table, bool substitute, std::string& utf8) {
  utf8.clear();
  for (unsigned char b : bytes) {
    char32_t c = b < 0x80 ? b : table.high[b - 0x80];
    if (!c && !substitute) return false;
    utf8 += c ? Utf8Of(c) : "?";
  }
  return true;
}

}  // namespace

bool IsUsableCodePage(unsigned codePage) { return OwnTable(codePage) || SystemKnowsCodePage(codePage); }

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

bool IsUtf8(const std::string& text) {
  char32_t c;
  for (std::size_t at = 0; at < text.size();)
    if (!NextUtf8(text, at, c)) return false;
  return true;
}

std::string ValidUtf8(const std::string& text) {
  std::string valid;
  char32_t c;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t from = at;
    if (NextUtf8(text, at, c)) valid.append(text, from, at - from);
    else valid += '?', ++at;
  }
  return valid;
}

// Callers must keep at below text.size(), since the lead byte is read without a check. Leads C0,
// C1, F5 to FF and bare continuation bytes are refused. LEAST rejects overlong forms such as E0 80
// 80. Example: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
bool NextUtf8(const std::string& text, std::size_t& at, char32_t& c) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5                 ? 4
                                                                     : 0;
  if (length == 0 || at + length > text.size()) return false;
  char32_t value = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    value = value << 6 | (byte(at + i) & 0x3F);
  }
  static const char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < LEAST[length] || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
  c = value;
  at += length;
  return true;
}

// Does no checking; c must be a code point below 0x110000 that is not a surrogate.
std::string Utf8Of(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Stops at the first problem, and bytes then holds only the part converted before it, so callers
// must check problem.
CodePageText ToCodePage(const std::string& utf8, unsigned codePage) {
  CodePageText result;
  if (IsAscii(utf8)) {
    result.bytes = utf8;
    return result;
  }
  std::string where = "code page " + std::to_string(codePage);
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c;
    if (!NextUtf8(utf8, at, c)) {
      result.problem = "is not valid UTF-8";
      return result;
    }
    std::string bytes = CharToCodePage(c, codePage);
    if (bytes.empty()) {
      result.problem = "cannot be written in " + where + ", which has no character " + CharLabel(c);
      return result;
    }
    result.bytes += bytes;
  }
  return result;
}

bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8) {
  if (IsAscii(bytes)) {
    utf8 = bytes;
    return true;
  }
  const SingleByteCodePage* table = OwnTable(codePage);
  return table ? TableToUtf8(bytes, *table, false, utf8) : SystemCodePageToUtf8(bytes, codePage, utf8);
}

std::string FromCodePage(const std::string& bytes, unsigned codePage) {
  if (IsAscii(bytes)) return bytes;
  std::string utf8;
  const SingleByteCodePage* table = OwnTable(codePage);
  if (table) TableToUtf8(bytes, *table, true, utf8);
  else if (!SystemCodePageToUtf8(bytes, codePage, utf8)) utf8.assign(bytes.size(), '?');
  return utf8;
}
