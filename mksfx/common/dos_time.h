// Modification times in the DOS form that ZIP headers carry: local time, to
// two seconds, from 1980 to 2107.
#pragma once
#include <cstdint>
#include <string>

struct DosTime {
  std::uint16_t time = 0;  // hours << 11 | minutes << 5 | seconds / 2
  std::uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};

// A time in seconds since 1970 (UTC) as local DOS time. An odd second is
// rounded up, so that an extracted file never looks older than its source;
// times outside the DOS range are held at its ends.
DosTime ToDosTime(std::int64_t unixSeconds);

// "2021-03-04" and "05:06", as unzip -l shows them.
std::string DosDateText(std::uint16_t date);
std::string DosTimeText(std::uint16_t time);
