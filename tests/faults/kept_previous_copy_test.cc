// An update that cannot complete keeps the previous copy whole: on a fixed image the new copy is
// written beside the old one, which changes only when the new one is complete; on a series the
// file goes on to the next disk, and the previous copy stays on the full one. Each image is read
// back with mtools and checked with fsck.fat -n.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/drive.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using testing_media::run_tool;

constexpr size_t kOldSize = 2u << 20;

enum class Volume { kFat16, kFat32 };
enum class Outcome { kPreviousKept, kNewCopy };

struct FixedCase {
  const char* name;
  Volume volume;
  uint64_t free_left;  // besides the old copy's place
  size_t new_size;     // larger than the old copy, which would be kept back otherwise
  Outcome outcome;
};

void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

const FixedCase kFixedCases[] = {
    // Larger than the free space and the old copy's place together: the job stops at the full
    // disk and the old copy is as it was.
    {"Fat16DiskFull", Volume::kFat16, 1u << 20, 4u << 20, Outcome::kPreviousKept},
    {"Fat32DiskFull", Volume::kFat32, 1u << 20, 4u << 20, Outcome::kPreviousKept},
    // Fits only where the old copy is: cut first and written there, as DOS does it.
    {"Fat16OnlyInTheOldPlace", Volume::kFat16, 1u << 20, (5u << 20) / 2, Outcome::kNewCopy},
    {"Fat32OnlyInTheOldPlace", Volume::kFat32, 1u << 20, (5u << 20) / 2, Outcome::kNewCopy},
    // Fits into the free space: written beside the old copy, which is freed at the close.
    {"Fat16Beside", Volume::kFat16, 3u << 20, (5u << 20) / 2, Outcome::kNewCopy},
    {"Fat32Beside", Volume::kFat32, 3u << 20, (5u << 20) / 2, Outcome::kNewCopy},
};

// The free bytes of an image as the drive gives them.
uint64_t free_bytes(const fs::path& image) {
  auto drive = dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  const dos::Result<dos::DiskSpace> space = drive->free_space();
  if (!space) return 0;
  return uint64_t{space->bytes_per_sector} * space->sectors_per_cluster * space->free_clusters;
}

// Puts a host file onto the image as mtools copies it, with this modification time.
void put(const fs::path& image, const fs::path& scratch, const std::string& name,
         const std::string& content, long stamp) {
  const fs::path host = scratch / name;
  write_host_file(host, content, stamp);
  ASSERT_EQ(run_tool("mcopy", {"-m", "-i", image.string(), host.string(), "::" + name}).exit_code,
            0);
}

// The image holds an older BIG.BIN and a filler that leaves about leave bytes free.
void fill_image(const fs::path& image, const fs::path& scratch, uint64_t leave) {
  put(image, scratch, "BIG.BIN", pattern(kOldSize, 1), 800000000);
  const uint64_t free = free_bytes(image);
  ASSERT_GT(free, leave);
  put(image, scratch, "FILLER.BIN", pattern(free - leave, 2), 800000000);
}

class KeptPreviousCopyTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  testkit::TempDir dir_;
};

class KeptOnAFixedImageTest : public KeptPreviousCopyTest,
                              public testing::WithParamInterface<FixedCase> {};

TEST_P(KeptOnAFixedImageTest, AnUpdateThatCannotCompleteLeavesTheOldFileWhole) {
  const FixedCase& c = GetParam();
  const fs::path image = dir_.path() / "d.img";
  const std::vector<std::string> make =
      c.volume == Volume::kFat16
          ? std::vector<std::string>{"-C", "-F", "16", "-s", "4", image.string(), "20000"}
          : std::vector<std::string>{"-C", "-F", "32", "-s", "1", image.string(), "40960"};
  ASSERT_EQ(run_tool("mkfs.fat", make).exit_code, 0);
  fill_image(image, dir_.path(), c.free_left);

  testkit::JobHarness harness;
  const fs::path c_drive = harness.mount_host('C');
  write_host_file(c_drive / "DATA" / "BIG.BIN", pattern(c.new_size, 3), 900000000);
  harness.mount_fixed_image('D', image);
  const testkit::JobRun run = harness.run("C:\\DATA\\*.* D:");
  if (c.outcome == Outcome::kPreviousKept) {
    EXPECT_NE(run.output.find("Disk Near full Unable to Continue"), std::string::npos)
        << run.output;
  }

  const std::map<std::string, std::string> files = image_files(image);
  ASSERT_EQ(files.count("BIG.BIN"), 1u) << run.output;
  EXPECT_TRUE(files.at("BIG.BIN") ==
              (c.outcome == Outcome::kPreviousKept ? pattern(kOldSize, 1) : pattern(c.new_size, 3)))
      << "BIG.BIN holds " << files.at("BIG.BIN").size() << " bytes\n"
      << run.output;
  EXPECT_EQ(files.size(), 2u) << "BIG.BIN and FILLER.BIN, nothing left beside them";
  EXPECT_TRUE(fsck_clean(image));
}

INSTANTIATE_TEST_SUITE_P(Updates, KeptOnAFixedImageTest, testing::ValuesIn(kFixedCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A floppy series: BIG.BIN does not fit onto the first disk, which holds an older copy. Enter at
// the prompt puts it onto the second disk; Escape and N stop the job before it lands there.
struct SeriesCase {
  const char* name;
  const char* keys;
  bool lands;
};

void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

const SeriesCase kSeriesCases[] = {
    {"GoesOnToTheNextDisk", "\n", true},
    {"StopsAtThePrompt", "\x1bN", false},
};

class KeptOnASeriesTest : public KeptPreviousCopyTest,
                          public testing::WithParamInterface<SeriesCase> {};

TEST_P(KeptOnASeriesTest, ThePreviousCopyStaysOnTheFullDisk) {
  const SeriesCase& c = GetParam();
  testkit::JobHarness harness;
  const fs::path first = harness.root() / "ser1.img";
  const fs::path second = harness.root() / "ser2.img";
  for (const fs::path& disk : {first, second}) {
    ASSERT_EQ(run_tool("mformat", {"-C", "-f", "1440", "-i", disk.string(), "::"}).exit_code, 0);
  }
  const fs::path scratch = dir_.path();
  put(first, scratch, "BIG.BIN", pattern(300000, 1), 800000000);
  put(first, scratch, "FILLER.BIN", pattern(900000, 2), 800000000);
  const fs::path c_drive = harness.mount_host('C');
  write_host_file(c_drive / "DATA" / "BIG.BIN", pattern(600000, 3), 900000000);
  harness.mount_floppy('A', "ser1.img,ser2.img");
  harness.console().type(c.keys);
  const testkit::JobRun run = harness.run("C:\\DATA\\*.* A:");
  EXPECT_NE(run.output.find("Disk Near full please insert another and press return"),
            std::string::npos)
      << run.output;

  const std::map<std::string, std::string> on_first = image_files(first);
  ASSERT_EQ(on_first.count("BIG.BIN"), 1u) << run.output;
  EXPECT_TRUE(on_first.at("BIG.BIN") == pattern(300000, 1))
      << "the previous copy holds " << on_first.at("BIG.BIN").size() << " bytes";
  EXPECT_EQ(on_first.size(), 2u);
  EXPECT_TRUE(fsck_clean(first));
  const std::map<std::string, std::string> on_second = image_files(second);
  if (c.lands) {
    ASSERT_EQ(on_second.count("BIG.BIN"), 1u) << run.output;
    EXPECT_TRUE(on_second.at("BIG.BIN") == pattern(600000, 3));
  } else {
    EXPECT_TRUE(on_second.empty()) << run.output;
  }
  EXPECT_TRUE(fsck_clean(second));
}

INSTANTIATE_TEST_SUITE_P(Series, KeptOnASeriesTest, testing::ValuesIn(kSeriesCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace faults
