// Code pages that the program does not hold itself, through the system: iconv
// on Linux, WideCharToMultiByte and MultiByteToWideChar on Windows.
#pragma once
#include <string>

bool SystemKnowsCodePage(unsigned codePage);
// The bytes of c in codePage, or "" when the code page holds no exact
// equivalent (a best-fit replacement counts as none).
std::string SystemCharToCodePage(char32_t c, unsigned codePage);
// UTF-8 of bytes in codePage; false when they do not convert.
bool SystemCodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8);

#ifdef _WIN32
// UTF-8 of UTF-16 text from the system (a console line, a command line).
std::string Utf8OfWide(const std::wstring& wide);
#endif
