/*
 * Puts image files from a scratch directory into a FloppySlot and checks which disk the drive
 * holds as disks are changed. A slot comes either from the constructor, which keeps quiet about an
 * unusable first disk, or from open, which returns the refusal. From there change_disk moves it
 * along the series, and the outcome is read from disk(), change_count() and the lines passed to
 * the report callback. A disk in use is staged by holding a flock on its file through a separate
 * descriptor.
 */
#include "media/floppy_slot.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

// The name is taken before each change and once after the last, so 4 changes give 5 names and the
// slot is left on the last disk named.
std::vector<std::string> inserted_names(FloppySlot& slot, int changes) {
  std::vector<std::string> names;
  for (int i = 0; i <= changes; ++i) {
    names.push_back(slot.disk() ? slot.disk()->path().filename().string() : "(empty)");
    if (i < changes) slot.change_disk();
  }
  return names;
}

TEST(FloppySlot, AFixedListOfThreeIsInsertedInOrderThenTheDriveIsEmpty) {
  ScratchDir dir;
  const std::string text =
      (dir / "a.img").string() + "," + (dir / "b.img").string() + "," + (dir / "c.img").string();
  FloppySlot slot(FloppyType::k1440K, *DiskSeries::parse(text));
  EXPECT_EQ(slot.type(), FloppyType::k1440K);
  // Changes 1 and 2 bring b.img and c.img; changes 3 and 4 ask for disks the list does not have,
  // which empties the drive but still counts.
  EXPECT_EQ(inserted_names(slot, 4),
            (std::vector<std::string>{"a.img", "b.img", "c.img", "(empty)", "(empty)"}));
  EXPECT_EQ(slot.change_count(), 4u);
}

TEST(FloppySlot, AnOpenSeriesGoesOnWithBlankDisks) {
  ScratchDir dir;
  ASSERT_TRUE(testing_media::write_floppy(dir / "backup2.img", FloppyType::k720K));
  FloppySlot slot(FloppyType::k720K, *DiskSeries::parse((dir / "backup#.img").string()));
  // Disk 0 of the series is backup1.img, so three changes end on disk 3, backup4.img. Of the four,
  // just backup2.img has a file.
  EXPECT_EQ(inserted_names(slot, 3),
            (std::vector<std::string>{"backup1.img", "backup2.img", "backup3.img", "backup4.img"}));
  ASSERT_NE(slot.disk(), nullptr);
  EXPECT_FALSE(slot.disk()->exists()) << "a name without a file is a blank disk";
}

TEST(FloppySlot, AChangeWritesTheDiskOut) {
  ScratchDir dir;
  ASSERT_TRUE(testing_media::write_floppy(dir / "a.img", FloppyType::k360K));
  FloppySlot slot(FloppyType::k360K, *DiskSeries::parse((dir / "a.img").string()));
  std::vector<uint8_t> sector(kSectorSize, 0x5A);
  ASSERT_EQ(slot.disk()->write(100, 1, sector), MediaStatus::kOk);
  // Nothing has synced the write yet: change_disk does so before it lets go of the disk. The list
  // has one name, so no disk follows.
  slot.change_disk();
  EXPECT_EQ(slot.disk(), nullptr);
  EXPECT_EQ(testing_media::read_file(dir / "a.img")[100 * kSectorSize], 0x5A);
}

TEST(FloppySlot, ADiskInUseByAnotherProgramLeavesTheDriveNotReadyAndSaysWhy) {
  ScratchDir dir;
  ASSERT_TRUE(testing_media::write_floppy(dir / "a.img", FloppyType::k1440K));
  ASSERT_TRUE(testing_media::write_floppy(dir / "b.img", FloppyType::k1440K));
  // Another open file description of b.img holds it, as another program would.
  const int other = ::open((dir / "b.img").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // A flock belongs to the open file description, so it also shuts out the slot's own open of
  // b.img within this same process.
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::vector<std::string> reports;
  const auto report = [&](const std::string& line) { reports.push_back(line); };
  auto opened = FloppySlot::open(
      FloppyType::k1440K,
      *DiskSeries::parse((dir / "a.img").string() + "," + (dir / "b.img").string()), report);
  ASSERT_TRUE(opened) << opened.error().reason;
  FloppySlot& slot = **opened;
  ASSERT_NE(slot.disk(), nullptr);
  slot.change_disk();
  EXPECT_EQ(slot.disk(), nullptr) << "not ready";
  // Inserting a.img reports nothing, so the one line comes from the change.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind((dir / "b.img").string() + ": in use by another program (", 0), 0u)
      << reports[0];
  EXPECT_NE(reports[0].find("; the drive is not ready"), std::string::npos) << reports[0];
  ::close(other);
}

TEST(FloppySlot, AFirstDiskInUseRefusesTheDriveOrLeavesItNotReady) {
  ScratchDir dir;
  ASSERT_TRUE(testing_media::write_floppy(dir / "b.img", FloppyType::k1440K));
  const int other = ::open((dir / "b.img").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  const DiskSeries series = *DiskSeries::parse((dir / "b.img").string());
  std::vector<std::string> reports;
  const auto report = [&](const std::string& line) { reports.push_back(line); };
  auto refused = FloppySlot::open(FloppyType::k1440K, series, report);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().reason.rfind("in use by another program (", 0), 0u)
      << refused.error().reason;
  FloppySlot not_ready(FloppyType::k1440K, series, report);
  EXPECT_EQ(not_ready.disk(), nullptr);
  // The callback is called from change_disk alone; open returned the reason and the constructor
  // dropped it.
  EXPECT_TRUE(reports.empty()) << "a refusal at the start is the caller's to tell";
  ::close(other);
}

TEST(FloppySlot, NoSeriesIsAnEmptyDrive) {
  FloppySlot slot(FloppyType::k1200K, DiskSeries());
  EXPECT_EQ(slot.disk(), nullptr);
  slot.change_disk();
  EXPECT_EQ(slot.disk(), nullptr);
  EXPECT_EQ(slot.change_count(), 1u);
}

}  // namespace
}  // namespace media
