/*
 * Turns the packed date and time words of a find result into separate numbers and ranks two such
 * stamps, which is how the copy pass tells a newer source from an older one.
 */
#include "trasko/copy/file_stamp.h"

#include <array>

namespace trasko {

FileStamp file_stamp(const dos::FindData& find) {
  FileStamp stamp;
  const uint16_t date = find.date;
  const uint16_t time = find.time;
  // Years count from 1900: the seven stored bits start at 1980, so a stored 14 becomes 94.
  stamp.year = static_cast<int16_t>((date >> 9) + 80);
  stamp.month = static_cast<int16_t>((date >> 5) & 0x0F);
  stamp.day = static_cast<int16_t>(date & 0x1F);
  stamp.hour = static_cast<int16_t>(time >> 11);
  stamp.minute = static_cast<int16_t>((time >> 5) & 0x3F);
  // Seconds are stored halved: 29 becomes 58.
  stamp.second = static_cast<int16_t>((time & 0x1F) * 2);
  stamp.size = find.size;
  stamp.attribute = find.attribute;
  return stamp;
}

int compare_stamps(const FileStamp& source, const FileStamp& dest) {
  const std::array<int16_t, 6> mine = {source.year, source.month,  source.day,
                                       source.hour, source.minute, source.second};
  const std::array<int16_t, 6> theirs = {dest.year, dest.month,  dest.day,
                                         dest.hour, dest.minute, dest.second};
  for (size_t i = 0; i < mine.size(); ++i) {
    if (mine[i] != theirs[i]) return mine[i] > theirs[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace trasko
