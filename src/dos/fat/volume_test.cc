/*
 * Tests the FAT volume against raw disk images whose bytes the tests set by hand. Most tests edit
 * an in-memory copy of a 720K floppy, write it out, mount it, call the volume and then check
 * either its answers or the bytes read back from the image file. An edit made after the mount
 * would not be part of the test's setup, so edits and the save come first. Where the file is read
 * back, a flush precedes it, because FAT and directory changes are held in memory until a commit.
 * The boot label test builds its own 1.44M images instead.
 */
#include "dos/fat/volume.h"

#include <filesystem>
#include <vector>

#include "dos/fat/byte_order.h"
#include "dos/fat/dir_entry.h"
#include "gtest/gtest.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace fat {
namespace {

using dos::DosError;
using testing_media::ScratchDir;

// Holds the raw image in bytes_, its file at path_ and the open disk image. The mounted volume
// belongs to the test, and it keeps a reference to the disk image, so it has to be gone before
// image_ is reset or replaced.
class VolumeTest : public ::testing::Test {
 protected:
  // A 720K floppy (2 sectors per cluster, 3 sectors per FAT, root at 7, data at 14).
  void SetUp() override {
    path_ = dir_ / "disk.img";
    bytes_ = testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k720K));
    save();
  }

  // Edits to bytes_ reach a volume only through this write. A failed ASSERT here returns from
  // save() alone, and the calling test runs on.
  void save() { ASSERT_TRUE(testing_media::write_file(path_, bytes_)); }

  // Opens a new disk image over the file, replacing the one from an earlier mount. It reports a
  // failed mount with EXPECT, since ASSERT needs a function returning void, and gives nullptr,
  // which callers check before use.
  std::unique_ptr<Volume> mount() {
    image_ = std::make_unique<media::DiskImage>(path_);
    auto v = Volume::mount(*image_);
    EXPECT_TRUE(v.ok());
    return v.ok() ? std::move(v.value()) : nullptr;
  }

  // Like mount(), but a failure is the expected outcome: the error is returned without failing the
  // test, and kNone stands for a mount that worked.
  DosError mount_error() {
    image_ = std::make_unique<media::DiskImage>(path_);
    auto v = Volume::mount(*image_);
    return v.ok() ? DosError::kNone : v.error();
  }

  // Puts a short entry into the root directory's slot n.
  void put_root_entry(uint32_t n, const char (&name)[12], uint8_t attribute, uint16_t cluster,
                      uint32_t size) {
    // The root starts at sector 7 and a slot takes 32 bytes, so n = 3 lies at byte 3584 + 96 =
    // 3680. The array reference of 12 makes the compiler insist on 11 characters plus the NUL,
    // which is not copied.
    std::span<uint8_t> slot(bytes_.data() + 7 * 512 + n * 32, 32);
    std::copy(name, name + 11, slot.begin());
    slot[entry_offset::kAttribute] = attribute;
    store16(slot, entry_offset::kCluster, cluster);
    store32(slot, entry_offset::kSize, size);
  }

  // Sets FAT12 entry n in both copies of the raw image.
  void set_fat(uint32_t n, uint32_t value) {
    // Copy 0 starts at sector 1 and copy 1 at sector 4. Setting both keeps them equal, so that
    // mending differing copies plays no part in the test.
    for (uint32_t copy = 0; copy < 2; ++copy) {
      uint8_t* fat = bytes_.data() + (1 + copy * 3) * 512;
      // Two 12-bit entries share three bytes. Entry 2 starts at byte 3 and uses the low half of
      // byte 4; entry 3 starts at byte 4 with its high half. The masks keep the neighbour's half:
      // 2 -> 3 and 3 -> 2 give 03 20 00.
      const size_t at = n + n / 2;
      if (n & 1) {
        fat[at] = static_cast<uint8_t>((fat[at] & 0x0F) | ((value & 0x0F) << 4));
        fat[at + 1] = static_cast<uint8_t>(value >> 4);
      } else {
        fat[at] = static_cast<uint8_t>(value);
        fat[at + 1] = static_cast<uint8_t>((fat[at + 1] & 0xF0) | ((value >> 8) & 0x0F));
      }
    }
  }

  // Members are destroyed in reverse order, so the disk image goes before the directory that holds
  // its file.
  ScratchDir dir_;
  std::filesystem::path path_;
  std::vector<uint8_t> bytes_;
  std::unique_ptr<media::DiskImage> image_;
};

TEST_F(VolumeTest, MountsAFormattedFloppy) {
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->params().root_start, 7u);
  EXPECT_EQ(volume->params().data_start, 14u);
  // (1440 - 14) sectors / 2 per cluster = 713 clusters, numbered 2 to 714.
  EXPECT_EQ(volume->fat().free_count(), 713u);
  auto slots = volume->read_slots(0);
  ASSERT_TRUE(slots.ok());
  EXPECT_TRUE(slots->empty());
}

TEST_F(VolumeTest, ABlankDiskAnUnformattedDiskAndAShortImageDoNotMount) {
  std::filesystem::remove(path_);
  EXPECT_EQ(mount_error(), DosError::kCriticalError) << "blank";
  // 737280 bytes are the full 1440 sectors, so only the contents, not the size, can refuse the
  // mount.
  bytes_.assign(737280, 0);
  save();
  EXPECT_EQ(mount_error(), DosError::kCriticalError) << "unformatted";
  bytes_ = testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k720K));
  // Leaves the boot sector and the first of the six FAT sectors.
  bytes_.resize(2 * 512);
  save();
  EXPECT_EQ(mount_error(), DosError::kCriticalError) << "the FAT runs past the image";
}

TEST_F(VolumeTest, SectorsPastAShortImageAreUnreadable) {
  // The boot sector, both FAT copies and the root end before sector 14, so the cut at 100 hits
  // data sectors only and the mount still works.
  bytes_.resize(100 * 512);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  std::vector<uint8_t> sector(512, 0xAB);
  EXPECT_TRUE(volume->read_sector(99, sector).ok());
  EXPECT_EQ(volume->read_sector(100, sector).error(), DosError::kCriticalError);
  // Sector 1000 is within the volume but past the image; 1440 below is the first sector past the
  // volume itself.
  EXPECT_EQ(volume->write_sector(1000, sector).error(), DosError::kCriticalError);
  EXPECT_EQ(volume->read_sector(1440, sector).error(), DosError::kCriticalError);
  EXPECT_EQ(testing_media::read_file(path_).size(), 100u * 512) << "never grown";
}

TEST_F(VolumeTest, EveryFatCopyGetsTheChangedSectors) {
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  // 0 is not a cluster, so this starts a new chain; the next call links its cluster after this
  // one.
  auto first = volume->allocate_after(0);
  ASSERT_TRUE(first.ok());
  auto second = volume->allocate_after(*first);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(volume->fat().get(*first), *second);
  EXPECT_TRUE(volume->fat().is_end(volume->fat().get(*second)));
  // Entry 341 straddles FAT sectors 0 and 1.
  volume->fat().set(341, 0x123);
  ASSERT_TRUE(volume->flush().ok());
  const std::vector<uint8_t> disk = testing_media::read_file(path_);
  EXPECT_TRUE(std::equal(disk.begin() + 512, disk.begin() + 4 * 512, disk.begin() + 4 * 512));
  // 341 + 170 = 511, so the low digit 3 goes into the last byte of FAT sector 0 and the upper
  // digits 0x12 into the first byte of FAT sector 1.
  EXPECT_EQ(disk[512 + 512], 0x12);
}

TEST_F(VolumeTest, CopiesOfTheFatThatACutRunLeftDifferentAreMendedByTheNextChange) {
  // A run cut off between the copies of a FAT sector: the first copy holds a change the second
  // does not have, in a sector the next change does not touch. That change writes the sector to
  // both copies, and a volume only read writes nothing.
  bytes_[1 * 512 + 2 * 512 + 100] = 0x0F;  // FAT sector 2 of the first copy only
  // FAT byte 2 * 512 + 100 = 1124 belongs to entry 749, beyond the last cluster 714, so the
  // difference alters the state of no real cluster.
  save();
  {
    auto volume = mount();
    ASSERT_NE(volume, nullptr);
    ASSERT_TRUE(volume->read_slots(0).ok());
    ASSERT_TRUE(volume->flush().ok());
  }
  // The volume went out of scope first, as it refers to this image; the file is then read with
  // nothing holding it open here.
  image_.reset();
  std::vector<uint8_t> disk = testing_media::read_file(path_);
  EXPECT_EQ(disk[4 * 512 + 2 * 512 + 100], 0) << "nothing written by a volume only read";
  {
    auto volume = mount();
    ASSERT_NE(volume, nullptr);
    // A single allocation touches FAT sector 0, yet it is the first FAT change and so brings the
    // differing sector 2 into the commit.
    ASSERT_TRUE(volume->allocate_after(0).ok());
    ASSERT_TRUE(volume->flush().ok());
  }
  image_.reset();
  disk = testing_media::read_file(path_);
  EXPECT_EQ(disk[1 * 512 + 2 * 512 + 100], 0x0F) << "the first copy is the one kept";
  EXPECT_TRUE(std::equal(disk.begin() + 512, disk.begin() + 4 * 512, disk.begin() + 4 * 512));
}

TEST_F(VolumeTest, AllocationEndsWithDiskFull) {
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  uint32_t last = 0;
  // Links all 713 clusters into one chain, so the next request finds none free.
  for (uint32_t n = 0; n < 713; ++n) {
    auto added = volume->allocate_after(last);
    ASSERT_TRUE(added.ok()) << n;
    last = *added;
  }
  auto full = volume->allocate_after(last);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), DosError::kDiskFull);
  // Counts on the first allocation having returned cluster 2, the lowest one.
  auto chain = volume->fat().chain(2);
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain->size(), 713u);
  ASSERT_TRUE(volume->free_chain(2).ok());
  EXPECT_EQ(volume->fat().free_count(), 713u);
}

TEST_F(VolumeTest, FreeingALoopingChainEndsAndFreesOnlyWhatIsTheFilesOwn) {
  // 2 -> 3 -> 2: every cluster of the loop is pointed to from the loop itself, so none is surely
  // the file's own; they stay allocated (lost clusters) rather than be given to another file.
  // 5 -> 6 -> 7 -> 6: 5 is the file's own, 6 and 7 are in doubt.
  set_fat(2, 3);
  set_fat(3, 2);
  set_fat(5, 6);
  set_fat(6, 7);
  set_fat(7, 6);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  ASSERT_TRUE(volume->free_chain(2).ok());
  EXPECT_EQ(volume->fat().get(2), 3u);
  EXPECT_EQ(volume->fat().get(3), 2u);
  ASSERT_TRUE(volume->free_chain(5).ok());
  EXPECT_EQ(volume->fat().get(5), 0u);
  // 6 is pointed to by both 5 and 7, so freeing stops there.
  EXPECT_EQ(volume->fat().get(6), 7u);
  EXPECT_EQ(volume->fat().get(7), 6u);
}

TEST_F(VolumeTest, ALoopingDirectoryIsACriticalError) {
  put_root_entry(0, "LOOP       ", 0x10, 2, 0);
  set_fat(2, 3);
  set_fat(3, 2);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->read_slots(2).error(), DosError::kCriticalError);
  // Looking for a free slot must fail too, rather than follow the loop or add a cluster to it.
  EXPECT_EQ(volume->free_slot(2).error(), DosError::kCriticalError);
}

TEST_F(VolumeTest, AFullSubdirectoryGrowsByAZeroedCluster) {
  put_root_entry(0, "SUB        ", 0x10, 2, 0);
  set_fat(2, 0xFFF);
  // The directory's cluster (2 sectors, 32 slots) is full of entries; cluster 3 holds garbage.
  for (uint32_t n = 0; n < 32; ++n) bytes_[14 * 512 + n * 32] = 'F';
  // Cluster 3 is sectors 16 and 17. It is free in the FAT, so it is the one the directory grows
  // into.
  std::fill(bytes_.begin() + 16 * 512, bytes_.begin() + 18 * 512, 0x5A);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  auto slot = volume->free_slot(2);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->sector, 16u);
  EXPECT_EQ(slot->index, 0u);
  EXPECT_EQ(volume->fat().get(2), 3u);
  auto slots = volume->read_slots(2);
  ASSERT_TRUE(slots.ok());
  // Had the 0x5A bytes stayed, their non-zero first bytes would read as 32 more slots.
  EXPECT_EQ(slots->size(), 32u) << "the new cluster reads as the end of the directory";
}

TEST_F(VolumeTest, AFullRootIsAccessDenied) {
  // 7 root sectors of 16 slots make 112, which leaves no end mark; data follows at sector 14, so
  // the area cannot grow.
  for (uint32_t n = 0; n < 112; ++n) put_root_entry(n, "FILE    TXT", 0x20, 0, 0);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->free_slot(0).error(), DosError::kAccessDenied);
  auto slots = volume->read_slots(0);
  ASSERT_TRUE(slots.ok());
  EXPECT_EQ(slots->size(), 112u) << "the root ends with its last slot";
}

TEST_F(VolumeTest, TakingTheEndMarkKeepsTheDirectoryEnded) {
  put_root_entry(0, "A          ", 0x20, 0, 0);
  // Stale bytes after the end mark must not turn into entries.
  put_root_entry(2, "STALE      ", 0x20, 0, 0);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  auto slot = volume->free_slot(0);
  ASSERT_TRUE(slot.ok());
  EXPECT_EQ(slot->index, 1u);
  std::array<uint8_t, 32> entry{};
  std::copy_n("B          ", 11, entry.begin());
  ASSERT_TRUE(volume->write_slot(*slot, entry).ok());
  auto slots = volume->read_slots(0);
  ASSERT_TRUE(slots.ok());
  // free_slot() moved the end mark to slot 2, over the stale entry; otherwise that would be listed
  // third.
  EXPECT_EQ(slots->size(), 2u);
}

TEST_F(VolumeTest, DeletingAnEntryTakesItsLongNameEntriesAlong) {
  ShortName name;
  std::copy_n("LONGNA~1TXT", 11, name.begin());
  const uint8_t sum = long_name_checksum(name);
  // An unrelated long-name entry, then two that belong to LONGNA~1.TXT, then the short entry.
  for (uint32_t n = 0; n < 3; ++n) {
    uint8_t* slot = bytes_.data() + 7 * 512 + n * 32;
    slot[0] = static_cast<uint8_t>(n == 0 ? 0x41 : 0x42 - (n - 1));
    slot[entry_offset::kAttribute] = kLongNameAttribute;
    // The checksum of the short name ties a long-name entry to it; sum + 1 differs from sum even
    // when it wraps to 0.
    slot[13] = n == 0 ? static_cast<uint8_t>(sum + 1) : sum;
  }
  put_root_entry(3, "LONGNA~1TXT", 0x20, 0, 0);
  save();
  auto volume = mount();
  ASSERT_NE(volume, nullptr);
  ASSERT_TRUE(volume->delete_entry(0, EntryPos{7, 3}).ok());
  auto slots = volume->read_slots(0);
  ASSERT_TRUE(slots.ok());
  ASSERT_EQ(slots->size(), 4u);
  EXPECT_EQ(slot_kind((*slots)[0].bytes), SlotKind::kLongName) << "another entry's stays";
  EXPECT_EQ(slot_kind((*slots)[1].bytes), SlotKind::kDeleted);
  EXPECT_EQ(slot_kind((*slots)[2].bytes), SlotKind::kDeleted);
  EXPECT_EQ(slot_kind((*slots)[3].bytes), SlotKind::kDeleted);
  auto reused = volume->free_slot(0);
  ASSERT_TRUE(reused.ok());
  // Slot 1 is the first deleted one, ahead of the end mark at slot 4.
  EXPECT_EQ(reused->index, 1u) << "a deleted slot is used again";
}

}  // namespace
}  // namespace fat

namespace fat {
namespace {

// Runs the same label change on two images that differ in the extended boot record.
TEST(VolumeBootLabel, FollowsTheRootLabelOnlyWithAnExtendedBootRecord) {
  testing_media::ScratchDir dir;
  for (const bool extended : {false, true}) {
    testing_media::VolumeLayout layout = testing_media::floppy_layout(media::FloppyType::k1440K);
    layout.extended_boot_record = extended;
    const auto path = dir / (extended ? "ebr.img" : "plain.img");
    ASSERT_TRUE(testing_media::write_volume(path, layout));
    const std::vector<uint8_t> before = testing_media::read_file(path);
    {
      media::DiskImage image(path);
      auto volume = Volume::mount(image);
      ASSERT_TRUE(volume.ok());
      const char label[] = "NEW LABEL  ";
      ASSERT_TRUE((*volume)->sync_boot_label(std::span<const char>(label, 11)).ok());
      ASSERT_TRUE((*volume)->flush().ok());
    }
    const std::vector<uint8_t> after = testing_media::read_file(path);
    if (extended) {
      // The label takes the 11 bytes 2Bh to 35h; everything from 36h on must be unchanged.
      EXPECT_EQ(std::string(after.begin() + 0x2B, after.begin() + 0x36), "NEW LABEL  ");
      EXPECT_TRUE(std::equal(after.begin() + 0x36, after.end(), before.begin() + 0x36));
    } else {
      EXPECT_EQ(after, before) << "2Bh of a plain boot sector is not a label";
    }
  }
}

}  // namespace
}  // namespace fat
