/*
 * Checks how a requested number becomes an index of the size table, and when the drive is
 * consulted on the way. The detector is a lambda that counts its calls, so each case verifies both
 * the index and the number of questions asked: none for ordinary requests, exactly one for a
 * request of 1 with either sign.
 */
#include "trasko/floppy/format_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace trasko {
namespace {

// Indexes outside 0 to 4 give the same 0 as index 0, so a caller cannot tell them apart by the
// value.
TEST(FormatSizeTest, SizeTable) {
  EXPECT_EQ(size_table(0), 0.0F);
  EXPECT_EQ(size_table(1), 360.0F);
  EXPECT_EQ(size_table(2), 1200.0F);
  EXPECT_EQ(size_table(3), 720.0F);
  EXPECT_EQ(size_table(4), 1440.0F);
  EXPECT_EQ(size_table(5), 0.0F);
  EXPECT_EQ(size_table(-1), 0.0F);
}

TEST(FormatSizeTest, RequestedSizesResolve) {
  struct Case {
    float requested;
    int index;
  };
  // Rounding comes before the lookup: 360.5 goes to the even 360 and gives index 1, while 361.5
  // goes to 362, which is no size. 4.5 becomes 4, is below 10 and so serves as an index itself.
  // 1.44 rounds to 1 without asking the drive, because the test for exactly 1 is made before
  // rounding.
  const Case cases[] = {
      {0.0F, 0},
      {360.0F, 1},
      {-360.0F, 1},
      {1200.0F, 2},
      {-1200.0F, 2},
      {720.0F, 3},
      {1440.0F, 4},
      {-1440.0F, 4},
      {1.2F, 2},
      {-1.2F, 2},  // 1.2M
      {1.4F, 4},
      {-1.4F, 4},  // 1.4M
      {1.44F, 1},
      {-1.44F, 1},  // no shorthand: rounds to 1, the index of 360
      {2.0F, 2},
      {-2.0F, 2},
      {3.0F, 3},
      {4.0F, 4},
      {5.0F, 0},
      {9.0F, 0},
      {10.0F, 0},
      {0.4F, 0},
      {0.5F, 0},  // half to even: 0
      {1.5F, 2},
      {2.5F, 2},
      {3.5F, 4},
      {4.5F, 4},
      {-2.5F, 2},
      {359.5F, 1},
      {360.5F, 1},
      {361.5F, 0},
      {1439.6F, 4},
      {720.5F, 3},
      {1439.5F, 4},
      {1440.5F, 4},
      {1441.5F, 0},
      {1199.5F, 2},
      {719.5F, 3},
      {500.0F, 0},
      {-500.0F, 0},
      {1201.0F, 0},
      {32767.0F, 0},
      {1.0e9F, 0},
      {-1.0e30F, 0},
      {std::numeric_limits<float>::infinity(), 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) {
    int asked = 0;
    EXPECT_EQ(resolve_size_index(c.requested,
                                 [&] {
                                   ++asked;
                                   // An answer that would resolve to 1440K, so a wrongly consulted
                                   // drive would also spoil the index in most rows.
                                   return uint16_t{4};
                                 }),
              c.index)
        << c.requested;
    EXPECT_EQ(asked, 0) << c.requested;  // only 1 asks the drive
  }
}

TEST(FormatSizeTest, OneTakesTheDriveType) {
  struct Case {
    uint16_t drive_type;
    int index;
  };
  // The answer runs through the same steps as a typed number: 4 is an index, 5 and 9 are indexes
  // without an entry, 16 is no size, and 360 is matched as a size and gives 1.
  const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {9, 0}, {16, 0}, {360, 1}};
  // The sign is dropped before the comparison with 1, so a forced request asks the drive too.
  for (float requested : {1.0F, -1.0F}) {
    for (const Case& c : cases) {
      int asked = 0;
      EXPECT_EQ(resolve_size_index(requested,
                                   [&] {
                                     ++asked;
                                     return c.drive_type;
                                   }),
                c.index)
          << requested << " " << c.drive_type;
      EXPECT_EQ(asked, 1);
    }
  }
}

}  // namespace
}  // namespace trasko
