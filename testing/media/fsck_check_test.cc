/*
 * Tests the verdict on fsck.fat reports in two ways. A table feeds canned reports and exit codes
 * to fsck_accepts, which needs no installed tool. The fixture then builds images in a scratch
 * directory and runs the real fsck.fat on them through fsck_clean, skipping when host tools are
 * missing.
 */
#include "testing/media/fsck_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace testing_media {
namespace {

constexpr char kBanner[] = "fsck.fat 4.2 (2021-01-31)\n";
// The remark and its fix are separate lines, because the report is judged line by line and each
// line must match a pattern in full.
constexpr char kNotValid[] =
    "Label '' stored in boot sector is not valid.\n"
    "  Auto-removing label from boot sector.\n";
constexpr char kDifferent[] =
    "Volume label 'BACKUP     ' stored in root directory and label 'NO NAME    ' stored in boot "
    "sector and different.\n"
    "  Auto-copying volume label from root directory to boot sector.\n";

// The flag for lost clusters stays at its default of false here, so the remarks of an interrupted
// write count as faults too.
TEST(FsckAcceptsTest, OnlyTheLabelRemarkExcusesExitOne) {
  struct Case {
    const char* what;
    int exit_code;
    std::string report;
    bool accepted;
  };
  const std::string b = kBanner;
  // A case passes only if the exit code is 0 or 1, every line is known, and exit 1 comes with a
  // label remark. "exit 1, only the fix" has nothing but known lines and still fails for want of
  // that remark, while exit 2 is refused before any line is read.
  const std::vector<Case> cases = {
      {"clean", 0, b + "a.img: 0 files, 0/2847 clusters\n", true},
      {"label not valid", 1,
       b + kNotValid + "\nLeaving filesystem unchanged.\na.img: 0 files, 0/2847 clusters\n", true},
      {"label different", 1, b + kDifferent + "a.img: 1 files, 0/354 clusters\n", true},
      {"label different, left unchanged", 1,
       b + kDifferent + "Leaving filesystem unchanged.\na.img: 3 files, 10/2847 clusters\n", true},
      {"label remark at exit 0", 0, b + kNotValid + "a.img: 0 files, 0/2847 clusters\n", true},
      {"exit 1 without a reason", 1, b + "a.img: 0 files, 0/2847 clusters\n", false},
      {"exit 1, only the fix", 1, b + "Leaving filesystem unchanged.\n", false},
      {"label remark beside differing FATs", 1,
       b + kNotValid + "FATs differ but appear to be intact.\na.img: 0 files, 0/2847 clusters\n",
       false},
      {"label remark beside a short chain", 1,
       b + kNotValid + "/OLD.TXT\n  File size is 5000 bytes, cluster chain length is 0 bytes.\n",
       false},
      {"lost clusters", 1,
       b + "Reclaimed 12 unused clusters (6144 bytes) in 1 chain.\n"
           "Leaving filesystem unchanged.\na.img: 1 files, 14/2847 clusters\n",
       false},
      {"truncated file", 1,
       b + "/Z.BIN\n  File size is 50000 bytes, cluster chain length is 0 bytes.\n"
           "  Truncating file to 0 bytes.\nLeaving filesystem unchanged.\n",
       false},
      {"differing FATs", 1, b + "FATs differ but appear to be intact. Using first FAT.\n", false},
      {"a fault at exit 0", 0, b + "FATs differ but appear to be intact. Using first FAT.\n",
       false},
      {"unreadable image", 1, b + "Got 0 bytes instead of 512 at 0\n", false},
      {"some other label complaint", 1,
       b + "Volume label 'A*B' stored in root directory is not valid.\n", false},
      {"label remark, but an error exit", 2, b + kNotValid, false},
      {"not started", -1, "fsck.fat: not installed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fsck_accepts({c.exit_code, c.report}), c.accepted) << c.report;
  }
}

class FsckCleanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = missing_tools_message();
    // A skip in SetUp also keeps the test body from running.
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
  ScratchDir dir_;
};

// Covers both boot sector forms: one with a label at 2Bh, the other with zero bytes there, which
// may draw the label remark that fsck_clean tolerates.
TEST_F(FsckCleanTest, FreshVolumesPass) {
  VolumeLayout with_record = floppy_layout(media::FloppyType::k1440K);
  with_record.extended_boot_record = true;
  ASSERT_TRUE(write_volume(dir_ / "record.img", with_record));
  ASSERT_TRUE(write_floppy(dir_ / "plain.img", media::FloppyType::k360K));
  EXPECT_TRUE(fsck_clean(dir_ / "record.img"));
  EXPECT_TRUE(fsck_clean(dir_ / "plain.img"));
}

TEST_F(FsckCleanTest, DamagedOrMissingImagesFail) {
  const VolumeLayout layout = floppy_layout(media::FloppyType::k720K);
  std::vector<uint8_t> bytes = build_volume(layout);
  // A cluster marked in use in the first FAT only: the copies differ and a chain is lost.
  const size_t fat = size_t{layout.reserved_sectors} * 512;
  // FAT12 entry 2 is the low 12 bits of bytes 3 and 4, so FF 0F makes it 0xFFF, an end mark, and
  // leaves entry 3 free. The second copy still has 0 there.
  bytes[fat + 3] = 0xFF;
  bytes[fat + 4] = 0x0F;
  ASSERT_TRUE(write_file(dir_ / "damaged.img", bytes));
  ASSERT_TRUE(write_file(dir_ / "empty.img", {}));
  // missing.img is never written, so the tool has no file to open.
  for (const char* name : {"damaged.img", "empty.img", "missing.img"}) {
    SCOPED_TRACE(name);
    const ::testing::AssertionResult verdict = fsck_clean(dir_ / name);
    EXPECT_FALSE(verdict);
    // The message must name the image, so that a failed test shows which disk was at fault.
    EXPECT_NE(std::string(verdict.message()).find(name), std::string::npos) << verdict.message();
  }
}

}  // namespace
}  // namespace testing_media
