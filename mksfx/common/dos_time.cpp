/*
 * Converts seconds since 1970 into the packed DOS date and time through the C library's local-time
 * fields, holding times outside 1980 to 2107 at those ends, and formats packed dates and times
 * back as text.
 */
#include "common/dos_time.h"

#include <cstdio>
#include <ctime>

namespace {

bool LocalTime(std::int64_t seconds, std::tm& fields) {
#ifdef _WIN32
  __time64_t t = seconds;
  return _localtime64_s(&fields, &t) == 0;
#else
  std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, &fields) != nullptr;
#endif
}

enum { DOS_FIRST_YEAR = 1980, DOS_LAST_YEAR = 2107 };

}  // namespace

DosTime ToDosTime(std::int64_t unixSeconds) {
  DosTime dos;
  std::tm f{};
  // Adding the low bit makes an odd second even before conversion, so 1001 becomes 1002 and
  // seconds / 2 loses nothing. A failed conversion or a year before 1980 gives 1980-01-01 at
  // midnight.
  if (!LocalTime(unixSeconds + (unixSeconds & 1), f) || f.tm_year + 1900 < DOS_FIRST_YEAR) {
    dos.date = 1 << 5 | 1;  // 1980-01-01 00:00:00
    return dos;
  }
  if (f.tm_year + 1900 > DOS_LAST_YEAR) {
    // The last DOS moment, 2107-12-31 23:59:58: the seconds field holds 29, which stands for 58.
    dos.date = static_cast<std::uint16_t>((DOS_LAST_YEAR - DOS_FIRST_YEAR) << 9 | 12 << 5 | 31);
    dos.time = static_cast<std::uint16_t>(23 << 11 | 59 << 5 | 29);
    return dos;
  }
  dos.time = static_cast<std::uint16_t>(f.tm_hour << 11 | f.tm_min << 5 | f.tm_sec / 2);
  dos.date = static_cast<std::uint16_t>((f.tm_year + 1900 - DOS_FIRST_YEAR) << 9 | (f.tm_mon + 1) << 5 | f.tm_mday);
  return dos;
}

std::string DosDateText(std::uint16_t date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", DOS_FIRST_YEAR + (date >> 9), date >> 5 & 0xF, date & 0x1F);
  return text;
}

std::string DosTimeText(std::uint16_t time) {
  char text[8];
  std::snprintf(text, sizeof text, "%02u:%02u", time >> 11, time >> 5 & 0x3F);
  return text;
}
