/*
 * Tests block device disks at two levels: a table of made-up kernel answers over a plain file, and
 * real loop devices attached with losetup. The loop tests write a floppy image, attach it, work on
 * it through open_disk or a FloppySlot, and skip where no loop device can be had. In each of them
 * the scratch directory is declared before the loop device, so the device is detached before the
 * directory object is destroyed.
 */
#include "media/block_device_disk.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/floppy_slot.h"
#include "media/open_disk.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

// The checks on what the kernel says, through the seam: a descriptor on a plain file stands for
// the device.
TEST(BlockDeviceDisk, TheKernelsAnswersDecideSizeProtectionAndRefusal) {
  struct Case {
    const char* what;
    BlockDeviceFacts facts;
    bool open;  // a descriptor (false: no medium)
    // The expected start of the refusal. When it is empty the disk must open, and only then are
    // the fields after it looked at.
    const char* refusal;
    bool present;
    bool write_protected;
  };
  const Case cases[] = {
      {"a 1.44M medium", {512, 1474560, false}, true, "", true, false},
      {"a read-only device", {512, 1474560, true}, true, "", true, true},
      {"4096-byte sectors",
       {4096, 1474560, false},
       true,
       "a device of 4096-byte sectors",
       false,
       false},
      {"no medium", {}, false, "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto path = dir / "dev";
    // The file has the full size of the medium, 2880 * 512 = 1474560 bytes, so the write to the
    // last sector below falls inside it.
    ASSERT_TRUE(testing_media::write_file(path, std::vector<uint8_t>(1474560, 0x5A)));
    // Not closed in this test: make_block_device_disk takes the descriptor over, both when it
    // opens and when it refuses.
    const int fd = c.open ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
    const DiskOpening opened = make_block_device_disk(path, fd, true, c.facts);
    if (std::string(c.refusal).size() > 0) {
      EXPECT_FALSE(opened);
      // rfind with position 0 matches only at the very start, so the reason may go on after the
      // expected words.
      EXPECT_EQ(opened.error().reason.rfind(c.refusal, 0), 0u) << opened.error().reason;
      continue;
    }
    ASSERT_TRUE(opened) << opened.error().reason;
    Disk& disk = **opened;
    EXPECT_EQ(disk.present(), c.present);
    EXPECT_TRUE(disk.fixed_size());
    std::vector<uint8_t> sector(kSectorSize);
    // An absent disk is done after these two checks, so its write_protected column is not
    // compared.
    if (!c.present) {
      EXPECT_EQ(disk.sector_count(), 0u);
      EXPECT_EQ(disk.read(0, 1, sector), MediaStatus::kNoFile) << "an empty drive";
      continue;
    }
    // 1474560 / 512 = 2880, which makes 2879 the last valid sector and 2880 the first one past the
    // end, as the writes below use them.
    EXPECT_EQ(disk.sector_count(), 2880u);
    EXPECT_EQ(disk.write_protected(), c.write_protected);
    EXPECT_EQ(disk.resize(2880), MediaStatus::kOk) << "formatting the medium it holds";
    EXPECT_EQ(disk.resize(1440), MediaStatus::kIoError) << "never another size";
    EXPECT_EQ(disk.write(2879, 1, sector),
              c.write_protected ? MediaStatus::kWriteProtected : MediaStatus::kOk);
    // The protected device gives kWriteProtected here too, since write() asks whether it may write
    // before it looks at the range.
    EXPECT_EQ(disk.write(2880, 1, sector),
              c.write_protected ? MediaStatus::kWriteProtected : MediaStatus::kOutOfRange);
  }
}

// A loop device: the real ioctls, O_EXCL and the lock. Needs root and a kernel with loop devices.
class LoopDevice {
 public:
  // Leaves device_ empty when the user is not root, losetup is not found or attaching fails.
  // Callers test for that and skip.
  explicit LoopDevice(const std::filesystem::path& image) {
    if (::geteuid() != 0 || testing_media::find_tool("losetup").empty()) return;
    const auto run = testing_media::run_tool("losetup", {"--find", "--show", image.string()});
    if (run.exit_code != 0) return;
    // losetup prints the device's path and a newline, which is cut off here. Without a newline,
    // find gives npos and substr keeps the whole output.
    device_ = run.output.substr(0, run.output.find('\n'));
  }
  ~LoopDevice() {
    // Detaches only what the constructor attached; an empty name means there is nothing to undo.
    if (!device_.empty()) (void)testing_media::run_tool("losetup", {"--detach", device_});
  }
  // A copy would detach the same device a second time, perhaps after it had been given to another
  // image.
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;
  const std::string& device() const { return device_; }

 private:
  std::string device_;
};

TEST(BlockDeviceDisk, ALoopDeviceIsADiskOfItsImagesSizeAndOneHolderAtATime) {
  ScratchDir dir;
  const auto image = dir / "floppy.img";
  ASSERT_TRUE(testing_media::write_floppy(image, FloppyType::k1440K));
  LoopDevice loop(image);
  if (loop.device().empty()) {
    GTEST_SKIP() << "no loop device: this test needs root and losetup with loop devices working";
  }
  {
    auto opened = open_disk(loop.device());
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(opened->container, Container::kBlockDevice);
    EXPECT_EQ(opened->disk->sector_count(), 2880u);
    EXPECT_FALSE(opened->disk->write_protected());
    // The first disk is still open at this point, so its exclusive hold makes this open fail with
    // EBUSY, which becomes the "in use" refusal.
    auto second = open_disk(loop.device());
    EXPECT_FALSE(second) << "O_EXCL: one holder at a time";
    EXPECT_NE(second.error().reason.find("in use"), std::string::npos) << second.error().reason;
    const std::vector<uint8_t> sector(kSectorSize, 0x3C);
    ASSERT_EQ(opened->disk->write(100, 1, sector), MediaStatus::kOk);
    ASSERT_EQ(opened->disk->sync(), MediaStatus::kOk);
  }
  // The block above has ended, so the disk is closed, and its sync() succeeded before that. Sector
  // 100 starts at byte 100 * 512 = 51200 of the image.
  EXPECT_EQ(testing_media::read_file(image)[100 * kSectorSize], 0x3C);
}

TEST(BlockDeviceDisk, AFloppyDriveReadsTheDeviceAfreshAfterEachDiskChange) {
  ScratchDir dir;
  const auto image = dir / "floppy.img";
  ASSERT_TRUE(testing_media::write_floppy(image, FloppyType::k1440K));
  LoopDevice loop(image);
  if (loop.device().empty()) {
    GTEST_SKIP() << "no loop device: this test needs root and losetup with loop devices working";
  }
  // Collects the lines the slot reports, so that a failure further down can show them.
  std::string reported;
  auto opened = FloppySlot::open(FloppyType::k1440K, *DiskSeries::parse(loop.device()),
                                 [&](const std::string& line) { reported += line; });
  ASSERT_TRUE(opened) << opened.error().reason;
  FloppySlot& slot = **opened;
  ASSERT_NE(slot.disk(), nullptr);
  std::vector<uint8_t> sector(kSectorSize);
  ASSERT_EQ(slot.disk()->read(0, 1, sector), MediaStatus::kOk);
  // A copy, because the next reads reuse the sector buffer; it is what an unchanged drive must
  // still return.
  const std::vector<uint8_t> before = sector;
  // The user swaps the medium: another one is in the drive now (written past the drive's cache).
  const int other = ::open(loop.device().c_str(), O_RDWR | O_CLOEXEC);
  // The open above leaves O_EXCL out, so an exclusive hold on the device does not turn it away.
  ASSERT_GE(other, 0);
  const std::vector<uint8_t> swapped(kSectorSize, 0x6B);
  // Overwrites sector 0, the very sector the slot has already read, so old and new contents can be
  // told apart.
  ASSERT_EQ(::pwrite(other, swapped.data(), swapped.size(), 0), 512);
  ::close(other);
  ASSERT_EQ(slot.disk()->read(0, 1, sector), MediaStatus::kOk);
  EXPECT_EQ(sector, before) << "the drive keeps what it read until a disk change";
  // Without this call the slot would go on returning the earlier contents, as the check just above
  // shows.
  slot.change_disk();
  ASSERT_NE(slot.disk(), nullptr) << "a device stays in the drive: " << reported;
  ASSERT_EQ(slot.disk()->read(0, 1, sector), MediaStatus::kOk);
  EXPECT_EQ(sector, swapped) << "after the prompt, the medium is read afresh";
}

}  // namespace
}  // namespace media
