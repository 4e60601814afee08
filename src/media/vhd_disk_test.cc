/*
 * Checks that a VHD image made by qemu-img can be opened, read and written through open_disk, and
 * that qemu-img then reads back the same bytes. Each test runs once for a fixed and once for a
 * dynamic image, on a new 16 MiB file that SetUp creates. The write test closes the disk before
 * qemu-img opens the file, then compares the file's own structures with the bytes it had before
 * the first write. The other test damages the footer and expects the open to be refused.
 */
#include "media/vhd_disk.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/open_disk.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::read_file;
using testing_media::run_tool;
using testing_media::ScratchDir;

std::vector<uint8_t> sector_of(uint8_t fill, uint32_t count = 1) {
  return std::vector<uint8_t>(size_t{count} * kSectorSize, fill);
}

class VhdDiskTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
    // rely on path_ naming a complete image.
    if (testing_media::find_tool("qemu-img").empty()) {
      GTEST_SKIP() << "qemu-img is not installed (Debian package qemu-utils)";
    }
    path_ = dir_ / "disk.vhd";
    const auto made =
        run_tool("qemu-img", {"create", "-q", "-f", "vpc", "-o",
                              std::string("subformat=") + GetParam(), path_.string(), "16M"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

  ScratchDir dir_;
  std::filesystem::path path_;
};

TEST_P(VhdDiskTest, WritesReachTheDiskQemuReadsAndNothingElseChanges) {
  const std::vector<uint8_t> before = read_file(path_);
  struct Write {
    uint64_t sector;
    uint32_t count;
    uint8_t fill;
  };
  // The first sector, one in the middle of a block, a run across the 2 MiB block boundary, and
  // the last sector; one sector written twice.
  uint64_t sectors = 0;
  std::vector<Write> writes;
  {
    // The disk lives only in this scope, so it is closed before qemu-img opens the same file.
    auto opened = open_disk(path_);
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(opened->container, Container::kVhd);
    Disk& disk = *opened->disk;
    sectors = disk.sector_count();
    EXPECT_GE(sectors, 16u * 2048);
    EXPECT_TRUE(disk.fixed_size());
    writes = {
        {0, 1, 0xA1}, {1000, 3, 0xB2}, {4094, 4, 0xC3}, {sectors - 1, 1, 0xD4}, {1001, 1, 0xE5}};
    std::vector<uint8_t> out(kSectorSize);
    // Sector 5000 is in the second block (4096 to 8191). The read must come before the writes, as
    // the run at 4094 reaches into that block.
    ASSERT_EQ(disk.read(5000, 1, out), MediaStatus::kOk);
    EXPECT_EQ(out, sector_of(0)) << "a block never written reads as zeros";
    for (const Write& w : writes) {
      ASSERT_EQ(disk.write(w.sector, w.count, sector_of(w.fill, w.count)), MediaStatus::kOk);
    }
    // Sectors count from 0, so the sector count is itself the first number past the end.
    EXPECT_EQ(disk.write(sectors, 1, sector_of(1)), MediaStatus::kOutOfRange);
    std::vector<uint8_t> run(4 * kSectorSize);
    ASSERT_EQ(disk.read(4094, 4, run), MediaStatus::kOk);
    EXPECT_EQ(run, sector_of(0xC3, 4));
    ASSERT_EQ(disk.sync(), MediaStatus::kOk);
  }
  std::vector<uint8_t> expected(sectors * kSectorSize, 0);
  // Replayed in the order of the writes, so the later one wins: 1000 to 1002 become B2, then 1001
  // becomes E5.
  for (const Write& w : writes) {
    std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(w.sector * kSectorSize),
                w.count * kSectorSize, w.fill);
  }
  const auto raw = dir_ / "back.raw";
  const auto converted =
      run_tool("qemu-img", {"convert", "-f", "vpc", "-O", "raw", path_.string(), raw.string()});
  ASSERT_EQ(converted.exit_code, 0) << converted.output;
  EXPECT_TRUE(read_file(raw) == expected) << "qemu-img reads other bytes than were written";
  const auto check = run_tool("qemu-img", {"check", "-f", "vpc", path_.string()});
  // qemu-img has no consistency check for this format (exit 63); anything it finds otherwise is
  // a fault.
  EXPECT_TRUE(check.exit_code == 0 || check.exit_code == 63) << check.output;

  const std::vector<uint8_t> after = read_file(path_);
  ASSERT_GE(after.size(), before.size());
  // Taken from the end of each file, not from a fixed offset: a dynamic image that has grown has
  // its footer further on.
  const std::vector<uint8_t> footer(before.end() - kSectorSize, before.end());
  EXPECT_TRUE(std::equal(footer.begin(), footer.end(), after.end() - kSectorSize))
      << "the footer ends the file, unchanged";
  // The 1536 bytes are the 512 of the footer copy and the 1024 of the header. The block allocation
  // table is not compared, because allocating a block changes it.
  if (std::string(GetParam()) == "dynamic") {
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 1536, after.begin()))
        << "the footer copy and the header are unchanged";
    EXPECT_GT(after.size(), before.size()) << "written blocks were allocated at the end";
  } else {
    EXPECT_EQ(after.size(), before.size());
  }
}

TEST_P(VhdDiskTest, ADamagedFooterIsRefusedWithWhatIsWrong) {
  std::vector<uint8_t> bytes = read_file(path_);
  bytes[bytes.size() - kSectorSize + 64] ^= 0xFF;  // the checksum
  ASSERT_TRUE(testing_media::write_file(path_, bytes));
  auto opened = open_disk(path_);
  EXPECT_FALSE(opened);
  EXPECT_EQ(opened.error().reason, "VHD footer checksum does not match");
}

INSTANTIATE_TEST_SUITE_P(Subformats, VhdDiskTest, ::testing::Values("fixed", "dynamic"),
                         [](const auto& subformat) { return std::string(subformat.param); });

}  // namespace
}  // namespace media
