/*
 * Builds MBR and GPT images in memory, damages some of them on purpose, and checks what
 * read_partition_table() makes of them. The fixture saves an image to a scratch file and opens it
 * as a raw disk, so the reader works through the real Disk interface, and seen() reduces the
 * result to values that compare at once. The GPT images get their CRCs from the same crc32() that
 * the reader's header declares, so one test pins that function to a known value. The last test
 * writes through a partition window and looks at the file underneath.
 */
#include "media/partition_table.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/partition_window.h"
#include "media/raw_file_disk.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

constexpr uint64_t kDiskSectors = 8192;  // 4 MiB

void put32(std::vector<uint8_t>& disk, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) disk[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(std::vector<uint8_t>& disk, uint64_t at, uint64_t v) {
  put32(disk, at, static_cast<uint32_t>(v));
  put32(disk, at + 4, static_cast<uint32_t>(v >> 32));
}

// An MBR-style entry in the table of the sector at table_sector.
void entry(std::vector<uint8_t>& disk, uint64_t table_sector, int index, uint8_t type,
           uint32_t first, uint32_t count) {
  // The table starts at byte 1BEh (446) of its sector with 16 bytes an entry, so index 1 in sector
  // 4096 lands at 2097152 + 446 + 16 = 2097614.
  const uint64_t at = table_sector * kSectorSize + 0x1BE + 16 * index;
  disk[at] = 0;
  disk[at + 4] = type;
  put32(disk, at + 8, first);
  put32(disk, at + 12, count);
  // The signature is set again with each entry, so a test that wants it missing must clear it
  // after its last entry() call.
  disk[table_sector * kSectorSize + 510] = 0x55;
  disk[table_sector * kSectorSize + 511] = 0xAA;
}

// A disk with primaries 1 (FAT16) and 3 (Linux), an extended partition 2 holding two logicals
// (FAT32 LBA, then hidden FAT16), as a partitioning tool lays it out.
std::vector<uint8_t> mbr_disk() {
  std::vector<uint8_t> disk(kDiskSectors * kSectorSize);
  entry(disk, 0, 0, 0x06, 2048, 2048);
  entry(disk, 0, 1, 0x05, 4096, 2048);
  entry(disk, 0, 2, 0x83, 6144, 2048);
  entry(disk, 4096, 0, 0x0C, 64, 900);     // logical 5, relative to its EBR
  entry(disk, 4096, 1, 0x05, 1024, 1024);  // next EBR, relative to the extended partition
  // The second EBR sits at 4096 + 1024 = 5120, and its logical starts 64 past that EBR, at 5184.
  entry(disk, 5120, 0, 0x16, 64, 900);
  return disk;
}

constexpr uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr uint8_t kLinux[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};

// A GPT with a Linux entry 1 and a basic data entry 3 (entry 2 unused), CRCs right.
std::vector<uint8_t> gpt_disk() {
  std::vector<uint8_t> disk(kDiskSectors * kSectorSize);
  entry(disk, 0, 0, 0xEE, 1, kDiskSectors - 1);
  const uint64_t entries = 2 * kSectorSize;
  std::memcpy(&disk[entries], kLinux, 16);
  put64(disk, entries + 32, 2048);
  // The last sector is inclusive: 2048 to 4095 is 2048 sectors, and 4096 to 8000 below is 3905.
  put64(disk, entries + 40, 4095);
  // Entries are 128 bytes, so offset 256 is the third one, which keeps number 3 though the second
  // is unused.
  std::memcpy(&disk[entries + 256], kBasicData, 16);
  put64(disk, entries + 256 + 32, 4096);
  put64(disk, entries + 256 + 40, 8000);
  const uint64_t h = kSectorSize;
  std::memcpy(&disk[h], "EFI PART", 8);
  put32(disk, h + 8, 0x00010000);
  put32(disk, h + 12, 92);
  put64(disk, h + 24, 1);
  put64(disk, h + 72, 2);
  put32(disk, h + 80, 128);
  put32(disk, h + 84, 128);
  // The order matters: the header holds the array's CRC at offset 88, inside the 92 bytes that its
  // own CRC covers, so the array comes first. The header's CRC is taken while its field at offset
  // 16 is still zero, as GPT defines it.
  put32(disk, h + 88, crc32(std::span<const uint8_t>(disk).subspan(entries, 128 * 128)));
  put32(disk, h + 16, crc32(std::span<const uint8_t>(disk).subspan(h, 92)));
  return disk;
}

class PartitionTableTest : public ::testing::Test {
 protected:
  // Each call gets a file of its own, so a test can read several images without one overwriting
  // another. The write is checked with EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  PartitionTable read(const std::vector<uint8_t>& bytes) {
    ++n_;
    const auto path = dir_ / ("disk" + std::to_string(n_) + ".img");
    EXPECT_TRUE(testing_media::write_file(path, bytes));
    auto disk = make_raw_file_disk(path);
    return read_partition_table(*disk);
  }
  ScratchDir dir_;
  int n_ = 0;
};

struct Seen {
  uint32_t number;
  uint64_t first;
  uint64_t count;
  bool fat;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> seen(const PartitionTable& table) {
  std::vector<Seen> out;
  for (const Partition& p : table.partitions)
    out.push_back({p.number, p.first, p.count, p.fat_type()});
  return out;
}

TEST_F(PartitionTableTest, MbrGivesPrimariesInTableOrderThenLogicalsInChainOrder) {
  const PartitionTable table = read(mbr_disk());
  EXPECT_EQ(table.scheme, PartitionScheme::kMbr);
  EXPECT_EQ(table.damage, "");
  // Starts come out absolute, 4096 + 64 = 4160 for the first logical. Numbers jump from 3 to 5
  // because logicals begin at 5 however few primaries there are, so partitions[4] below is number
  // 6.
  EXPECT_EQ(seen(table), (std::vector<Seen>{{1, 2048, 2048, true},
                                            {2, 4096, 2048, false},
                                            {3, 6144, 2048, false},
                                            {5, 4160, 900, true},
                                            {6, 5184, 900, true}}));
  EXPECT_TRUE(table.partitions[1].extended);
  EXPECT_EQ(table.partitions[2].type_name(), "Linux (83h)");
  EXPECT_EQ(table.partitions[4].type_name(), "hidden FAT16 (16h)");
}

TEST_F(PartitionTableTest, GptGivesEntryNumbersAndCheckedCrcs) {
  const PartitionTable table = read(gpt_disk());
  EXPECT_EQ(table.scheme, PartitionScheme::kGpt);
  EXPECT_EQ(table.damage, "");
  EXPECT_EQ(seen(table), (std::vector<Seen>{{1, 2048, 2048, false}, {3, 4096, 3905, true}}));
  EXPECT_EQ(table.partitions[1].type_name(), "GPT basic data");
}

TEST_F(PartitionTableTest, DamagedTablesAreRefusedNotFollowed) {
  struct Case {
    const char* what;
    std::vector<uint8_t> (*damage)();
    PartitionScheme scheme;
    // 3 stands for the primaries, the extended one among them: a fault in the chain drops even the
    // logicals before it.
    size_t partitions;
    const char* found;
  };
  const Case cases[] = {
      {"logical chain loops back to its first EBR",
       [] {
         auto d = mbr_disk();
         entry(d, 5120, 1, 0x05, 0, 1024);  // the second EBR's next is the first again
         return d;
       },
       PartitionScheme::kMbr, 3, "loops"},
      {"next EBR past the extended partition",
       [] {
         auto d = mbr_disk();
         // 4096 + 4000 = 8096 is still inside the disk of 8192 sectors but beyond the extended
         // partition, which ends at 6144.
         entry(d, 4096, 1, 0x05, 4000, 8);
         return d;
       },
       PartitionScheme::kMbr, 3, "leaves the disk"},
      {"logical partition past the end",
       [] {
         auto d = mbr_disk();
         entry(d, 5120, 0, 0x06, 64, 90000);
         return d;
       },
       PartitionScheme::kMbr, 3, "leaves the disk"},
      {"primary past the end: no MBR at all",
       [] {
         auto d = mbr_disk();
         entry(d, 0, 2, 0x83, 6144, 9000);
         return d;
       },
       PartitionScheme::kNone, 0, ""},
      {"no signature",
       [] {
         auto d = mbr_disk();
         d[510] = 0;
         return d;
       },
       PartitionScheme::kNone, 0, ""},
      {"bad status byte",
       [] {
         auto d = mbr_disk();
         d[0x1BE] = 0x12;
         return d;
       },
       PartitionScheme::kNone, 0, ""},
      {"GPT header CRC wrong",
       [] {
         auto d = gpt_disk();
         d[kSectorSize + 16] ^= 1;
         return d;
       },
       PartitionScheme::kGpt, 0, "header CRC"},
      {"GPT entry array CRC wrong",
       [] {
         auto d = gpt_disk();
         // This is the low byte of entry 1's last sector. The header is untouched and its CRC
         // still matches, so the array's CRC is what has to catch it.
         d[2 * kSectorSize + 40] ^= 1;
         return d;
       },
       PartitionScheme::kGpt, 0, "entry array CRC"},
      {"GPT entry past the end (CRCs right)",
       [] {
         auto d = gpt_disk();
         // Entry 3 now ends at sector 8197. Without fresh CRCs the reader would stop at a mismatch
         // and not get as far as the range.
         put64(d, 2 * kSectorSize + 256 + 40, kDiskSectors + 5);
         put32(d, kSectorSize + 88,
               crc32(std::span<const uint8_t>(d).subspan(2 * kSectorSize, 128 * 128)));
         // gpt_disk() left the old CRC here, and the field has to be zero while the new one is
         // computed.
         put32(d, kSectorSize + 16, 0);
         put32(d, kSectorSize + 16, crc32(std::span<const uint8_t>(d).subspan(kSectorSize, 92)));
         return d;
       },
       PartitionScheme::kGpt, 0, "outside the disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PartitionTable table = read(c.damage());
    EXPECT_EQ(table.scheme, c.scheme);
    EXPECT_EQ(table.partitions.size(), c.partitions);
    EXPECT_NE(table.damage.find(c.found), std::string::npos) << table.damage;
  }
}

TEST_F(PartitionTableTest, AFatBootSectorIsNoTableOfPartitions) {
  // The boot code of a FAT volume fills the place of the entries with bytes that are no entries.
  const std::vector<uint8_t> floppy =
      testing_media::build_volume(testing_media::floppy_layout(FloppyType::k1440K));
  EXPECT_EQ(read(floppy).scheme, PartitionScheme::kNone);
}

TEST_F(PartitionTableTest, TheGptCrcIsTheStandardOne) {
  const std::string text = "123456789";
  EXPECT_EQ(
      crc32(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
      0xCBF43926u);
}

TEST_F(PartitionTableTest, AWindowKeepsEveryReadAndWriteInsideItsPartition) {
  std::vector<uint8_t> bytes(64 * kSectorSize, 0x11);
  const auto path = dir_ / "window.img";
  ASSERT_TRUE(testing_media::write_file(path, bytes));
  std::shared_ptr<Disk> disk = make_raw_file_disk(path);
  // The window covers disk sectors 16 to 23, so its sector 7 is disk sector 23, the last one it
  // may touch.
  auto window = make_partition_window(disk, 16, 8);
  EXPECT_EQ(window->sector_count(), 8u);
  std::vector<uint8_t> sector(2 * kSectorSize, 0x77);
  EXPECT_EQ(window->write(7, 1, sector), MediaStatus::kOk);
  EXPECT_EQ(window->write(7, 2, sector), MediaStatus::kOutOfRange);
  EXPECT_EQ(window->write(8, 1, sector), MediaStatus::kOutOfRange);
  // first + count would wrap round to 0 here, so a bound checked by that sum would let it pass.
  EXPECT_EQ(window->read(~uint64_t{0}, 1, sector), MediaStatus::kOutOfRange);
  EXPECT_EQ(window->resize(9), MediaStatus::kIoError);
  EXPECT_TRUE(window->fixed_size());
  const std::vector<uint8_t> after = testing_media::read_file(path);
  for (uint64_t s = 0; s < 64; ++s) {
    EXPECT_EQ(after[s * kSectorSize], s == 23 ? 0x77 : 0x11) << "sector " << s;
  }
}

}  // namespace
}  // namespace media
