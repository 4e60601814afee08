/*
 * Checks the table of floppy media against raw image sizes, the CX words of the drive parameter
 * call and the rules for which drive accepts which medium.
 */
#include "bios/floppy_geometry.h"

#include <gtest/gtest.h>

namespace bios {
namespace {

using media::FloppyType;

TEST(FloppyGeometryTest, MediaHaveTheirSizesAndDriveParameters) {
  struct Case {
    // CX packs the last cylinder in its high byte and the sectors per track in its low byte:
    // 0x2709 is cylinder 39 and 9 sectors, and 40 * 2 * 9 * 512 gives 368640 bytes.
    Geometry medium;
    uint64_t bytes;
    uint16_t cx;
  };
  for (const Case& c : {Case{k360K, 368640, 0x2709}, Case{k1200K, 1228800, 0x4F0F},
                        Case{k720K, 737280, 0x4F09}, Case{k1440K, 1474560, 0x4F12}}) {
    EXPECT_EQ(c.medium.byte_count(), c.bytes);
    EXPECT_EQ(c.medium.cx(), c.cx);
    EXPECT_EQ(geometry_for_size(c.bytes), c.medium);
  }
  EXPECT_FALSE(geometry_for_size(0));
  // One sector short of 1.44M: a size must match a medium exactly, with no rounding to the
  // nearest.
  EXPECT_FALSE(geometry_for_size(1474560 - 512));
}

TEST(FloppyGeometryTest, DrivesTakeTheirOwnMediumAndTheSmallerOneOfTheirSize) {
  struct Case {
    FloppyType drive;
    Geometry medium;
    bool takes;
  };
  const Case cases[] = {
      {FloppyType::k360K, k360K, true},    {FloppyType::k360K, k1200K, false},
      {FloppyType::k360K, k720K, false},   {FloppyType::k1200K, k1200K, true},
      {FloppyType::k1200K, k360K, true},   {FloppyType::k1200K, k720K, false},
      {FloppyType::k1200K, k1440K, false}, {FloppyType::k720K, k720K, true},
      {FloppyType::k720K, k1440K, false},  {FloppyType::k720K, k360K, false},
      {FloppyType::k1440K, k1440K, true},  {FloppyType::k1440K, k720K, true},
      {FloppyType::k1440K, k360K, false},  {FloppyType::k1440K, k1200K, false},
      {FloppyType::kNone, k1440K, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drive_takes(c.drive, c.medium), c.takes)
        << "drive " << int(c.drive) << " medium " << c.medium.sector_count();
  }
  EXPECT_FALSE(native_geometry(FloppyType::kNone));
  EXPECT_EQ(native_geometry(FloppyType::k720K), k720K);
}

}  // namespace
}  // namespace bios
