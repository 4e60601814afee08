/*
 * Reads each of the four media records through its accessors and compares the results with numbers
 * written out by hand. Since the accessors decode raw bytes at fixed offsets, this checks the
 * table and the decoding together. Further checks tie the fields to each other and pin the order
 * and size of the records.
 */
#include "trasko/floppy/media_table.h"

#include <gtest/gtest.h>

#include <string>

namespace trasko {
namespace {

TEST(MediaTableTest, RecordsHoldTheirMedia) {
  struct Case {
    Medium medium;
    uint8_t gap, cylinders, root_sectors, per_cluster;
    uint16_t root_entries, total_sectors;
    uint8_t descriptor;
    uint16_t per_fat;
    uint8_t per_track;
  };
  const Case cases[] = {
      {Medium::k360K, 0x50, 40, 7, 2, 112, 720, 0xFD, 2, 9},
      {Medium::k1200K, 0x54, 80, 14, 1, 224, 2400, 0xF9, 7, 15},
      {Medium::k720K, 0x50, 80, 7, 2, 112, 1440, 0xF9, 3, 9},
      {Medium::k1440K, 0x6C, 80, 14, 1, 224, 2880, 0xF0, 9, 18},
  };
  for (const Case& c : cases) {
    const MediaRecord& r = media_record(c.medium);
    // The total differs for each medium, so it identifies the failing case.
    SCOPED_TRACE(c.total_sectors);
    EXPECT_EQ(r.format_gap(), c.gap);
    EXPECT_EQ(r.cylinders(), c.cylinders);
    EXPECT_EQ(r.root_sectors(), c.root_sectors);
    EXPECT_EQ(r.bytes_per_sector(), 512);
    EXPECT_EQ(r.sectors_per_cluster(), c.per_cluster);
    EXPECT_EQ(r.reserved_sectors(), 1);
    EXPECT_EQ(r.fat_count(), 2);
    EXPECT_EQ(r.root_entries(), c.root_entries);
    EXPECT_EQ(r.total_sectors(), c.total_sectors);
    EXPECT_EQ(r.media_descriptor(), c.descriptor);
    EXPECT_EQ(r.sectors_per_fat(), c.per_fat);
    EXPECT_EQ(r.sectors_per_track(), c.per_track);
    EXPECT_EQ(r.heads(), 2);
    // The parameters agree with each other: the geometry gives the total, the root entries fill
    // the root sectors, and the last 4 bytes (hidden sectors) are zero.
    EXPECT_EQ(r.cylinders() * r.heads() * r.sectors_per_track(), r.total_sectors());
    // A directory entry takes 32 bytes: 112 entries fill 3584 bytes, or 7 sectors, and 224 fill
    // 7168, or 14.
    EXPECT_EQ(r.root_entries() * 32, r.root_sectors() * 512);
    // The boot prefix starts at byte 3 of the record, so these are boot sector offsets 1Ch to 1Fh.
    EXPECT_EQ(r.bytes[31] | r.bytes[32] | r.bytes[33] | r.bytes[34], 0);
    const auto prefix = r.boot_prefix();
    EXPECT_EQ(prefix[0], 0xEB);
    // The displacement counts from the end of the two-byte jump: 2 + 2Eh = 30h.
    EXPECT_EQ(prefix[1], 0x2E);
    EXPECT_EQ(prefix[2], 0x90);
    EXPECT_EQ(std::string(prefix.begin() + 3, prefix.begin() + 11), "KORVANEL");
  }
}

TEST(MediaTableTest, TableKeepsTheOrderOfTheMedia) {
  // Comparing addresses shows that both functions refer to one table and hand out no copies. The
  // first and last records are checked here; the values of the middle two are covered above.
  EXPECT_EQ(&media_table()[0], &media_record(Medium::k360K));
  EXPECT_EQ(&media_table()[3], &media_record(Medium::k1440K));
  // The struct must have no padding and no member besides the byte array.
  EXPECT_EQ(sizeof(MediaRecord), kMediaRecordSize);
}

}  // namespace
}  // namespace trasko
