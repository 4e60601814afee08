// What a copy job asks of an image, counted in sector writes through a fault-injecting disk (no
// timings): FAT and directory sectors are written at most once per file, and the attributes set
// right after a close go out with the entry, for a fresh copy and for an update alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "dos/fat/boot_parameters.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "media/raw_file_disk.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/fault_injecting_disk.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 24;

// Sector writes by region of the volume.
struct WriteCount {
  size_t fat = 0;
  size_t root = 0;
  size_t data = 0;
};

class ImageWriteCountTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const auto made =
        testing_media::run_tool("mkfs.fat", {"-C", "-F", "16", "-s", "4", disk_.string(), "20000"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    params_ = *fat::parse_boot_sector(testing_media::read_file(disk_));
  }

  // Copies kFiles files of 100 bytes (with this stamp) from C:\DATA to D:\ and counts the writes.
  WriteCount copy_files(int64_t mtime) {
    for (int i = 0; i < kFiles; ++i) {
      write_host_file(sources_ / "DATA" / ("F" + std::to_string(i) + ".TXT"), pattern(100, i),
                      mtime);
    }
    testkit::JobHarness harness;
    harness.mount_host('C', sources_);
    auto disk =
        std::make_unique<testing_media::FaultInjectingDisk>(media::make_raw_file_disk(disk_));
    const testing_media::FaultInjectingDisk& counted = *disk;
    harness.mount('D',
                  dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(std::move(disk))));
    const testkit::JobRun run = harness.run("C:\\DATA\\*.* D:\\");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Files Copied  " + std::to_string(kFiles)), std::string::npos)
        << run.output;
    WriteCount count;
    for (uint64_t sector : counted.written()) {
      if (sector < params_.fat_start) continue;
      if (sector < params_.root_start) {
        ++count.fat;
      } else if (sector < params_.data_start) {
        ++count.root;
      } else {
        ++count.data;
      }
    }
    return count;
  }

  testkit::TempDir dir_;
  fs::path sources_ = dir_.path() / "sources";
  fs::path disk_ = dir_.path() / "fat16.img";
  fat::BootParameters params_;
};

TEST_F(ImageWriteCountTest, AFreshCopyWritesFatAndDirectorySectorsOncePerFile) {
  const WriteCount count = copy_files(800000000);
  EXPECT_EQ(count.data, static_cast<size_t>(kFiles)) << "one cluster of data each";
  // Each file's chain lies in the first FAT sector, written to both copies once per file.
  EXPECT_LE(count.fat, size_t{2} * kFiles);
  // The entry, with the attributes set after the close, in one write per file; the entries fill
  // a second root sector, whose first slot's end mark is written once more.
  EXPECT_LE(count.root, static_cast<size_t>(kFiles) + 2);
}

TEST_F(ImageWriteCountTest, AnUpdateWritesFatAndDirectorySectorsOncePerFileToo) {
  (void)copy_files(800000000);
  const WriteCount count = copy_files(900000000);
  EXPECT_EQ(count.data, static_cast<size_t>(kFiles));
  // Each old chain is freed once its entry names the new copy on the disk, and goes out with the
  // next file's chain; the last one at the end of the job.
  EXPECT_LE(count.fat, size_t{2} * (kFiles + 1));
  // The entry must name the new copy on the disk before the old chain is freed; it goes out
  // together with the previous file's attributes.
  EXPECT_LE(count.root, static_cast<size_t>(kFiles) + 2);
}

}  // namespace
}  // namespace faults
