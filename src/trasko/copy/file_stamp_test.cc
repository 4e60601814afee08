/*
 * Checks that packed dates and times unpack into the right fields and that two stamps are ranked
 * by the first field in which they differ. The comparison cases run as one parameterized test,
 * while a separate test shows that size and attribute do not matter.
 */
#include "trasko/copy/file_stamp.h"

#include <gtest/gtest.h>

#include "testing/dos/dos_date_time.h"
#include "testing/test_names.h"

namespace trasko {
namespace {

// Sets just the four fields that file_stamp reads.
dos::FindData find_with(uint16_t date, uint16_t time, uint32_t size = 0, uint8_t attribute = 0) {
  dos::FindData find;
  find.date = date;
  find.time = time;
  find.size = size;
  find.attribute = attribute;
  return find;
}

using testkit::dos_date;
using testkit::dos_time;

TEST(FileStampTest, UnpacksDateTimeSizeAndAttribute) {
  struct Case {
    const char* what;
    dos::FindData find;
    FileStamp expected;
  };
  // The second case catches a signed reading of the date word: 0xFF9F shifted right by 9 would
  // then be -1 and the year 79 instead of 207.
  const Case cases[] = {
      {"every field", find_with(dos_date(1994, 7, 31), dos_time(23, 59, 58), 0x12345678, 0x27),
       FileStamp{94, 7, 31, 23, 59, 58, 0x12345678u, 0x27}},
      // 2107-12-31 23:59:58: the top bits of both words set, taken unsigned.
      {"top bits set", find_with(0xFF9F, 0xBF7D, 0xFFFFFFFF, 0xFF),
       FileStamp{207, 12, 31, 23, 59, 58, 0xFFFFFFFFu, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileStamp stamp = file_stamp(c.find);
    EXPECT_EQ(stamp.year, c.expected.year);
    EXPECT_EQ(stamp.month, c.expected.month);
    EXPECT_EQ(stamp.day, c.expected.day);
    EXPECT_EQ(stamp.hour, c.expected.hour);
    EXPECT_EQ(stamp.minute, c.expected.minute);
    EXPECT_EQ(stamp.second, c.expected.second);
    EXPECT_EQ(stamp.size, c.expected.size);
    EXPECT_EQ(stamp.attribute, c.expected.attribute);
  }
}

struct CompareCase {
  const char* what;
  FileStamp source;
  FileStamp dest;
  int expected;
};

class CompareStampsTest : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareStampsTest, FirstDifferingFieldDecides) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(compare_stamps(c.source, c.dest), c.expected) << c.what;
}

// In each unequal case but the last, later fields point the other way: 95-1-1 must beat 94-12-31
// although its month and day are smaller. A comparison that let a later field overrule an earlier
// one would fail here.
INSTANTIATE_TEST_SUITE_P(
    Fields, CompareStampsTest,
    testing::Values(
        CompareCase{"equal", FileStamp{94, 7, 1, 12, 0, 0}, FileStamp{94, 7, 1, 12, 0, 0}, 0},
        CompareCase{"later year wins over earlier month", FileStamp{95, 1, 1, 0, 0, 0},
                    FileStamp{94, 12, 31, 23, 59, 58}, 1},
        CompareCase{"earlier month", FileStamp{94, 6, 30, 23, 0, 0}, FileStamp{94, 7, 1, 0, 0, 0},
                    -1},
        CompareCase{"later day", FileStamp{94, 7, 2, 0, 0, 0}, FileStamp{94, 7, 1, 23, 0, 0}, 1},
        CompareCase{"earlier hour", FileStamp{94, 7, 1, 11, 59, 58}, FileStamp{94, 7, 1, 12, 0, 0},
                    -1},
        CompareCase{"later minute", FileStamp{94, 7, 1, 12, 1, 0}, FileStamp{94, 7, 1, 12, 0, 58},
                    1},
        CompareCase{"two seconds earlier", FileStamp{94, 7, 1, 12, 0, 0},
                    FileStamp{94, 7, 1, 12, 0, 2}, -1}),
    testkit::named_by(&CompareCase::what));

// Both stamps start as copies, so a nonzero result could come only from the size or the attribute.
TEST(CompareStampsTest, SizeAndAttributeTakeNoPart) {
  FileStamp source{94, 7, 1, 12, 0, 0};
  FileStamp dest = source;
  source.size = 10;
  dest.size = 20;
  source.attribute = 0x21;
  EXPECT_EQ(compare_stamps(source, dest), 0);
}

}  // namespace
}  // namespace trasko
