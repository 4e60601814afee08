/*
 * Exercises fixed drives over FAT12, FAT16 and FAT32 images through the Drive interface, on image
 * files built in scratch directories. The ImageDriveTest tests start from an empty 1.44M image,
 * change it through drive_, and often call remount() so that later checks read what reached the
 * file. A drive holds writes back, so tests that read the image bytes or open a second drive first
 * close or flush the first. Two parameterized suites edit the bytes between two mounts to damage
 * an image, and compare free-space counts on volumes from a floppy to 32 GiB.
 */
#include "dos/image/image_drive.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/fat/byte_order.h"
#include "dos/find_data.h"
#include "gtest/gtest.h"
#include "testing/media/drive_files.h"
#include "testing/media/fat_image_editor.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

using testing_media::get_file;
using testing_media::listed_names;
using testing_media::pattern_bytes;
using testing_media::put_file;

// Gives each test its own scratch directory with an empty 1.44M image and a drive open on it. A
// test may point path_ at another image; the next make() or remount() then opens that one.
class ImageDriveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "fixed.img";
    ASSERT_TRUE(testing_media::write_floppy(path_, media::FloppyType::k1440K));
    drive_ = make();
  }

  // Opens whatever path_ names at the time of the call, with the default long names and indexed
  // search.
  std::unique_ptr<Drive> make() {
    return make_fixed_image_drive(std::make_unique<media::DiskImage>(path_));
  }

  // Closes the drive and opens the image again, so what follows reads what reached the file.
  void remount() {
    // The old drive must go first. With the assignment alone, make() would open the image before
    // the old drive is destroyed, and the new drive could read the disk without the writes still
    // held back.
    drive_.reset();
    drive_ = make();
  }

  // Records a failure and returns 0 when the count can't be had. ASSERT_TRUE can't be used here,
  // because it returns without a value and this method has one.
  uint16_t free_clusters() {
    auto space = drive_->free_space();
    EXPECT_TRUE(space.ok());
    return space.ok() ? space->free_clusters : 0;
  }

  // Declared before drive_ so that it is destroyed after it: members go in reverse order, and the
  // drive must close its image before the directory goes away.
  testing_media::ScratchDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<Drive> drive_;
};

// The count follows from the 1.44M layout: 2880 sectors less 1 boot sector, two FATs of 9 and 14
// root sectors leave 2847 data sectors, at one sector per cluster. An empty path means the root
// directory, here and in the other tests.
TEST_F(ImageDriveTest, AFreshDiskIsEmptyFixedAndAllFree) {
  EXPECT_FALSE(drive_->is_removable());
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_TRUE((*listing)->empty());
  auto space = drive_->free_space();
  ASSERT_TRUE(space.ok());
  EXPECT_EQ(space->bytes_per_sector, 512);
  EXPECT_EQ(space->sectors_per_cluster, 1);
  EXPECT_EQ(space->free_clusters, 2847);
  EXPECT_EQ(space->total_clusters, 2847);
  EXPECT_TRUE(drive_->check_directory({}).ok());
  // A search over the disk goes on over its first step's listing (the contract suite checks
  // that the number moves with every change): without one, each step would read the whole
  // directory again.
  EXPECT_TRUE(drive_->listing_generation().has_value());
}

TEST_F(ImageDriveTest, FilesReadBackAfterTheImageIsOpenedAgain) {
  // Long enough to need a chain of many clusters: 70000 / 512 is 136.7, so 137 clusters.
  const std::vector<uint8_t> big = pattern_bytes(70000);
  ASSERT_TRUE(put_file(*drive_, {"BIG.BIN"}, big).ok());
  ASSERT_TRUE(put_file(*drive_, {"EMPTY.TXT"}, {}).ok());
  ASSERT_TRUE(put_file(*drive_, {"ONE"}, {'x'}).ok());
  remount();
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listed_names(*listing), (std::vector<std::string>{"BIG.BIN", "EMPTY.TXT", "ONE"}))
      << "directory order";
  EXPECT_EQ((**listing)[0].size, 70000u);
  EXPECT_EQ((**listing)[0].attribute, kAttrArchive);
  auto content = get_file(*drive_, {"BIG.BIN"});
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(*content, big);
  EXPECT_EQ(*get_file(*drive_, {"EMPTY.TXT"}), std::vector<uint8_t>{});
  // BIG.BIN takes 137 clusters and ONE takes 1. EMPTY.TXT takes none, since a file without data
  // has an entry but no chain.
  EXPECT_EQ(free_clusters(), 2847 - 137 - 1);
}

TEST_F(ImageDriveTest, LooksUpNamesWithoutRegardToCase) {
  ASSERT_TRUE(put_file(*drive_, {"README.TXT"}, {'a'}).ok());
  auto entry = drive_->stat({"readme.txt"});
  ASSERT_TRUE(entry.ok());
  // The answer carries the name as stored, not the spelling that was asked for.
  EXPECT_EQ(entry->name, "README.TXT");
  EXPECT_EQ(entry->size, 1u);
}

// Creating over an existing file builds the new copy on a chain of its own and swaps it in at the
// close. Until then the count of free clusters and the size from stat() are still those of the old
// copy.
TEST_F(ImageDriveTest, CreateOverAFileKeepsItsChainUntilTheNewCopyCloses) {
  ASSERT_TRUE(put_file(*drive_, {"A.BIN"}, pattern_bytes(20000)).ok());
  const uint16_t before = free_clusters();
  auto file = drive_->create({"A.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  EXPECT_EQ(free_clusters(), before) << "the previous copy is whole until the close";
  ASSERT_TRUE((*file)->write(std::vector<uint8_t>{1, 2, 3}).ok());
  EXPECT_EQ(drive_->stat({"A.BIN"})->size, 20000u);
  ASSERT_TRUE((*file)->close().ok());
  // The old copy held 40 clusters (20000 / 512 is 39.06, rounded up) and the three new bytes hold
  // 1, so 39 come back.
  EXPECT_EQ(free_clusters(), before + 40 - 1);
  remount();
  EXPECT_EQ(*get_file(*drive_, {"A.BIN"}), (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ((*drive_->list({}))->size(), 1u) << "the same entry, not a second one";
}

// A copy planned at more than one write-out and closed short of its plan (a full disk, a short
// read): the previous copy stays whole, and the delete of the cut copy that the program makes
// next deletes nothing. Another change through the drive forgets that the copy was dropped.
TEST_F(ImageDriveTest, AReplacementClosedShortOfItsPlanKeepsThePreviousCopy) {
  const std::vector<uint8_t> old = pattern_bytes(20000);
  ASSERT_TRUE(put_file(*drive_, {"A.BIN"}, old).ok());
  const uint16_t before = free_clusters();
  auto file = drive_->create({"A.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  (*file)->plan_write(300000);
  // The write itself succeeds in full. The copy is short only against the 300000 bytes announced
  // to plan_write(), and that is what makes the close drop it.
  ASSERT_EQ(*(*file)->write(pattern_bytes(100000)), 100000u);
  EXPECT_EQ(listed_names(*drive_->list({})), (std::vector<std::string>{"A.BIN"}))
      << "the entry that holds the new chain is never listed";
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(free_clusters(), before) << "the new chain is freed";
  // Answers success although A.BIN stays: the drive remembers that it dropped the replacement and
  // takes this delete as meant for the cut copy. The content check after remount() shows that
  // nothing was removed.
  EXPECT_TRUE(drive_->remove({"A.BIN"}).ok());
  remount();
  EXPECT_EQ(*get_file(*drive_, {"A.BIN"}), old);
  // The remounted drive is a new object with no memory of the dropped copy, so the same call now
  // removes the file.
  ASSERT_TRUE(drive_->remove({"A.BIN"}).ok());
  EXPECT_EQ(drive_->stat({"A.BIN"}).error(), DosError::kFileNotFound) << "a later delete deletes";
}

// A kill while the new copy is written beside the previous one: the disk holds the previous copy
// whole and the new chain under a hidden entry, which the next file written into the directory
// sweeps away with its chain.
TEST_F(ImageDriveTest, AReplacementEntryLeftByAKillIsSweptByTheNextRun) {
  const std::vector<uint8_t> old = pattern_bytes(20000);
  ASSERT_TRUE(put_file(*drive_, {"A.BIN"}, old).ok());
  const uint16_t before = free_clusters();
  auto file = drive_->create({"A.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  (*file)->plan_write(300000);
  ASSERT_EQ(*(*file)->write(pattern_bytes(100000)), 100000u);
  // Puts the partly written chain and its hidden entry on the image file. Without it the copy
  // taken below might lack them, and there would be nothing to sweep.
  drive_->flush();
  const std::filesystem::path killed = dir_ / "killed.img";
  // Copying the image while the replacement is still open stands in for the kill: the copy never
  // sees the close or the abandon that follow on the first image.
  std::filesystem::copy_file(path_, killed);
  (*file)->abandon();
  EXPECT_EQ(free_clusters(), before);
  EXPECT_EQ(*get_file(*drive_, {"A.BIN"}), old) << "abandoned: the previous copy stays";

  // From here on the test works on the copy, as the next run would find it; remount() closes the
  // drive on the first image and opens this one.
  path_ = killed;
  remount();
  EXPECT_EQ(*get_file(*drive_, {"A.BIN"}), old);
  EXPECT_EQ(listed_names(*drive_->list({})), (std::vector<std::string>{"A.BIN"}));
  EXPECT_LT(free_clusters(), before) << "the new chain is held on the disk";
  ASSERT_TRUE(put_file(*drive_, {"B.BIN"}, {1}).ok());
  // The sweep gives back all of the leftover chain, so only the single cluster of B.BIN is missing
  // from the count taken before the replacement began.
  EXPECT_EQ(free_clusters(), before - 1);
  remount();
  EXPECT_EQ(listed_names(*drive_->list({})), (std::vector<std::string>{"A.BIN", "B.BIN"}));
  // The checks above have already run when this skips; only the outside opinion on the image is
  // lost. The drive was remounted just before, so fsck.fat sees the swept state in the file.
  if (!testing_media::missing_tools_message().empty()) GTEST_SKIP() << "no fsck.fat to ask";
  EXPECT_TRUE(testing_media::fsck_clean(killed));
}

// Seeking past the end doesn't grow the file by itself; the write after it does. Ten bytes, a seek
// to 3000 and one byte written give a size of 3001, with bytes 10 to 2999 reading as zeros.
TEST_F(ImageDriveTest, SeekGivesTheSizeAndAGapReadsAsZeros) {
  auto file = drive_->create({"GAP.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(std::vector<uint8_t>(10, 0xEE)).ok());
  EXPECT_EQ(*(*file)->seek(0, SeekOrigin::kEnd), 10u);
  EXPECT_EQ(*(*file)->seek(3000, SeekOrigin::kStart), 3000u);
  ASSERT_EQ(*(*file)->write(std::vector<uint8_t>{7}), 1u);
  EXPECT_EQ(*(*file)->seek(0, SeekOrigin::kEnd), 3001u);
  // The position is 3001 after the seek to the end, so one back is 3000. The next seek would land
  // at -2000, before the start of the file, and is refused.
  EXPECT_EQ(*(*file)->seek(-1, SeekOrigin::kCurrent), 3000u);
  EXPECT_FALSE((*file)->seek(-5000, SeekOrigin::kCurrent).ok());
  ASSERT_TRUE((*file)->close().ok());
  auto content = get_file(*drive_, {"GAP.BIN"});
  ASSERT_TRUE(content.ok());
  ASSERT_EQ(content->size(), 3001u);
  EXPECT_EQ((*content)[9], 0xEE);
  EXPECT_EQ((*content)[10], 0);
  EXPECT_EQ((*content)[2999], 0);
  EXPECT_EQ((*content)[3000], 7);
}

// The stamp is set after the write and compared after a remount, so neither the write nor the
// close may replace it in the stored entry.
TEST_F(ImageDriveTest, AGivenStampIsKeptAtClose) {
  auto file = drive_->create({"STAMP.TXT"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(std::vector<uint8_t>{1}).ok());
  ASSERT_TRUE((*file)->set_stamp(0x7A5F, 0x5A21).ok());
  ASSERT_TRUE((*file)->close().ok());
  remount();
  auto entry = drive_->stat({"STAMP.TXT"});
  ASSERT_TRUE(entry.ok());
  EXPECT_EQ(entry->time, 0x7A5F);
  EXPECT_EQ(entry->date, 0x5A21);
}

TEST_F(ImageDriveTest, AnOverwrittenFileGetsTheArchiveBit) {
  ASSERT_TRUE(put_file(*drive_, {"A.TXT"}, {'a', 'b'}, 0).ok());
  // Clears the attributes explicitly, so that the archive bit seen at the end can come only from
  // the overwrite below.
  ASSERT_TRUE(drive_->set_attributes({"A.TXT"}, 0).ok());
  auto file = drive_->open({"A.TXT"}, OpenMode::kReadWrite);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(std::vector<uint8_t>{'z'}).ok());
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(drive_->stat({"A.TXT"})->attribute, kAttrArchive);
  // Opening for reading and writing doesn't truncate: one byte is replaced and the second stays.
  EXPECT_EQ(*get_file(*drive_, {"A.TXT"}), (std::vector<uint8_t>{'z', 'b'}));
}

TEST_F(ImageDriveTest, DirectoriesHoldDotEntriesAndNest) {
  ASSERT_TRUE(drive_->make_directory({"DATA"}).ok());
  ASSERT_TRUE(drive_->make_directory({"DATA", "SUB"}).ok());
  ASSERT_TRUE(put_file(*drive_, {"DATA", "SUB", "F.TXT"}, {'q'}).ok());
  // A name already in use gives access denied, while a missing parent gives path not found.
  // Callers can tell the two apart by the code.
  EXPECT_EQ(drive_->make_directory({"DATA"}).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->make_directory({"NONE", "X"}).error(), DosError::kPathNotFound);
  remount();
  EXPECT_TRUE(drive_->check_directory({"DATA", "SUB"}).ok());
  // A path that ends in a file is no directory, and it gets the same answer as a path that doesn't
  // exist. list() below follows the same rule.
  EXPECT_EQ(drive_->check_directory({"DATA", "SUB", "F.TXT"}).error(), DosError::kPathNotFound);
  EXPECT_EQ(drive_->check_directory({"NONE"}).error(), DosError::kPathNotFound);
  EXPECT_EQ(listed_names(*drive_->list({"DATA"})), std::vector<std::string>{"SUB"});
  EXPECT_EQ(drive_->stat({"DATA"})->attribute, kAttrDirectory);
  EXPECT_EQ(drive_->stat({"DATA"})->size, 0u);
  EXPECT_EQ(*get_file(*drive_, {"DATA", "SUB", "F.TXT"}), std::vector<uint8_t>{'q'});
  EXPECT_EQ(drive_->list({"NONE"}).error(), DosError::kPathNotFound);
  EXPECT_EQ(drive_->list({"DATA", "SUB", "F.TXT"}).error(), DosError::kPathNotFound);
  // The dot entries point at the directory itself and at its parent (0 for the root).
  const std::vector<uint8_t> disk = testing_media::read_file(path_);
  // DATA was the first thing to take a cluster on the empty disk, so it starts at cluster 2, the
  // first data cluster, which lies at sector 33 (1 boot, 18 FAT and 14 root sectors).
  const size_t data = 33 * 512;
  EXPECT_EQ(std::string(disk.begin() + data, disk.begin() + data + 11), ".          ");
  // Offset 26 of a 32-byte directory entry holds the first cluster. The entry of a directory's
  // parent is the second one, 32 bytes further on.
  EXPECT_EQ(fat::load16(disk, data + 26), 2);
  EXPECT_EQ(std::string(disk.begin() + data + 32, disk.begin() + data + 43), "..         ");
  EXPECT_EQ(fat::load16(disk, data + 32 + 26), 0);
  EXPECT_EQ(disk[data + 11], kAttrDirectory);
}

// A cluster of 512 bytes holds 16 entries of 32 bytes. The 40 files and the two dot entries need
// at least 42, so the directory has to grow to a third cluster. The files are empty, so only the
// directory itself takes space.
TEST_F(ImageDriveTest, ASubdirectoryGrowsPastOneCluster) {
  ASSERT_TRUE(drive_->make_directory({"MANY"}).ok());
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(put_file(*drive_, {"MANY", "F" + std::to_string(i)}, {}).ok()) << i;
  }
  remount();
  EXPECT_EQ((*drive_->list({"MANY"}))->size(), 40u);
  EXPECT_TRUE(drive_->stat({"MANY", "F39"}).ok());
}

// Covers the refusals beside the plain delete: a directory, a read-only file and a file with an
// open handle all give access denied. A missing file and a missing parent directory give different
// codes.
TEST_F(ImageDriveTest, RemoveFreesTheClustersAndRefusesWhatItMayNotDelete) {
  const uint16_t before = free_clusters();
  ASSERT_TRUE(put_file(*drive_, {"A.BIN"}, pattern_bytes(5000)).ok());
  ASSERT_TRUE(drive_->remove({"A.BIN"}).ok());
  EXPECT_EQ(free_clusters(), before);
  EXPECT_EQ(drive_->stat({"A.BIN"}).error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->remove({"A.BIN"}).error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->remove({"NONE", "A.BIN"}).error(), DosError::kPathNotFound);
  ASSERT_TRUE(drive_->make_directory({"DIR"}).ok());
  EXPECT_EQ(drive_->remove({"DIR"}).error(), DosError::kAccessDenied);
  ASSERT_TRUE(put_file(*drive_, {"RO.TXT"}, {'r'}).ok());
  ASSERT_TRUE(drive_->set_attributes({"RO.TXT"}, kAttrReadOnly).ok());
  EXPECT_EQ(drive_->remove({"RO.TXT"}).error(), DosError::kAccessDenied);
  ASSERT_TRUE(put_file(*drive_, {"OPEN.TXT"}, {'o'}).ok());
  auto held = drive_->open({"OPEN.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(drive_->remove({"OPEN.TXT"}).error(), DosError::kAccessDenied) << "still open";
  ASSERT_TRUE((*held)->close().ok());
  // The same delete passes once the handle is closed, so the refusal came from the open handle and
  // not from the file.
  EXPECT_TRUE(drive_->remove({"OPEN.TXT"}).ok());
}

TEST_F(ImageDriveTest, ReadOnlyFilesRefuseWriting) {
  ASSERT_TRUE(put_file(*drive_, {"RO.TXT"}, {'r'}).ok());
  ASSERT_TRUE(drive_->set_attributes({"RO.TXT"}, kAttrReadOnly | kAttrHidden).ok());
  remount();
  EXPECT_EQ(drive_->stat({"RO.TXT"})->attribute, kAttrReadOnly | kAttrHidden);
  EXPECT_EQ(drive_->open({"RO.TXT"}, OpenMode::kWrite).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->open({"RO.TXT"}, OpenMode::kReadWrite).error(), DosError::kAccessDenied);
  // Creating over the file would replace its content, so it is refused like an open for writing.
  EXPECT_EQ(drive_->create({"RO.TXT"}, kAttrArchive).error(), DosError::kAccessDenied);
  EXPECT_TRUE(drive_->open({"RO.TXT"}, OpenMode::kRead).ok());
  EXPECT_EQ(*get_file(*drive_, {"RO.TXT"}), std::vector<uint8_t>{'r'});
}

// A directory keeps its directory bit even when the caller's value leaves it out: kAttrHidden
// alone gives directory and hidden. The directory and label bits can't be given to a plain file,
// since they would change what kind of entry it is.
TEST_F(ImageDriveTest, SetAttributesKeepsTheDirectoryBitAndRefusesOthers) {
  ASSERT_TRUE(drive_->make_directory({"DIR"}).ok());
  ASSERT_TRUE(put_file(*drive_, {"F.TXT"}, {}).ok());
  ASSERT_TRUE(drive_->set_attributes({"DIR"}, kAttrHidden).ok());
  EXPECT_EQ(drive_->stat({"DIR"})->attribute, kAttrDirectory | kAttrHidden);
  EXPECT_EQ(drive_->set_attributes({"F.TXT"}, kAttrVolumeLabel).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->set_attributes({"F.TXT"}, kAttrDirectory).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->set_attributes({"NO.TXT"}, 0).error(), DosError::kFileNotFound);
  EXPECT_TRUE(drive_->set_attributes({"F.TXT"}, kAttrSystem | kAttrArchive).ok());
  EXPECT_EQ(drive_->stat({"F.TXT"})->attribute, kAttrSystem | kAttrArchive);
}

// The code depends on which part of the path fails: a missing last name is file not found, a
// missing parent is path not found, and a directory where a file is wanted is access denied.
TEST_F(ImageDriveTest, OpenTellsMissingFilesPathsAndDirectories) {
  ASSERT_TRUE(drive_->make_directory({"DIR"}).ok());
  EXPECT_EQ(drive_->open({"NO.TXT"}, OpenMode::kRead).error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->open({"NO", "A.TXT"}, OpenMode::kRead).error(), DosError::kPathNotFound);
  EXPECT_EQ(drive_->open({"DIR"}, OpenMode::kRead).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->create({"DIR"}, kAttrArchive).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->create({"NO", "A.TXT"}, kAttrArchive).error(), DosError::kPathNotFound);
  EXPECT_EQ(drive_->stat({"NO", "A.TXT"}).error(), DosError::kPathNotFound);
  // A wildcard can't be part of a name to create; the answer is path not found, not access denied.
  EXPECT_EQ(drive_->create({"A*B"}, kAttrArchive).error(), DosError::kPathNotFound);
}

TEST_F(ImageDriveTest, AFileOpenedForOneWayRefusesTheOther) {
  ASSERT_TRUE(put_file(*drive_, {"F.TXT"}, {'f'}).ok());
  std::vector<uint8_t> buffer(4);
  auto reader = drive_->open({"F.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ((*reader)->write(buffer).error(), DosError::kAccessDenied);
  ASSERT_TRUE((*reader)->close().ok());
  auto writer = drive_->open({"F.TXT"}, OpenMode::kWrite);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ((*writer)->read(buffer).error(), DosError::kAccessDenied);
  ASSERT_TRUE((*writer)->close().ok());
  // A closed file answers a second close with an error and stays usable as an object, so the
  // caller gets a code back.
  EXPECT_EQ((*writer)->close().error(), DosError::kInvalidHandle);
}

// Labels are passed as 11 characters padded with spaces. A disk has at most one, so a second
// create is refused, and a rename must match the present label.
TEST_F(ImageDriveTest, LabelsAreFoundCreatedAndRenamed) {
  EXPECT_EQ(drive_->find_label().error(), DosError::kFileNotFound);
  ASSERT_TRUE(drive_->create_label("BACKUP     ").ok());
  EXPECT_EQ(*drive_->find_label(), "BACKUP     ");
  EXPECT_EQ(drive_->create_label("OTHER      ").error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->rename_label("WRONG      ", "NEW        ").error(), DosError::kFileNotFound);
  ASSERT_TRUE(drive_->rename_label("BACKUP     ", "DISK NO 1  ").ok());
  remount();
  EXPECT_EQ(*drive_->find_label(), "DISK NO 1  ");
  EXPECT_TRUE((*drive_->list({}))->empty()) << "the label is no file";
  // Question marks in the old name match any label, so a caller can rename without knowing the
  // present one.
  ASSERT_TRUE(drive_->rename_label("???????????", "X          ").ok());
  EXPECT_EQ(*drive_->find_label(), "X          ");
}

// Each refused label breaks one rule: all blank, a character that a label may not hold, or a
// length other than 11. Comparing the image before and after byte by byte shows that a refusal
// changes nothing, stamps included.
TEST_F(ImageDriveTest, RefusedLabelsWriteNothing) {
  ASSERT_TRUE(drive_->create_label("KEEP       ").ok());
  remount();
  const std::vector<uint8_t> before = testing_media::read_file(path_);
  const char* refused[] = {"           ",  "A*         ",  "A?         ",    "A.B        ",
                           "A,B        ",  "A;B        ",  "A:B        ",    "A/B        ",
                           "A\\B        ", "A|B        ",  "A+B        ",    "A=B        ",
                           "A<B        ",  "A>B        ",  "A[B        ",    "A]B        ",
                           "A\"B        ", "A\tB        ", "A\177B        ", "SHORT"};
  for (const char* label : refused) {
    EXPECT_EQ(drive_->rename_label("KEEP       ", label).error(), DosError::kAccessDenied) << label;
  }
  // A delete that finds nothing must leave the image bytes alone too, so it runs before the
  // comparison.
  ASSERT_TRUE(drive_->remove({"NOTHERE"}).error() == DosError::kFileNotFound);
  // Closing the drive first lets any held-back write reach the file, where the comparison would
  // catch it.
  drive_.reset();
  EXPECT_EQ(testing_media::read_file(path_), before);
  drive_ = make();
  EXPECT_EQ(*drive_->find_label(), "KEEP       ");
  // The same check on a disk without a label, since the renames above don't go through
  // create_label().
  auto fresh = dir_ / "fresh.img";
  ASSERT_TRUE(testing_media::write_floppy(fresh, media::FloppyType::k720K));
  auto other = make_fixed_image_drive(std::make_unique<media::DiskImage>(fresh));
  EXPECT_EQ(other->create_label("A:B        ").error(), DosError::kAccessDenied);
  EXPECT_EQ(other->find_label().error(), DosError::kFileNotFound);
}

TEST_F(ImageDriveTest, FileIdentityNamesTheStoredEntry) {
  ASSERT_TRUE(put_file(*drive_, {"A.TXT"}, {'a'}).ok());
  ASSERT_TRUE(put_file(*drive_, {"B.TXT"}, {'b'}).ok());
  const std::string a = drive_->file_identity({"A.TXT"});
  EXPECT_FALSE(a.empty());
  // Searching backwards from position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(a.rfind("image:", 0), 0u);
  EXPECT_EQ(drive_->file_identity({"a.txt"}), a);
  EXPECT_NE(drive_->file_identity({"B.TXT"}), a);
  EXPECT_EQ(drive_->file_identity({"C.TXT"}), "");
  drive_->flush();  // what the drive holds back is on the image for another reader
  auto same = make_fixed_image_drive(std::make_unique<media::DiskImage>(path_));
  EXPECT_EQ(same->file_identity({"A.TXT"}), a) << "the same image seen through another drive";
}

// What abandon() does depends on how the file was opened: a file that this handle created
// disappears with its clusters, while one that was only opened stays as it was.
TEST_F(ImageDriveTest, AbandonDeletesWhatThisRunCreatedAndKeepsTheRest) {
  const uint16_t before = free_clusters();
  auto file = drive_->create({"CUT.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->write(pattern_bytes(9000)).ok());
  (*file)->abandon();
  EXPECT_EQ(drive_->stat({"CUT.BIN"}).error(), DosError::kFileNotFound);
  EXPECT_EQ(free_clusters(), before);
  ASSERT_TRUE(put_file(*drive_, {"KEEP.TXT"}, {'k'}).ok());
  auto opened = drive_->open({"KEEP.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(opened.ok());
  (*opened)->abandon();
  EXPECT_TRUE(drive_->stat({"KEEP.TXT"}).ok());
}

TEST_F(ImageDriveTest, AWriteThatDoesNotFitIsShortAndLeavesAConsistentFile) {
  ASSERT_TRUE(put_file(*drive_, {"FIRST.BIN"}, pattern_bytes(1000000)).ok());
  // FIRST.BIN takes 1954 clusters (1000000 / 512, rounded up), which leaves 893 of the 2847.
  // PART.BIN can therefore hold 893 * 512 = 457216 bytes.
  const uint16_t left = free_clusters();
  auto file = drive_->create({"PART.BIN"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  const std::vector<uint8_t> data = pattern_bytes(1000000, 3);
  auto written = (*file)->write(data);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, left * 512u) << "a short write: what fitted";
  // A full disk shows as a successful write of 0 bytes, not as an error; callers have to compare
  // the count.
  EXPECT_EQ(*(*file)->write(data), 0u);
  ASSERT_TRUE((*file)->close().ok());
  EXPECT_EQ(free_clusters(), 0);
  remount();
  EXPECT_EQ(drive_->stat({"PART.BIN"})->size, left * 512u);
  auto content = get_file(*drive_, {"PART.BIN"});
  ASSERT_TRUE(content.ok());
  EXPECT_TRUE(std::equal(content->begin(), content->end(), data.begin()));
  EXPECT_EQ(drive_->create({"MORE.TXT"}, kAttrArchive).ok(), true) << "an entry needs no cluster";
  ASSERT_TRUE(drive_->remove({"PART.BIN"}).ok());
  // The new MORE.TXT holds no cluster, so removing PART.BIN brings back exactly what was free
  // before it.
  EXPECT_EQ(free_clusters(), left);
}

TEST_F(ImageDriveTest, AWriteProtectedImageReadsButRefusesEveryWrite) {
  ASSERT_TRUE(put_file(*drive_, {"A.TXT"}, {'a'}).ok());
  ASSERT_TRUE(drive_->make_directory({"DIR"}).ok());
  drive_.reset();
  // The drive is closed before the mode changes and opened again after it, so the image is opened
  // as write-protected.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  const std::vector<uint8_t> before = testing_media::read_file(path_);
  drive_ = make();
  EXPECT_EQ(*get_file(*drive_, {"A.TXT"}), std::vector<uint8_t>{'a'});
  const std::vector<std::pair<const char*, std::function<DosError()>>> writes = {
      {"create", [&] { return drive_->create({"B.TXT"}, 0x20).error(); }},
      {"truncate", [&] { return drive_->create({"A.TXT"}, 0x20).error(); }},
      {"open", [&] { return drive_->open({"A.TXT"}, OpenMode::kReadWrite).error(); }},
      {"mkdir", [&] { return drive_->make_directory({"NEW"}).error(); }},
      {"remove", [&] { return drive_->remove({"A.TXT"}).error(); }},
      {"attributes", [&] { return drive_->set_attributes({"A.TXT"}, 1).error(); }},
      {"label", [&] { return drive_->create_label("LABEL      ").error(); }},
  };
  // The calls share one drive, so this also shows that a refused write leaves the drive able to
  // answer the next one.
  for (const auto& [what, call] : writes) EXPECT_EQ(call(), DosError::kCriticalError) << what;
  drive_.reset();
  EXPECT_EQ(testing_media::read_file(path_), before);
}

TEST_F(ImageDriveTest, AFat16ImageHoldsFilesToo) {
  path_ = dir_ / "fat16.img";
  ASSERT_TRUE(testing_media::write_volume(path_, testing_media::fat16_layout(40000)));
  drive_ = make();
  auto space = drive_->free_space();
  ASSERT_TRUE(space.ok());
  // A FAT12 volume has fewer than 4085 clusters, so a count above that shows the image is really
  // FAT16.
  EXPECT_GT(space->total_clusters, 4085);
  const std::vector<uint8_t> data = pattern_bytes(300000);
  ASSERT_TRUE(drive_->make_directory({"D"}).ok());
  ASSERT_TRUE(put_file(*drive_, {"D", "F.BIN"}, data).ok());
  remount();
  EXPECT_EQ(*get_file(*drive_, {"D", "F.BIN"}), data);
  // The directory D takes 1 cluster and the file 147, at 2048 bytes per cluster (300000 / 2048 is
  // 146.5, rounded up). space was read before either was made.
  EXPECT_EQ(drive_->free_space()->free_clusters, space->free_clusters - 1 - 147);
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// A 720K image (2 sectors per cluster, FATs at 1 and 4, root at 7, data from 14) with a file
// A.BIN of 3 clusters (2, 3, 4) and a directory SUB at cluster 5, then damaged.
struct Damage {
  // Becomes the last part of the test's name, so it may hold only letters, digits and underscores,
  // and must differ between cases.
  std::string what;
  // Gets the bytes of the whole image and may also change their number, as the case that cuts the
  // image short does.
  std::function<void(std::vector<uint8_t>&)> apply;
  // What reading A.BIN gives, and what listing SUB gives.
  DosError read_error;
  // kNone here and in read_error means that the call is expected to succeed.
  DosError list_error;
};

// n is the cluster whose entry changes and value what it then points to: set_fat12(b, 4, 2) sends
// the last cluster of A.BIN back to its first and makes a loop.
void set_fat12(std::vector<uint8_t>& bytes, uint32_t n, uint32_t value) {
  testing_media::FatImageEditor(bytes).set_fat(n, value);
}

class DamagedImageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedImageTest, GivesDosErrorsNeverACrashOrAHang) {
  testing_media::ScratchDir dir;
  const auto path = dir / "damaged.img";
  ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k720K));
  {
    auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
    ASSERT_TRUE(put_file(*drive, {"A.BIN"}, pattern_bytes(3000)).ok());
    ASSERT_TRUE(drive->make_directory({"SUB"}).ok());
    ASSERT_TRUE(put_file(*drive, {"SUB", "B.TXT"}, {'b'}).ok());
  }
  // The drive of the block above is already destroyed, so the file holds the finished directory
  // and FAT when the damage is applied.
  std::vector<uint8_t> bytes = testing_media::read_file(path);
  GetParam().apply(bytes);
  ASSERT_TRUE(testing_media::write_file(path, bytes));
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
  // The two checked reads come before the writes further down, which may change the FAT and the
  // entries and so what reading gives.
  auto content = get_file(*drive, {"A.BIN"});
  EXPECT_EQ(content.error(), GetParam().read_error);
  EXPECT_EQ(drive->list({"SUB"}).error(), GetParam().list_error);
  // Whatever the damage, the other operations answer and the image keeps its size.
  (void)drive->stat({"SUB", "B.TXT"});
  (void)drive->free_space();
  (void)put_file(*drive, {"NEW.TXT"}, pattern_bytes(5000));
  (void)put_file(*drive, {"SUB", "NEW.TXT"}, pattern_bytes(5000));
  (void)drive->remove({"A.BIN"});
  // Closing writes out what is held back, so the size check also covers those last writes: even
  // the cut image must not grow.
  drive.reset();
  EXPECT_EQ(testing_media::read_file(path).size(), bytes.size());
}

// The disk has 1440 sectors, so 713 clusters numbered up to 714; 0xF00, 0xFF0 and 4000 all lie
// past it. In a root entry, offset 26 is the first cluster and 28 the size; SUB is the second
// entry, 32 bytes on. Cutting the image to 17 sectors ends it inside cluster 3, so A.BIN loses its
// tail and SUB, at sector 20, is gone altogether.
INSTANTIATE_TEST_SUITE_P(
    Images, DamagedImageTest,
    ::testing::Values(Damage{"intact", [](auto&) {}, DosError::kNone, DosError::kNone},
                      Damage{"chainloops", [](auto& b) { set_fat12(b, 4, 2); },
                             DosError::kCriticalError, DosError::kNone},
                      Damage{"chainleavesdisk", [](auto& b) { set_fat12(b, 3, 0xF00); },
                             DosError::kCriticalError, DosError::kNone},
                      Damage{"chainhitsfree", [](auto& b) { set_fat12(b, 3, 0); },
                             DosError::kCriticalError, DosError::kNone},
                      Damage{"sizepastchain",
                             [](auto& b) {
                               // A.BIN is the first root entry; its size grows past its three
                               // clusters.
                               fat::store32(b, 7 * 512 + 28, 100000);
                             },
                             DosError::kCriticalError, DosError::kNone},
                      Damage{"firstclusterpastdisk",
                             [](auto& b) { fat::store16(b, 7 * 512 + 26, 0xFF0); },
                             DosError::kCriticalError, DosError::kNone},
                      // A damaged directory is no directory to DOS: path not found.
                      Damage{"directoryloops", [](auto& b) { set_fat12(b, 5, 5); }, DosError::kNone,
                             DosError::kPathNotFound},
                      Damage{"directorypastdisk",
                             [](auto& b) { fat::store16(b, 7 * 512 + 32 + 26, 4000); },
                             DosError::kNone, DosError::kPathNotFound},
                      Damage{"shortimage", [](auto& b) { b.resize(17 * 512); },
                             DosError::kCriticalError, DosError::kCriticalError}),
    [](const ::testing::TestParamInfo<Damage>& param) { return param.param.what; });

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// The first drive stays open throughout, because closing it would also write the entry out and
// hide a flush that didn't.
TEST(ImageDriveClose, AnEmptyCreatedFileIsOnTheDiskOnceClosedAndFlushed) {
  testing_media::ScratchDir dir;
  const auto path = dir / "empty.img";
  ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k360K));
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
  auto file = drive->create({"EMPTY.TXT"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  ASSERT_TRUE((*file)->close().ok());
  // The entry is held back after the close (an attribute change may follow it into the same
  // write) until the drive is flushed, as it is before a prompt and at the end of the job.
  drive->flush();
  // Read the file behind the drive's back while the drive still holds the image.
  auto other = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
  EXPECT_TRUE(other->stat({"EMPTY.TXT"}).ok());
}

}  // namespace
}  // namespace dos

namespace dos {
namespace {

// Free space as DOS's 16-bit fields give it: true counts on small volumes, clusters counted in
// larger units on a big FAT32 volume, and both counts clamped at FFFFh, never wrapped.
struct SpaceCase {
  std::string name;
  // The size must come last, because the test passes the image path just before it.
  std::vector<std::string> mkfs;  // mkfs.fat options and the size in KiB; empty: our 1.44M
  DiskSpace empty;                // what an empty volume shows
};

class FreeSpaceTest : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(FreeSpaceTest, ShowsAnEmptyVolumeAsEmptyWhateverItsSize) {
  testing_media::ScratchDir dir;
  const auto path = dir / "space.img";
  if (GetParam().mkfs.empty()) {
    ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k1440K));
  } else {
    if (testing_media::find_tool("mkfs.fat").empty()) GTEST_SKIP() << "mkfs.fat missing";
    // -C has mkfs.fat create the image file. Its command line takes options, then the file, then
    // the size, so the path goes in between the last element and the rest.
    std::vector<std::string> arguments = {"-C"};
    arguments.insert(arguments.end(), GetParam().mkfs.begin(), GetParam().mkfs.end() - 1);
    arguments.push_back(path.string());
    arguments.push_back(GetParam().mkfs.back());
    const auto made = testing_media::run_tool("mkfs.fat", arguments);
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
  auto space = drive->free_space();
  ASSERT_TRUE(space.ok());
  EXPECT_EQ(space->bytes_per_sector, GetParam().empty.bytes_per_sector);
  EXPECT_EQ(space->sectors_per_cluster, GetParam().empty.sectors_per_cluster);
  EXPECT_EQ(space->total_clusters, GetParam().empty.total_clusters);
  EXPECT_EQ(space->free_clusters, GetParam().empty.free_clusters);
  // A file of 100,000 bytes takes its clusters off the count, scaled as the count is; a clamped
  // count stays clamped.
  ASSERT_TRUE(put_file(*drive, {"F.BIN"}, pattern_bytes(100000)).ok());
  auto after = drive->free_space();
  ASSERT_TRUE(after.ok());
  // The unit is the cluster size as reported, which on a scaled volume is larger than the real
  // one.
  const uint64_t unit = uint64_t{after->sectors_per_cluster} * 512;
  const uint64_t taken = uint64_t{space->free_clusters} - after->free_clusters;
  if (GetParam().empty.free_clusters < 0xFFFF) {
    EXPECT_GE(taken, 100000 / unit);
    // Real clusters needn't fill whole reported units, hence one unit of slack. At 2048 bytes per
    // unit, 100000 bytes must take between 48 and 50.
    EXPECT_LE(taken, (100000 + unit - 1) / unit + 1);
  } else {
    // The true count is so far above FFFFh that the few units of the file don't bring it below the
    // clamp.
    EXPECT_EQ(taken, 0u);
  }
}

// The scaled case has about 137,800 clusters of one sector. Counting in twos still gives about
// 68,900, above FFFFh, so the unit becomes 4 sectors and the count 34453. On 32 GiB, units of 64
// sectors (32 KiB) still give about a million, so both counts are clamped.
INSTANTIATE_TEST_SUITE_P(
    Volumes, FreeSpaceTest,
    ::testing::Values(
        SpaceCase{"floppy1440", {}, {512, 1, 2847, 2847}},
        SpaceCase{
            "fat16clusters64k", {"-F", "16", "-s", "128", "1048576"}, {512, 128, 16379, 16379}},
        SpaceCase{"fat32scaled", {"-F", "32", "-s", "1", "70000"}, {512, 4, 34453, 34453}},
        SpaceCase{"fat32of32gib", {"-F", "32", "33554432"}, {512, 64, 0xFFFF, 0xFFFF}}),
    [](const ::testing::TestParamInfo<SpaceCase>& param) { return param.param.name; });

}  // namespace
}  // namespace dos
