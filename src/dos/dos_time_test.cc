/*
 * Checks the conversion between host time and DOS stamps in both directions, under time zones that
 * the tests set themselves. The fixture changes the TZ variable, which the whole process shares,
 * so it starts each test in UTC and restores the earlier setting at the end. Expected stamps are
 * built from calendar fields and compared with fixed counts of seconds since 1970.
 */
#include "dos/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "testing/dos/dos_date_time.h"

namespace dos {
namespace {

// Runs each test in a named time zone and puts the old one back afterwards.
class DosTimeTest : public ::testing::Test {
 protected:
  void use_zone(const char* zone) {
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ value; localtime_r need not look at the variable by
    // itself.
    tzset();
  }
  void SetUp() override {
    const char* old = std::getenv("TZ");
    // Kept apart from the text, so that an unset TZ is later removed again and not set to an empty
    // value.
    had_zone_ = old != nullptr;
    // Copied before use_zone runs, since setenv may invalidate the pointer that getenv returned.
    if (had_zone_) old_zone_ = old;
    use_zone("UTC0");
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", old_zone_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_zone_ = false;
  std::string old_zone_;
};

// Takes the fields from year down to second, while DosStamp stores the time word first.
constexpr DosStamp make_stamp(int year, int month, int day, int hour, int minute, int second) {
  return DosStamp{testkit::dos_time(hour, minute, second), testkit::dos_date(year, month, day)};
}

struct StampCase {
  const char* what;
  // Seconds since 1970. Some cases exceed 32 bits, so time_t must be wider than that.
  std::time_t utc;
  DosStamp stamp;
};

TEST_F(DosTimeTest, HostTimeToStampInUtc) {
  const StampCase cases[] = {
      {"first instant", 315532800, make_stamp(1980, 1, 1, 0, 0, 0)},
      {"odd second rounds down", 315532801, make_stamp(1980, 1, 1, 0, 0, 0)},
      {"ordinary day", 1000000000, make_stamp(2001, 9, 9, 1, 46, 40)},
      {"ordinary day, odd second", 1000000001, make_stamp(2001, 9, 9, 1, 46, 40)},
      {"leap day", 951782399, make_stamp(2000, 2, 28, 23, 59, 58)},
      {"last second of 2107", 4354819199, make_stamp(2107, 12, 31, 23, 59, 58)},
      {"before 1980", 315532799, kEarliestDosStamp},
      {"epoch", 0, kEarliestDosStamp},
      {"far before", -4000000000, kEarliestDosStamp},
      {"first instant of 2108", 4354819200, kLatestDosStamp},
      {"far after", 253402300799, kLatestDosStamp},
  };
  for (const StampCase& c : cases) {
    EXPECT_EQ(dos_stamp_from_time(c.utc), c.stamp) << c.what;
  }
}

TEST_F(DosTimeTest, ClampsAreTheEndsOfTheRange) {
  // Ties the header's hexadecimal constants to calendar fields: 0x0021 is year 0, month 1 << 5,
  // day 1.
  EXPECT_EQ(kEarliestDosStamp, make_stamp(1980, 1, 1, 0, 0, 0));
  EXPECT_EQ(kLatestDosStamp, make_stamp(2107, 12, 31, 23, 59, 58));
}

TEST_F(DosTimeTest, StampToHostTimeIsThatInstant) {
  EXPECT_EQ(time_from_dos_stamp(make_stamp(2001, 9, 9, 1, 46, 40)), 1000000000);
  EXPECT_EQ(time_from_dos_stamp(kEarliestDosStamp), 315532800);
  // One second less than the last second of 2107, because the seconds field ends at 58.
  EXPECT_EQ(time_from_dos_stamp(kLatestDosStamp), 4354819198);
}

TEST_F(DosTimeTest, LocalTimeIsUsed) {
  // The sign in a TZ text is reversed: -1 means one hour ahead of UTC. Summer time runs from the
  // last Sunday of March to the last Sunday of October.
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // 2001-09-09 01:46:40 UTC is 03:46:40 summer time in Central Europe.
  EXPECT_EQ(dos_stamp_from_time(1000000000), make_stamp(2001, 9, 9, 3, 46, 40));
  // Depends on tm_isdst being -1; read as winter time, the same fields would give 1000003600.
  EXPECT_EQ(time_from_dos_stamp(make_stamp(2001, 9, 9, 3, 46, 40)), 1000000000);
  // Winter: one hour ahead.
  EXPECT_EQ(dos_stamp_from_time(315532800), make_stamp(1980, 1, 1, 1, 0, 0));
  // Midnight of 1980 local is still before 1980 in UTC, and exactly representable.
  EXPECT_EQ(time_from_dos_stamp(kEarliestDosStamp), 315532800 - 3600);
  // One second before local midnight is still 1979, so the stamp is clamped.
  EXPECT_EQ(dos_stamp_from_time(315532800 - 3601), kEarliestDosStamp);
}

TEST_F(DosTimeTest, EveryEvenStampRoundTrips) {
  use_zone("CET-1CEST,M3.5.0,M10.5.0/3");
  const DosStamp stamps[] = {
      make_stamp(1980, 1, 1, 0, 0, 0),      make_stamp(1999, 12, 31, 23, 59, 58),
      make_stamp(2000, 2, 29, 12, 0, 2),    make_stamp(2024, 7, 15, 18, 30, 44),
      make_stamp(2107, 12, 31, 23, 59, 58), make_stamp(2038, 1, 19, 3, 14, 6),
  };
  // The samples have even seconds and avoid the hour repeated in October, where one stamp fits two
  // instants.
  for (const DosStamp& stamp : stamps) {
    EXPECT_EQ(dos_stamp_from_time(time_from_dos_stamp(stamp)), stamp)
        << std::hex << stamp.date << " " << stamp.time;
  }
}

TEST_F(DosTimeTest, FieldsOutOfRangeStillGiveATime) {
  // Month 0, day 0 and 31 two-second steps are taken as the nearest valid value.
  const DosStamp odd{static_cast<uint16_t>(31 << 11 | 63 << 5 | 31),
                     static_cast<uint16_t>(5 << 9 | 0 << 5 | 0)};
  // Hour 31 and minute 63 are also cut, to 23 and 59, while year field 5 stays 1985.
  EXPECT_EQ(dos_stamp_from_time(time_from_dos_stamp(odd)), make_stamp(1985, 1, 1, 23, 59, 58));
}

TEST_F(DosTimeTest, NowIsWithinTheRange) {
  const DosStamp now = dos_stamp_now();
  // The top seven bits count years from 1980, so this needs a host clock set to 2026 or later.
  EXPECT_GE(now.date >> 9, 2026 - 1980);
}

}  // namespace
}  // namespace dos
