#pragma once

#include <cstdint>

namespace testkit {

// The DOS date word of a day: the year from 1980 in the top seven bits, then month and day.
constexpr uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// The DOS time word of a time of day: hour, minute, and the second in 2-second steps (an odd
// second is rounded down).
constexpr uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

}  // namespace testkit
