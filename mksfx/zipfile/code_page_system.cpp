/*
 * Converts single characters and byte strings between Unicode and numbered code pages that the
 * program does not carry itself, handing the work to the system. On Windows every conversion
 * passes through UTF-16 with WideCharToMultiByte and MultiByteToWideChar. Elsewhere iconv
 * descriptors named "CP" plus the number are opened on first use, cached per code page and
 * direction for the whole run, and reused by every later call. A code page counts as known only
 * when the letter 'A' converts exactly.
 */
#include "zipfile/code_page_system.h"

#include "zipfile/code_page.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// UTF-16 of one character: one unit, or a surrogate pair.
int Utf16Of(char32_t c, wchar_t units[2]) {
  // Below U+10000 one unit is enough; above, U+1F600 gives 0xF600 after the subtraction, so 0xD800
  // + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
  if (c < 0x10000) {
    units[0] = static_cast<wchar_t>(c);
    return 1;
  }
  c -= 0x10000;
  units[0] = static_cast<wchar_t>(0xD800 + (c >> 10));
  units[1] = static_cast<wchar_t>(0xDC00 + (c & 0x3FF));
  return 2;
}

}  // namespace

bool SystemKnowsCodePage(unsigned codePage) {
  // Code pages that refuse WC_NO_BEST_FIT_CHARS (UTF-7, UTF-8, the ISO-2022
  // family) fail this probe and so are not offered.
  if (!IsValidCodePage(codePage)) return false;
  return !SystemCharToCodePage(U'A', codePage).empty();
}

std::string SystemCharToCodePage(char32_t c, unsigned codePage) {
  wchar_t units[2];
  int count = Utf16Of(c, units);
  // Eight bytes of room; a character needing more makes WideCharToMultiByte return 0, which is
  // read as no equivalent.
  char bytes[8];
  BOOL usedDefault = FALSE;
  int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, units, count, bytes, sizeof bytes, nullptr,
                                   &usedDefault);
  // usedDefault reports that the default character was substituted; with best fit also turned off,
  // any inexact mapping ends here as "".
  if (length <= 0 || usedDefault) return "";
  return std::string(bytes, static_cast<std::size_t>(length));
}

std::string Utf8OfWide(const std::wstring& wide) {
  // The first call, with no output buffer, only counts the bytes; the second fills a string of
  // exactly that size.
  int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], length, nullptr, nullptr);
  return utf8;
}

bool SystemCodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8) {
  // MB_ERR_INVALID_CHARS makes invalid bytes fail the count instead of turning into replacement
  // characters; on false, utf8 is left as it was.
  int units = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                  nullptr, 0);
  if (units <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), &wide[0], units);
  utf8 = Utf8OfWide(wide);
  return true;
}

#else
#include <iconv.h>

#include <cerrno>
#include <map>
#include <utility>

namespace {

// Converters by (code page, direction), opened once for the run and closed
// at its end.
struct OpenConverters {
  // Key: (code page, true for UTF-8 to the code page). A failed open is stored as (iconv_t)-1, so
  // it is never retried, and only real descriptors are closed when the static object is destroyed.
  std::map<std::pair<unsigned, bool>, iconv_t> byPage;
  ~OpenConverters() {
    for (auto& c : byPage)
      if (c.second != reinterpret_cast<iconv_t>(-1)) iconv_close(c.second);
  }
};

iconv_t Converter(unsigned codePage, bool toCodePage) {
  static OpenConverters converters;
  std::map<std::pair<unsigned, bool>, iconv_t>& open = converters.byPage;
  auto found = open.find({codePage, toCodePage});
  if (found != open.end()) return found->second;
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = toCodePage ? iconv_open(name.c_str(), "UTF-8") : iconv_open("UTF-8", name.c_str());
  open[{codePage, toCodePage}] = cd;
  return cd;
}

bool Convert(iconv_t cd, const std::string& in, std::string& out) {
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Resets the shift state of the shared descriptor so that an earlier conversion cannot affect
  // this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a non-const char**, hence the copy.
  std::string input = in;
  char* from = &input[0];
  std::size_t fromLeft = input.size();
  // Four output bytes per input byte plus 16: three bytes of input get 28. A result that needs
  // more makes iconv fail and the conversion returns false.
  out.assign(input.size() * 4 + 16, '\0');
  char* to = &out[0];
  std::size_t toLeft = out.size();
  if (iconv(cd, &from, &fromLeft, &to, &toLeft) == static_cast<std::size_t>(-1)) return false;
  // The flush call writes any sequence the target needs to close its shift state.
  if (iconv(cd, nullptr, nullptr, &to, &toLeft) == static_cast<std::size_t>(-1)) return false;
  out.resize(out.size() - toLeft);
  return true;
}

}  // namespace

bool SystemKnowsCodePage(unsigned codePage) {
  // Both directions must open, since SystemCharToCodePage uses both.
  return Converter(codePage, true) != reinterpret_cast<iconv_t>(-1) &&
         Converter(codePage, false) != reinterpret_cast<iconv_t>(-1);
}

std::string SystemCharToCodePage(char32_t c, unsigned codePage) {
  std::string utf8 = Utf8Of(c), bytes, back;
  // An empty result counts as no equivalent as well.
  if (!Convert(Converter(codePage, true), utf8, bytes) || bytes.empty()) return "";
  // iconv maps some characters one way only (U+00A5 to 0x5C in code page 932,
  // say); Windows, told not to approximate, refuses those, and so does this.
  if (!Convert(Converter(codePage, false), bytes, back) || back != utf8) return "";
  return bytes;
}

bool SystemCodePageToUtf8(const std::string& bytes, unsigned codePage, std::string& utf8) {
  // utf8 is overwritten even when false is returned.
  return Convert(Converter(codePage, false), bytes, utf8);
}

#endif
