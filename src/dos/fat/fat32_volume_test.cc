// FAT32 volumes made by mkfs.fat: the FAT read by sectors, FSInfo, mirroring, reserved bits, and
// a commit of the FAT that meets a failing disk.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dos/fat/byte_order.h"
#include "dos/fat/volume.h"
#include "gtest/gtest.h"
#include "media/raw_file_disk.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace fat {
namespace {

using testing_media::run_tool;

// Forwards to a disk and notes every sector read; after writes_allowed writes the disk counts as
// taken out, as a card pulled in the middle of a commit.
class WatchedDisk final : public media::Disk {
 public:
  explicit WatchedDisk(std::unique_ptr<media::Disk> target) : target_(std::move(target)) {}

  std::vector<uint64_t> sectors_read;
  // Answers of writable() that may still say yes; -1: no limit.
  mutable int writes_allowed = -1;

  const std::string& name() const override { return target_->name(); }
  bool present() const override { return target_->present(); }
  uint64_t sector_count() const override { return target_->sector_count(); }
  bool write_protected() const override { return target_->write_protected(); }
  media::MediaStatus writable() const override {
    if (writes_allowed == 0) return media::MediaStatus::kNoFile;
    if (writes_allowed > 0) --writes_allowed;
    return target_->writable();
  }
  media::MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    for (uint32_t i = 0; i < count; ++i) sectors_read.push_back(first + i);
    return target_->read(first, count, out);
  }
  media::MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    return target_->write(first, count, in);
  }
  media::MediaStatus sync() override { return target_->sync(); }
  media::MediaStatus resize(uint64_t sectors) override { return target_->resize(sectors); }

 private:
  std::unique_ptr<media::Disk> target_;
};

class Fat32VolumeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_media::find_tool("mkfs.fat").empty())
      GTEST_SKIP() << "mkfs.fat (dosfstools) missing";
  }

  // mkfs.fat -F 32 with these options on a sparse image of this many KiB.
  void make(const std::vector<std::string>& options, uint64_t kilobytes) {
    std::vector<std::string> arguments = {"-C", "-F", "32"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(path_.string());
    arguments.push_back(std::to_string(kilobytes));
    const auto run = run_tool("mkfs.fat", arguments);
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }

  void mount() {
    auto disk = std::make_unique<WatchedDisk>(media::make_raw_file_disk(path_));
    disk_ = disk.get();
    volume_.reset();
    image_ = std::make_unique<media::DiskImage>(std::move(disk));
    auto v = Volume::mount(*image_);
    ASSERT_TRUE(v.ok());
    volume_ = std::move(v.value());
  }

  void unmount() {
    volume_.reset();
    image_.reset();
    disk_ = nullptr;
  }

  std::vector<uint8_t> sector_of_file(uint64_t sector) {
    const std::vector<uint8_t> bytes = testing_media::read_file(path_);
    return std::vector<uint8_t>(bytes.begin() + sector * 512, bytes.begin() + (sector + 1) * 512);
  }

  testing_media::ScratchDir dir_;
  std::filesystem::path path_ = dir_ / "fat32.img";
  WatchedDisk* disk_ = nullptr;
  std::unique_ptr<media::DiskImage> image_;
  std::unique_ptr<Volume> volume_;
};

TEST_F(Fat32VolumeTest, MountingA32GiBVolumeReadsTheBootSectorFSInfoAndTheRootOnly) {
  make({}, 32ull * 1024 * 1024);
  mount();
  const BootParameters& p = volume_->params();
  ASSERT_EQ(p.type, FatType::kFat32);
  ASSERT_GT(p.sectors_per_fat, 10000u);
  auto slots = volume_->read_slots(0);
  ASSERT_TRUE(slots.ok());
  EXPECT_EQ(volume_->fat().free_count(), p.cluster_count - 1) << "the count FSInfo gives";
  // The cache reads ahead from each sector it misses; still, nothing but the reserved area (with
  // the first FAT sectors in its read-ahead) and the root's cluster is read.
  const uint64_t root = p.cluster_sector(p.root_cluster);
  for (uint64_t sector : disk_->sectors_read) {
    EXPECT_TRUE(sector < 64 || (sector >= root && sector < root + 64)) << sector;
  }
  EXPECT_LE(disk_->sectors_read.size(), 128u) << "of a FAT of " << p.sectors_per_fat << " sectors";
}

TEST_F(Fat32VolumeTest, FSInfoIsUnknownWhileTheFatChangesAndTrueAfterAFlush) {
  make({"-s", "1"}, 70000);
  mount();
  const uint32_t free_before = volume_->fat().free_count();
  uint32_t last = 0;
  for (int i = 0; i < 1000; ++i) {
    auto added = volume_->allocate_after(last);
    ASSERT_TRUE(added.ok());
    last = *added;
  }
  ASSERT_TRUE(volume_->commit().ok());
  ASSERT_EQ(image_->flush(), media::MediaStatus::kOk);
  const uint16_t info = volume_->params().fsinfo_sector;
  EXPECT_EQ(load32(sector_of_file(info), 488), 0xFFFFFFFFu) << "unknown while the FAT changes";
  ASSERT_TRUE(volume_->flush().ok());
  EXPECT_EQ(load32(sector_of_file(info), 488), free_before - 1000);
  EXPECT_EQ(load32(sector_of_file(info), 492), last);
  unmount();
  mount();
  EXPECT_EQ(volume_->fat().free_count(), free_before - 1000);
}

TEST_F(Fat32VolumeTest, EntriesKeepTheirTopFourBits) {
  make({"-s", "1"}, 70000);
  const uint64_t fat = 32;  // mkfs.fat's reserved sectors
  std::vector<uint8_t> bytes = testing_media::read_file(path_);
  bytes[fat * 512 + 10 * 4 + 3] = 0xA0;  // entry 10: free, with reserved bits set
  ASSERT_TRUE(testing_media::write_file(path_, bytes));
  mount();
  EXPECT_EQ(volume_->fat().get(10), 0u);
  ASSERT_TRUE(volume_->fat().set(10, 0x0FFFFFFF));
  EXPECT_EQ(volume_->fat().get(10), 0x0FFFFFFFu);
  ASSERT_TRUE(volume_->flush().ok());
  unmount();
  for (uint32_t copy = 0; copy < 2; ++copy) {
    const std::vector<uint8_t> sector =
        sector_of_file(fat + copy * load32(sector_of_file(0), 0x24));
    EXPECT_EQ(load32(sector, 10 * 4), 0xAFFFFFFFu) << "copy " << copy;
  }
}

TEST_F(Fat32VolumeTest, ACopyOfTheFatThatACutRunLeftBehindIsMendedByTheNextChange) {
  // A run cut off between the copies of a FAT sector: the first copy holds a chain the second
  // does not. The next run writes every sector that differs to both copies with its first change
  // where the FSInfo sector tells no free count (the cut run took it away); a volume whose FSInfo
  // gives one was left whole, and its second FAT is not even read.
  for (const bool count_given : {false, true}) {
    SCOPED_TRACE(count_given ? "FSInfo gives a free count" : "FSInfo tells no free count");
    std::filesystem::remove(path_);
    make({"-s", "1"}, 70000);
    std::vector<uint8_t> bytes = testing_media::read_file(path_);
    const uint32_t per_fat = load32(bytes, 0x24);
    const size_t fat0 = 32 * 512;
    const size_t fat1 = fat0 + size_t{per_fat} * 512;
    const size_t far = 300 * 512;  // a sector of the FAT that the change below leaves alone
    store32(bytes, fat0 + far + 4, 0x0FFFFFFF);
    if (!count_given) store32(bytes, load16(bytes, 0x30) * 512 + 488, 0xFFFFFFFF);
    ASSERT_TRUE(testing_media::write_file(path_, bytes));
    mount();
    ASSERT_TRUE(volume_->allocate_after(0).ok());
    ASSERT_TRUE(volume_->flush().ok());
    const bool second_read =
        std::any_of(disk_->sectors_read.begin(), disk_->sectors_read.end(), [&](uint64_t sector) {
          // Past what a read-ahead over the end of the first copy takes along.
          return sector >= fat1 / 512 + 64 && sector < fat1 / 512 + per_fat;
        });
    unmount();
    const std::vector<uint8_t> after = testing_media::read_file(path_);
    EXPECT_EQ(load32(after, fat0 + far + 4), 0x0FFFFFFFu) << "the first copy is the one kept";
    EXPECT_EQ(load32(after, fat1 + far + 4), count_given ? 0u : 0x0FFFFFFFu);
    EXPECT_EQ(second_read, !count_given);
    EXPECT_TRUE(std::equal(after.begin() + fat0, after.begin() + fat0 + 512, after.begin() + fat1))
        << "the sector changed goes to both copies";
  }
}

TEST_F(Fat32VolumeTest, WithMirroringOffOnlyTheActiveFatIsReadAndWritten) {
  make({"-s", "1"}, 70000);
  std::vector<uint8_t> bytes = testing_media::read_file(path_);
  store16(bytes, 0x28, 0x81);  // mirroring off, FAT 1 active
  const uint32_t per_fat = load32(bytes, 0x24);
  const size_t fat0 = 32 * 512;
  const size_t fat1 = fat0 + size_t{per_fat} * 512;
  store32(bytes, fat1 + 20 * 4, 21);  // a chain 20 -> 21 in the active FAT only
  store32(bytes, fat1 + 21 * 4, 0x0FFFFFFF);
  ASSERT_TRUE(testing_media::write_file(path_, bytes));
  const std::vector<uint8_t> fat0_before(bytes.begin() + fat0, bytes.begin() + fat0 + 512);
  mount();
  auto chain = volume_->fat().chain(20);
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(*chain, (std::vector<uint32_t>{20, 21}));
  ASSERT_TRUE(volume_->allocate_after(21).ok());
  ASSERT_TRUE(volume_->flush().ok());
  unmount();
  const std::vector<uint8_t> after = testing_media::read_file(path_);
  EXPECT_TRUE(std::equal(fat0_before.begin(), fat0_before.end(), after.begin() + fat0))
      << "the inactive FAT is left alone";
  EXPECT_NE(load32(after, fat1 + 21 * 4), 0x0FFFFFFFu) << "the chain grew in the active FAT";
}

}  // namespace
}  // namespace fat

namespace fat {
namespace {

// A commit of FAT sectors whose disk goes away half-way: what was not written stays to be written.
TEST(VolumeCommit, AFatCommitCutShortKeepsTheUnwrittenSectors) {
  testing_media::ScratchDir dir;
  const auto path = dir / "disk.img";
  ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k720K));
  auto owned = std::make_unique<WatchedDisk>(media::make_raw_file_disk(path));
  WatchedDisk& disk = *owned;
  media::DiskImage image(std::move(owned));
  auto mounted = Volume::mount(image);
  ASSERT_TRUE(mounted.ok());
  Volume& volume = **mounted;
  // 700 clusters: a chain whose FAT12 entries fill the three FAT sectors.
  uint32_t last = 0;
  for (int i = 0; i < 700; ++i) {
    auto added = volume.allocate_after(last);
    ASSERT_TRUE(added.ok());
    last = *added;
  }
  ASSERT_EQ(volume.fat().dirty_sectors(), (std::vector<uint32_t>{0, 1, 2}));
  // The disk is gone when the commit begins (the cache asks once per operation whether it may
  // write): no sector counts as written.
  disk.writes_allowed = 0;
  EXPECT_FALSE(volume.commit().ok());
  EXPECT_EQ(volume.fat().dirty_sectors(), (std::vector<uint32_t>{0, 1, 2})) << "nothing forgotten";
  disk.writes_allowed = -1;
  ASSERT_TRUE(volume.flush().ok());
  EXPECT_TRUE(volume.fat().dirty_sectors().empty());
  mounted.value().reset();
  const std::vector<uint8_t> bytes = testing_media::read_file(path);
  EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.begin() + 4 * 512, bytes.begin() + 4 * 512))
      << "both FAT copies hold the whole chain";
  media::DiskImage again(path);
  auto remounted = Volume::mount(again);
  ASSERT_TRUE(remounted.ok());
  auto chain = (*remounted)->fat().chain(2);
  ASSERT_TRUE(chain.ok());
  EXPECT_EQ(chain->size(), 700u);
}

}  // namespace
}  // namespace fat
