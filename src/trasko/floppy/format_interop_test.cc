// Disks formatted here, read by the host's FAT tools (mtools and dosfstools).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/bios/fault_injecting_bios.h"
#include "testing/job/job_harness.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "trasko/floppy/boot_block.h"
#include "trasko/floppy/format_command.h"
#include "trasko/floppy/media_table.h"
#include "trasko/program.h"

namespace trasko {
namespace {

using media::FloppyType;

// One medium in the terms of everyone involved: the drive to mount, the size handed to
// format_command and the table record. The cylinder and sector counts are written out here instead
// of being read from the record, so the minfo test does not just compare the table with itself.
struct MediumCase {
  const char* name;
  FloppyType drive;
  // Negative means a forced format. Only the magnitude picks the medium: -360 resolves to index 1
  // of the size table.
  float size;
  Medium medium;
  int cylinders;
  int sectors;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes of the struct.
void PrintTo(const MediumCase& c, std::ostream* os) { *os << c.name; }

const MediumCase kMedia[] = {
    {"360K", FloppyType::k360K, -360.0F, Medium::k360K, 40, 9},
    {"1200K", FloppyType::k1200K, -1200.0F, Medium::k1200K, 80, 15},
    {"720K", FloppyType::k720K, -720.0F, Medium::k720K, 80, 9},
    {"1440K", FloppyType::k1440K, -1440.0F, Medium::k1440K, 80, 18},
};

// Every test starts from a floppy that SetUp has just formatted through the real command, on the
// fault-free BIOS of the harness. The harness is a member, so the mounted image outlives the
// Program that SetUp builds and later steps work on the same disk.
class FormatInteropTest : public ::testing::TestWithParam<MediumCase> {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    // A fatal failure in SetUp keeps the test body from running, so a host without the tools fails
    // here with the list of what is missing.
    ASSERT_TRUE(missing.empty()) << missing;
    const MediumCase& c = GetParam();
    harness_.mount_floppy('A', "a.img", c.drive);
    harness_.dos().install_critical_error_handler();
    Program program(Platform{harness_.dos(), harness_.image_bios(), harness_.console()});
    int16_t result = 0;
    format_command(program, c.size, result, "A:");
    ASSERT_EQ(result, 0) << harness_.console().output();
  }
  // The image as the host tools see it, everything written out.
  std::string image() {
    // This must come before a host tool opens the file. A test that changes the disk through DOS
    // has to call image() again afterwards, as the label test does.
    harness_.dos().prepare_exit();
    return (harness_.root() / "a.img").string();
  }

  testkit::JobHarness harness_;
};

TEST_P(FormatInteropTest, FsckFindsNothingButTheLabelRemark) {
  EXPECT_TRUE(testing_media::fsck_clean(image()));
}

TEST_P(FormatInteropTest, MinfoShowsTheGeometry) {
  const MediumCase& c = GetParam();
  // With -i the mtools work on the image file itself, and "::" names that image as the drive.
  const testing_media::ToolRun run = testing_media::run_tool("minfo", {"-i", image(), "::"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  const MediaRecord& r = media_record(c.medium);
  // Geometry comes from the case, the remaining numbers from the media record. Each expectation is
  // non-fatal, so one run lists all the lines that differ.
  for (const std::string& expected :
       {"sectors per track: " + std::to_string(c.sectors), std::string("heads: 2"),
        "cylinders: " + std::to_string(c.cylinders), std::string("banner:\"KORVANEL\""),
        "small size: " + std::to_string(r.total_sectors()) + " sectors",
        "cluster size: " + std::to_string(r.sectors_per_cluster()) + " sectors",
        "max available root directory slots: " + std::to_string(r.root_entries()),
        "sectors per fat: " + std::to_string(r.sectors_per_fat())}) {
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  }
}

TEST_P(FormatInteropTest, BootSectorAndFatsAreAsWritten) {
  const MediaRecord& r = media_record(GetParam().medium);
  const std::vector<uint8_t> disk = testing_media::read_file(image());
  // Fatal because the comparisons below index into the buffer without further checks. For 360K the
  // size is 720 * 512 = 368640 bytes.
  ASSERT_EQ(disk.size(), size_t{r.total_sectors()} * 512);
  std::array<uint8_t, 512> boot{};
  // The expected sector is built again from the same record and compared with all 512 bytes of
  // sector 0.
  build_boot_sector(r, boot);
  EXPECT_TRUE(std::equal(boot.begin(), boot.end(), disk.begin()));
  EXPECT_EQ(std::string(disk.begin() + 3, disk.begin() + 11), "KORVANEL");
  // The first FAT starts at byte 512, after the single reserved sector, and the second follows
  // directly. For 360K a FAT is 2 * 512 = 1024 bytes, so the copies start at 512 and 1536.
  const size_t fat_bytes = size_t{r.sectors_per_fat()} * 512;
  EXPECT_TRUE(std::equal(disk.begin() + 512, disk.begin() + 512 + fat_bytes,
                         disk.begin() + 512 + fat_bytes));
  // mtools reads an empty root.
  const testing_media::ToolRun dir = testing_media::run_tool("mdir", {"-i", image(), "-a", "::"});
  EXPECT_EQ(dir.exit_code, 0) << dir.output;
  EXPECT_NE(dir.output.find("No files"), std::string::npos) << dir.output;
}

TEST_P(FormatInteropTest, LabelWrittenThroughDosReadsBack) {
  // The label is 11 characters long, which fills the name field of a directory entry completely.
  ASSERT_TRUE(harness_.dos().create_volume_label(1, "TRASKO DISK"));
  const testing_media::ToolRun run = testing_media::run_tool("mlabel", {"-s", "-i", image(), "::"});
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("Volume label is TRASKO DISK"), std::string::npos) << run.output;
  EXPECT_TRUE(testing_media::fsck_clean(image()));
}

TEST_P(FormatInteropTest, BadTracksAreBadClustersToTheTools) {
  // Formatted again with one bad track in the middle of the disk.
  const MediumCase& c = GetParam();
  testkit::FaultInjectingBios faults(harness_.image_bios());
  // Cylinder 20 of 40 or 40 of 80. On 360K that track begins at sector (20 * 2 + 1) * 9 = 369, far
  // beyond the 12 sectors taken by the boot sector, FATs and root directory, so only data clusters
  // are hit.
  faults.add_bad_track({.cylinder = static_cast<uint8_t>(c.cylinders / 2), .head = 1});
  // This Program reaches the disk through the fault injector, while DOS and the console stay those
  // of the harness.
  Program program(Platform{harness_.dos(), faults, harness_.console()});
  int16_t result = 0;
  format_command(program, c.size, result, "A:");
  // 11 is the status whose message speaks of unusable bytes; it arrives here with a minus sign.
  ASSERT_EQ(result, -11);
  EXPECT_TRUE(testing_media::fsck_clean(image()));
  const testing_media::ToolRun dir = testing_media::run_tool("mdir", {"-i", image(), "::"});
  EXPECT_EQ(dir.exit_code, 0) << dir.output;
}

INSTANTIATE_TEST_SUITE_P(Media, FormatInteropTest, ::testing::ValuesIn(kMedia),
                         [](const auto& param_info) {
                           // Gives test names such as m360K. GoogleTest accepts only letters,
                           // digits and underscores here, so a case name with a dot, like 1.2M,
                           // would be rejected.
                           return std::string("m") + param_info.param.name;
                         });

}  // namespace
}  // namespace trasko
