#include "trasko/copy/file_stamp.h"

#include <gtest/gtest.h>

namespace trasko {
namespace {

dos::FindData find_with(uint16_t date, uint16_t time, uint32_t size = 0, uint8_t attribute = 0) {
  dos::FindData find;
  find.date = date;
  find.time = time;
  find.size = size;
  find.attribute = attribute;
  return find;
}

uint16_t dos_date(int year, int month, int day) {
  return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}
uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}

TEST(FileStampTest, UnpacksDateTimeSizeAndAttribute) {
  const FileStamp stamp =
      file_stamp(find_with(dos_date(1994, 7, 31), dos_time(23, 59, 58), 0x12345678, 0x27));
  EXPECT_EQ(stamp.year, 94);
  EXPECT_EQ(stamp.month, 7);
  EXPECT_EQ(stamp.day, 31);
  EXPECT_EQ(stamp.hour, 23);
  EXPECT_EQ(stamp.minute, 59);
  EXPECT_EQ(stamp.second, 58);
  EXPECT_EQ(stamp.size, 0x12345678u);
  EXPECT_EQ(stamp.attribute, 0x27);
}

TEST(FileStampTest, TakesTheWordsUnsigned) {
  // 2107-12-31 23:59:58: the top bits of both words set.
  const FileStamp stamp = file_stamp(find_with(0xFF9F, 0xBF7D, 0xFFFFFFFF, 0xFF));
  EXPECT_EQ(stamp.year, 207);
  EXPECT_EQ(stamp.month, 12);
  EXPECT_EQ(stamp.day, 31);
  EXPECT_EQ(stamp.hour, 23);
  EXPECT_EQ(stamp.minute, 59);
  EXPECT_EQ(stamp.second, 58);
  EXPECT_EQ(stamp.size, 0xFFFFFFFFu);
  EXPECT_EQ(stamp.attribute, 0xFF);
}

struct CompareCase {
  const char* what;
  FileStamp source;
  FileStamp dest;
  int expected;
};

FileStamp at(int16_t year, int16_t month, int16_t day, int16_t hour, int16_t minute,
             int16_t second) {
  FileStamp stamp;
  stamp.year = year;
  stamp.month = month;
  stamp.day = day;
  stamp.hour = hour;
  stamp.minute = minute;
  stamp.second = second;
  return stamp;
}

class CompareStampsTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareStampsTest, FirstDifferingFieldDecides) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(compare_stamps(c.source, c.dest), c.expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, CompareStampsTest,
    testing::Values(
        CompareCase{"equal", at(94, 7, 1, 12, 0, 0), at(94, 7, 1, 12, 0, 0), 0},
        CompareCase{"later year wins over earlier month", at(95, 1, 1, 0, 0, 0),
                    at(94, 12, 31, 23, 59, 58), 1},
        CompareCase{"earlier month", at(94, 6, 30, 23, 0, 0), at(94, 7, 1, 0, 0, 0), -1},
        CompareCase{"later day", at(94, 7, 2, 0, 0, 0), at(94, 7, 1, 23, 0, 0), 1},
        CompareCase{"earlier hour", at(94, 7, 1, 11, 59, 58), at(94, 7, 1, 12, 0, 0), -1},
        CompareCase{"later minute", at(94, 7, 1, 12, 1, 0), at(94, 7, 1, 12, 0, 58), 1},
        CompareCase{"two seconds earlier", at(94, 7, 1, 12, 0, 0), at(94, 7, 1, 12, 0, 2), -1}));

TEST(CompareStampsTest, SizeAndAttributeTakeNoPart) {
  FileStamp source = at(94, 7, 1, 12, 0, 0);
  FileStamp dest = source;
  source.size = 10;
  dest.size = 20;
  source.attribute = 0x21;
  EXPECT_EQ(compare_stamps(source, dest), 0);
}

}  // namespace
}  // namespace trasko
