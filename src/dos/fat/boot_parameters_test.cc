/*
 * Checks the boot sector parser against volumes made by the image builder. Valid layouts come
 * first: the floppy formats, cluster counts on both sides of the type limits and a volume too
 * large for the 16-bit sector count. The refusals then start from a good 1.44 MB sector and spoil
 * it in one way per case, so that each failure has a known cause.
 */
#include "dos/fat/boot_parameters.h"

#include <functional>
#include <string>
#include <vector>

#include "dos/fat/byte_order.h"
#include "gtest/gtest.h"
#include "testing/media/image_builder.h"
#include "testing/test_names.h"

namespace fat {
namespace {

// Builds the whole volume but keeps only its first 512 bytes, which is all that the parser reads.
std::vector<uint8_t> boot_sector_of(const testing_media::VolumeLayout& layout) {
  std::vector<uint8_t> bytes = testing_media::build_volume(layout);
  bytes.resize(512);
  return bytes;
}

struct FloppyCase {
  media::FloppyType type;
  uint32_t total_sectors;
  uint32_t data_start;
  uint32_t clusters;
};

class FloppyBootTest : public ::testing::TestWithParam<FloppyCase> {};

// The expected figures follow from the layout. With 2 sectors per cluster, 720 sectors less the 12
// before the data area give 354 clusters; with 1 per cluster, 2880 less 33 give 2847.
TEST_P(FloppyBootTest, ReadsTheStandardMedia) {
  const FloppyCase& c = GetParam();
  auto p = parse_boot_sector(boot_sector_of(testing_media::floppy_layout(c.type)));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->total_sectors, c.total_sectors);
  EXPECT_EQ(p->data_start, c.data_start);
  EXPECT_EQ(p->cluster_count, c.clusters);
  EXPECT_EQ(p->type, FatType::kFat12);
  EXPECT_EQ(p->fat_start, 1u);
  EXPECT_EQ(p->max_cluster(), c.clusters + 1);
}

INSTANTIATE_TEST_SUITE_P(Media, FloppyBootTest,
                         ::testing::Values(FloppyCase{media::FloppyType::k360K, 720, 12, 354},
                                           FloppyCase{media::FloppyType::k720K, 1440, 14, 713},
                                           FloppyCase{media::FloppyType::k1200K, 2400, 29, 2371},
                                           FloppyCase{media::FloppyType::k1440K, 2880, 33, 2847}),
                         testkit::named_with<FloppyCase>([](const FloppyCase& c) {
                           // The sector count differs in each case, which keeps the test names
                           // distinct.
                           return std::to_string(c.total_sectors) + "_sectors";
                         }));

TEST(BootParameters, TheClusterCountAloneGivesTheType) {
  // 1 reserved + 2 FATs of 16 sectors + 1 root sector = 34; the data area then holds exactly the
  // clusters asked for.
  for (const auto& [clusters, type] :
       {std::pair{4084u, FatType::kFat12}, std::pair{4085u, FatType::kFat16},
        std::pair{65524u, FatType::kFat16}}) {
    testing_media::VolumeLayout layout;
    layout.root_entries = 16;
    // The FAT must hold two entries more than there are clusters. 16 sectors have room for 5461
    // entries of 12 bits, and 256 sectors for 65536 entries of 16 bits.
    layout.sectors_per_fat = clusters < 4085 ? 16 : 256;
    layout.sectors_per_cluster = 1;
    // Adds up the regions so that nothing is left over: for 4084 clusters, 1 + 32 + 1 + 4084 =
    // 4118.
    layout.total_sectors = 1 + 2 * layout.sectors_per_fat + 1 + clusters;
    auto p = parse_boot_sector(boot_sector_of(layout));
    ASSERT_TRUE(p.has_value()) << clusters;
    EXPECT_EQ(p->cluster_count, clusters);
    EXPECT_EQ(p->type, type) << clusters;
  }
}

TEST(BootParameters, ALargeVolumeTakesTheThirtyTwoBitSectorCount) {
  // 100000 does not fit in 16 bits, so the count can only come from the 32-bit field.
  auto p = parse_boot_sector(boot_sector_of(testing_media::fat16_layout(100000)));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->total_sectors, 100000u);
  EXPECT_EQ(p->type, FatType::kFat16);
}

// One way to spoil a sector: what names the test, and damage changes the bytes in place.
struct BadCase {
  std::string what;
  std::function<void(std::vector<uint8_t>&)> damage;
};

class BadBootTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadBootTest, IsNoFatVolume) {
  std::vector<uint8_t> sector =
      boot_sector_of(testing_media::floppy_layout(media::FloppyType::k1440K));
  GetParam().damage(sector);
  EXPECT_FALSE(parse_boot_sector(sector).has_value());
}

// Some cases depend on fields left as they were. "noroot" and "nofatsectors" each clear just one
// of the two fields that must both be 0 for FAT32, so neither is taken for it. "regionspastend"
// sets the total to 33, exactly where the data would start. "hugeroot" makes the root 4096 sectors
// long, more than the 2880 of the disk.
INSTANTIATE_TEST_SUITE_P(
    Damage, BadBootTest,
    ::testing::Values(BadCase{"zeros", [](auto& s) { std::fill(s.begin(), s.end(), 0); }},
                      BadCase{"sector1024", [](auto& s) { store16(s, 0x0B, 1024); }},
                      BadCase{"cluster0", [](auto& s) { s[0x0D] = 0; }},
                      BadCase{"cluster3", [](auto& s) { s[0x0D] = 3; }},
                      BadCase{"noreserved", [](auto& s) { store16(s, 0x0E, 0); }},
                      BadCase{"nofats", [](auto& s) { s[0x10] = 0; }},
                      BadCase{"ninefats", [](auto& s) { s[0x10] = 9; }},
                      BadCase{"noroot", [](auto& s) { store16(s, 0x11, 0); }},
                      BadCase{"nosectors", [](auto& s) { store16(s, 0x13, 0); }},
                      BadCase{"media", [](auto& s) { s[0x15] = 0x12; }},
                      BadCase{"nofatsectors", [](auto& s) { store16(s, 0x16, 0); }},
                      BadCase{"fattoosmall", [](auto& s) { store16(s, 0x16, 1); }},
                      BadCase{"regionspastend", [](auto& s) { store16(s, 0x13, 33); }},
                      BadCase{"hugeroot", [](auto& s) { store16(s, 0x11, 0xFFFF); }},
                      BadCase{"fat32size",
                              [](auto& s) {
                                // The FAT is made large enough on purpose, so that only the
                                // cluster count is at fault: 70000 - (1 + 2 * 600 + 14) = 68785
                                // clusters, past the FAT16 limit without the FAT32 fields.
                                store16(s, 0x13, 0);
                                store32(s, 0x20, 70000);
                                store16(s, 0x16, 600);
                              }}),
    [](const ::testing::TestParamInfo<BadCase>& param) { return param.param.what; });

TEST(BootParameters, AShortBufferIsNoBootSector) {
  std::vector<uint8_t> sector =
      boot_sector_of(testing_media::floppy_layout(media::FloppyType::k720K));
  // The fields used for a floppy all lie within these 100 bytes, so it is the length alone that is
  // refused.
  sector.resize(100);
  EXPECT_FALSE(parse_boot_sector(sector).has_value());
}

}  // namespace
}  // namespace fat
