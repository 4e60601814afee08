#include "dos/dos_time.h"

#include <algorithm>

namespace dos {

DosStamp dos_stamp_from_time(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) {
    // Only times far outside any calendar fail to convert.
    return t < 0 ? kEarliestDosStamp : kLatestDosStamp;
  }
  const int year = local.tm_year + 1900;
  if (year < 1980) return kEarliestDosStamp;
  if (year > 2107) return kLatestDosStamp;
  // A leap second shows as :58, the last step the field can hold.
  const int second = std::min(local.tm_sec, 59);
  DosStamp stamp;
  stamp.time = static_cast<uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | second / 2);
  stamp.date = static_cast<uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
  return stamp;
}

std::time_t time_from_dos_stamp(DosStamp stamp) {
  std::tm local{};
  local.tm_year = 80 + (stamp.date >> 9);
  local.tm_mon = std::clamp((stamp.date >> 5) & 0x0F, 1, 12) - 1;
  local.tm_mday = std::max(stamp.date & 0x1F, 1);
  local.tm_hour = std::min(stamp.time >> 11, 23);
  local.tm_min = std::min((stamp.time >> 5) & 0x3F, 59);
  local.tm_sec = std::min((stamp.time & 0x1F) * 2, 58);
  local.tm_isdst = -1;  // whatever daylight saving time that local day has
  // A day past the month's end (February 30) rolls over into the next month, as mktime does.
  return std::mktime(&local);
}

DosStamp dos_stamp_now() { return dos_stamp_from_time(std::time(nullptr)); }

}  // namespace dos
