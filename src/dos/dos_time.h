#pragma once

#include <cstdint>
#include <ctime>

namespace dos {

// A DOS date and time pair as FAT keeps it: time = hour << 11 | minute << 5 | second / 2,
// date = (year - 1980) << 9 | month << 5 | day.
struct DosStamp {
  uint16_t time = 0;
  uint16_t date = 0;

  friend bool operator==(const DosStamp&, const DosStamp&) = default;
};

// The earliest and the latest instant a DOS stamp can hold.
inline constexpr DosStamp kEarliestDosStamp{0x0000, 0x0021};  // 1980-01-01 00:00:00
inline constexpr DosStamp kLatestDosStamp{0xBF7D, 0xFF9F};    // 2107-12-31 23:59:58

// The stamp of host time t in local time, in 2-second steps rounded down. A time before 1980 gives
// kEarliestDosStamp, one after 2107 gives kLatestDosStamp.
DosStamp dos_stamp_from_time(std::time_t t);

// The host time of exactly that local instant. Fields out of range (month 0, day 0, second 60 and
// more) are brought to the nearest valid value first, so every stamp gives a time.
std::time_t time_from_dos_stamp(DosStamp stamp);

// The stamp of the present moment.
DosStamp dos_stamp_now();

}  // namespace dos
