#include "dos/fat/fat_table.h"

#include <vector>

#include "gtest/gtest.h"
#include "testing/test_names.h"

namespace fat {
namespace {

FatTable fat12(uint32_t max_cluster, size_t sectors = 9) {
  return FatTable(FatType::kFat12, max_cluster, std::vector<uint8_t>(sectors * 512, 0));
}

TEST(FatTable, PacksFat12EntriesInTwelveBits) {
  FatTable fat = fat12(2848);
  fat.set(2, 0x123);
  fat.set(3, 0x456);
  // Entry 2 at byte 3, entry 3 in the high 12 bits from byte 4.
  EXPECT_EQ(fat.sector(0)[3], 0x23);
  EXPECT_EQ(fat.sector(0)[4], 0x61);
  EXPECT_EQ(fat.sector(0)[5], 0x45);
  EXPECT_EQ(fat.get(2), 0x123u);
  EXPECT_EQ(fat.get(3), 0x456u);
  fat.set(2, 0xFFF);
  EXPECT_EQ(fat.get(3), 0x456u) << "a neighbour's nibble is kept";
}

TEST(FatTable, AFat12EntryStraddlingTwoSectorsWorks) {
  FatTable fat = fat12(2848);
  // Entry 341 lies at bytes 511 and 512: the last byte of sector 0 and the first of sector 1.
  fat.set(340, 0xABC);
  fat.set(341, 0xDEF);
  fat.set(342, 0x987);
  EXPECT_EQ(fat.get(340), 0xABCu);
  EXPECT_EQ(fat.get(341), 0xDEFu);
  EXPECT_EQ(fat.get(342), 0x987u);
  EXPECT_EQ(fat.sector(0)[511] >> 4, 0xF);
  EXPECT_EQ(fat.sector(1)[0], 0xDE);
  EXPECT_EQ(fat.dirty_sectors(), (std::vector<uint32_t>{0, 1})) << "both sectors go to the disk";
  fat.mark_written(0);
  fat.mark_written(1);
  EXPECT_TRUE(fat.dirty_sectors().empty());
}

TEST(FatTable, Fat16EntriesAreWords) {
  FatTable fat(FatType::kFat16, 5000, std::vector<uint8_t>(40 * 512, 0));
  fat.set(300, 0xBEEF);
  EXPECT_EQ(fat.sector(1)[88], 0xEF);
  EXPECT_EQ(fat.sector(1)[89], 0xBE);
  EXPECT_EQ(fat.get(300), 0xBEEFu);
  EXPECT_TRUE(fat.is_end(0xFFF8));
  EXPECT_FALSE(fat.is_end(0xFF8));
  EXPECT_EQ(fat.end_mark(), 0xFFFFu);
}

TEST(FatTable, FollowsAChainToItsEndMark) {
  FatTable fat = fat12(100, 1);
  fat.set(2, 5);
  fat.set(5, 3);
  fat.set(3, 0xFF8);
  auto chain = fat.chain(2);
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(*chain, (std::vector<uint32_t>{2, 5, 3}));
  auto none = fat.chain(0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

struct DamagedChain {
  const char* what;
  uint32_t first;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
};

class DamagedChainTest : public ::testing::TestWithParam<DamagedChain> {};

TEST_P(DamagedChainTest, IsACriticalErrorNeverAHang) {
  FatTable fat = fat12(100, 1);
  for (const auto& [n, value] : GetParam().entries) fat.set(n, value);
  auto chain = fat.chain(GetParam().first);
  ASSERT_FALSE(chain.ok()) << GetParam().what;
  EXPECT_EQ(chain.error(), dos::DosError::kCriticalError);
}

INSTANTIATE_TEST_SUITE_P(
    Chains, DamagedChainTest,
    ::testing::Values(DamagedChain{"loop", 2, {{2, 3}, {3, 4}, {4, 2}}},
                      DamagedChain{"self", 7, {{7, 7}}}, DamagedChain{"pastdisk", 2, {{2, 101}}},
                      DamagedChain{"startpastdisk", 500, {}}, DamagedChain{"startreserved", 1, {}},
                      DamagedChain{"free", 2, {{2, 3}}}, DamagedChain{"bad", 2, {{2, 0xFF7}}},
                      DamagedChain{"reserved", 2, {{2, 0xFF0}}}),
    testkit::named_by(&DamagedChain::what));

TEST(FatTable, CountsAndFindsFreeClusters) {
  FatTable fat = fat12(10, 1);
  for (uint32_t n = 2; n <= 10; ++n) fat.set(n, 0xFFF);
  EXPECT_EQ(fat.free_count(), 0u);
  EXPECT_EQ(fat.find_free(2), 0u);
  fat.set(4, 0);
  fat.set(9, 0);
  EXPECT_EQ(fat.free_count(), 2u);
  EXPECT_EQ(fat.find_free(4), 9u);
  EXPECT_EQ(fat.find_free(9), 4u) << "the search wraps round";
  EXPECT_EQ(fat.find_free(0), 4u);
}

}  // namespace
}  // namespace fat

namespace fat {
namespace {

TEST(FatTableDamage, ANewChainNeverTakesAFreeClusterThatAChainRunsInto) {
  FatTable fat(FatType::kFat12, 20, std::vector<uint8_t>(512, 0));
  for (uint32_t n = 2; n <= 20; ++n) fat.set(n, 0xFFF);
  fat.set(2, 3);
  fat.set(3, 4);
  fat.set(4, 0);  // 3 still points to it
  fat.set(9, 0);
  EXPECT_EQ(fat.find_free(1), 9u);
  EXPECT_EQ(fat.free_count(), 2u) << "DOS still counts it as free";
}

TEST(FatTableDamage, ThePassOverALargeFatTakesChangesNotYetWrittenOut) {
  // FAT16 and FAT32 are passed over by long runs read from the disk; an entry changed in memory
  // before the pass must count as it now is, in the first run and past it.
  for (const FatType type : {FatType::kFat16, FatType::kFat32}) {
    SCOPED_TRACE(type == FatType::kFat16 ? "FAT16" : "FAT32");
    const uint32_t max_cluster = 40000;
    const size_t width = type == FatType::kFat16 ? 2 : 4;
    FatTable fat(type, max_cluster, std::vector<uint8_t>((max_cluster + 1) * width + 512, 0));
    fat.set(5, 9);  // 9 is free in the FAT, yet a chain runs into it
    fat.set(30001, 30002);
    EXPECT_EQ(fat.find_free(8), 10u);
    EXPECT_EQ(fat.find_free(30001), 30003u);
    EXPECT_EQ(fat.free_count(), max_cluster - 1 - 2);
  }
}

TEST(FatTableDamage, FreeingStopsWhereTheChainIsNotTheFilesOwn) {
  FatTable fat(FatType::kFat16, 40, std::vector<uint8_t>(512, 0));
  // 10 -> 11 -> 12 -> end, and 20 -> 11: the tail from 11 is shared.
  fat.set(10, 11);
  fat.set(11, 12);
  fat.set(12, 0xFFFF);
  fat.set(20, 11);
  fat.set(21, 21);  // a cluster that points to itself
  fat.free_chain(10);
  EXPECT_EQ(fat.get(10), 0u);
  EXPECT_EQ(fat.get(11), 12u) << "the shared tail stays";
  EXPECT_EQ(fat.get(12), 0xFFFFu);
  fat.free_chain(21);
  EXPECT_EQ(fat.get(21), 21u);
  // 11 was pointed to twice: it stays in doubt, so freeing the other file leaves it allocated
  // too (lost clusters for fsck to reclaim, never another file's data).
  fat.free_chain(20);
  EXPECT_EQ(fat.get(20), 0u);
  EXPECT_EQ(fat.get(11), 12u);
}

TEST(FatTableDamage, AClusterAnEntryNamesIsNeverTakenNorFreedWhileAnotherEntryNamesIt) {
  FatTable fat(FatType::kFat16, 40, std::vector<uint8_t>(512, 0));
  // A file at 5 whose FAT entry was zeroed: only its directory entry names it. Two entries name
  // the chain 8 -> end.
  fat.set(8, 0xFFFF);
  fat.note_named(5);
  fat.note_named(8);
  fat.note_named(8);
  EXPECT_EQ(fat.find_free(4), 6u) << "5 is named";
  EXPECT_EQ(fat.find_free(40), 2u);
  EXPECT_EQ(fat.free_chain(8), 0u) << "the other entry still names it";
  EXPECT_EQ(fat.get(8), 0xFFFFu);
  // Once its entry lets go of 5, the cluster is free for a new chain.
  EXPECT_EQ(fat.free_chain(5), 0u);
  EXPECT_EQ(fat.find_free(4), 5u);
  fat.set(9, 0xFFFF);
  fat.note_named(9);
  EXPECT_EQ(fat.free_chain(9), 1u);
  EXPECT_EQ(fat.get(9), 0u);
}

TEST(FatTableDamage, Fat32EntriesAreTwentyEightBitsWithTheirTopBitsKept) {
  std::vector<uint8_t> bytes(512, 0);
  bytes[4 * 5 + 3] = 0xF0;  // entry 5: free, reserved bits set
  FatTable fat(FatType::kFat32, 100, std::move(bytes));
  EXPECT_EQ(fat.get(5), 0u);
  fat.set(5, 6);
  EXPECT_EQ(fat.get(5), 6u);
  EXPECT_EQ(fat.sector(0)[4 * 5 + 3], 0xF0);
  EXPECT_TRUE(fat.is_end(0x0FFFFFF8));
  EXPECT_FALSE(fat.is_end(0x0FFFFFF7)) << "the bad-cluster mark";
  EXPECT_EQ(fat.end_mark(), 0x0FFFFFFFu);
}

}  // namespace
}  // namespace fat
