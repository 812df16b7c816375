// Text in a Windows code page: the extractor's prompt hands over the typed
// password as bytes of the target machine's ANSI code page, and names that
// an archive stores unmarked are in the code page of the machine that made
// it.
#pragma once
#include <string>

enum : unsigned { DEFAULT_CODE_PAGE = 1252 };
// The OEM code page that names from MS-DOS and Windows hosts are read in when
// nothing marks them as UTF-8, as unzip and 7-Zip read them.
enum : unsigned { DEFAULT_OEM_CODE_PAGE = 437 };

// True when text can be converted to codePage here: 437, 850, 1250, 1251 and
// 1252 from the program's own tables, others (932 among them) through the
// system's converter.
bool IsUsableCodePage(unsigned codePage);

bool IsAscii(const std::string& text);
bool IsUtf8(const std::string& text);

// UTF-8 text converted character by character, with no approximations: a
// character the code page lacks is refused. problem is empty on success,
// otherwise a clause such as "cannot be written in code page 1252, which has
// no character U+03A9 (Ω)", for the caller to put after "the password ".
struct CodePageText {
  std::string bytes;
  std::string problem;
};
CodePageText ToCodePage(const std::string& utf8, unsigned codePage);

// Bytes of codePage in UTF-8; false when a byte sequence there has no
// character.
bool CodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8);
// Bytes of codePage shown as UTF-8, for listings; a byte sequence without a
// character comes out as "?".
std::string FromCodePage(const std::string& bytes, unsigned codePage);

// text with each byte sequence that is not well-formed UTF-8 shown as "?".
std::string ValidUtf8(const std::string& text);

// Decodes one character at text[at]; false (and at unchanged) when the bytes
// there are not well-formed UTF-8.
bool NextUtf8(const std::string& text, std::size_t& at, char32_t& c);
std::string Utf8Of(char32_t c);
