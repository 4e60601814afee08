/*
 * Runs a floppy drive through the Drive interface and checks what a program sees when the disk is
 * missing, blank, unformatted, write-protected, changed, rewritten underneath or full. Each test
 * makes image files in a scratch directory, puts them as a series into a FloppySlot and builds the
 * drive on that slot. The drive refers to the slot, so the slot is declared first and outlives it.
 * Disk changes go through the drive, while raw writes go straight to the slot's image, as the
 * diskette BIOS would make them; the next access must then notice.
 */
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/find_data.h"
#include "dos/image/image_drive.h"
#include "gtest/gtest.h"
#include "media/floppy_slot.h"
#include "testing/media/drive_files.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

using testing_media::get_file;
using testing_media::put_file;

// Every operation of a drive, each giving the error it ended with (kNone for success).
const std::vector<std::pair<std::string, std::function<DosError(Drive&)>>>& every_operation() {
  // Built once and never freed, so no destructor runs at exit. The entries are called in this
  // order on one drive, and a remove that worked would take A.TXT away from the entries after it.
  // The tests therefore use the list only on disks where the writing operations fail. Labels are
  // padded with blanks to the 11 bytes of a FAT label.
  static const auto* operations =
      new std::vector<std::pair<std::string, std::function<DosError(Drive&)>>>{
          {"list", [](Drive& d) { return d.list({}).error(); }},
          {"stat", [](Drive& d) { return d.stat({"A.TXT"}).error(); }},
          {"check", [](Drive& d) { return d.check_directory({}).error(); }},
          {"mkdir", [](Drive& d) { return d.make_directory({"NEW"}).error(); }},
          {"space", [](Drive& d) { return d.free_space().error(); }},
          {"open", [](Drive& d) { return d.open({"A.TXT"}, OpenMode::kRead).error(); }},
          {"create", [](Drive& d) { return d.create({"B.TXT"}, kAttrArchive).error(); }},
          {"remove", [](Drive& d) { return d.remove({"A.TXT"}).error(); }},
          {"attributes", [](Drive& d) { return d.set_attributes({"A.TXT"}, 0).error(); }},
          {"findlabel", [](Drive& d) { return d.find_label().error(); }},
          {"createlabel", [](Drive& d) { return d.create_label("NEW        ").error(); }},
          {"renamelabel",
           [](Drive& d) { return d.rename_label("OLD        ", "NEW        ").error(); }},
      };
  return *operations;
}

class FloppyDriveTest : public ::testing::Test {
 protected:
  // Makes a formatted 1.44 MB image and, when file is given, puts a one-byte file in its root. It
  // uses EXPECT because ASSERT cannot be used in a function that returns a value.
  std::filesystem::path floppy(const std::string& name, const std::string& file = "") {
    const std::filesystem::path path = dir_ / name;
    EXPECT_TRUE(testing_media::write_floppy(path, media::FloppyType::k1440K));
    if (!file.empty()) {
      // This drive lives only in this block, so it and its image object are gone before a slot
      // gets the path.
      auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
      EXPECT_TRUE(put_file(*drive, {file}, {'x'}).ok());
    }
    return path;
  }

  // The names of the files in the root of the disk in the drive, or the error.
  std::string root_of(Drive& drive) {
    // An empty root gives "", which stays distinct from a failed listing. The tests below look for
    // "error 71", the number of kCriticalError.
    auto listing = drive.list({});
    if (!listing) return "error " + std::to_string(static_cast<int>(listing.error()));
    std::string names;
    for (const DirEntry& entry : **listing) names += (names.empty() ? "" : " ") + entry.name;
    return names;
  }

  // As a member of the fixture it outlives the slots and drives, which are locals of the test
  // bodies.
  testing_media::ScratchDir dir_;
};

// The series is a function because the parameters are made before any test has its scratch
// directory; it also writes the image file where the case needs one. The text in what becomes part
// of the test name, so it may hold only letters and digits.
struct NoDiskCase {
  std::string what;
  std::function<std::string(const std::filesystem::path& dir)> series;  // "" for no series
};

class NoUsableDiskTest : public FloppyDriveTest,
                         public ::testing::WithParamInterface<NoDiskCase> {};

TEST_P(NoUsableDiskTest, EveryAccessIsACriticalError) {
  const std::string text = GetParam().series(dir_.path());
  // The empty drive gets a default DiskSeries, without parsing a text.
  media::FloppySlot slot(media::FloppyType::k1440K,
                         text.empty() ? media::DiskSeries() : *media::DiskSeries::parse(text));
  auto drive = make_floppy_drive(slot);
  EXPECT_TRUE(drive->is_removable());
  for (const auto& [what, call] : every_operation()) {
    EXPECT_EQ(call(*drive), DosError::kCriticalError) << what;
  }
  // file_identity returns a plain string without an error, so an unusable disk shows as an empty
  // one.
  EXPECT_EQ(drive->file_identity({"A.TXT"}), "");
}

INSTANTIATE_TEST_SUITE_P(
    Disks, NoUsableDiskTest,
    ::testing::Values(NoDiskCase{"empty", [](const auto&) { return std::string(); }},
                      NoDiskCase{"blank",
                                 [](const auto& dir) { return (dir / "blank.img").string(); }},
                      NoDiskCase{"unformatted",
                                 [](const auto& dir) {
                                   // 1474560 bytes are 2880 sectors of 512, the full size of a
                                   // 1.44 MB disk, so the content and not the size makes it
                                   // unusable.
                                   testing_media::write_file(dir / "raw.img",
                                                             std::vector<uint8_t>(1474560, 0xF6));
                                   return (dir / "raw.img").string();
                                 }},
                      NoDiskCase{"zeros",
                                 [](const auto& dir) {
                                   testing_media::write_file(dir / "zero.img",
                                                             std::vector<uint8_t>(368640, 0));
                                   return (dir / "zero.img").string();
                                 }}),
    [](const ::testing::TestParamInfo<NoDiskCase>& param) { return param.param.what; });

TEST_F(FloppyDriveTest, AWriteProtectedDiskReadsButEveryWriteIsACriticalError) {
  const auto path = floppy("ro.img", "A.TXT");
  // The image is made read-only only after floppy() has formatted and filled it.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::vector<uint8_t> before = testing_media::read_file(path);
  media::FloppySlot slot(media::FloppyType::k1440K, *media::DiskSeries::parse(path.string()));
  auto drive = make_floppy_drive(slot);
  const std::vector<std::string> writes = {"mkdir",      "create",      "remove",
                                           "attributes", "createlabel", "renamelabel"};
  for (const auto& [what, call] : every_operation()) {
    const bool writes_disk = std::find(writes.begin(), writes.end(), what) != writes.end();
    const DosError got = call(*drive);
    if (writes_disk) {
      EXPECT_EQ(got, DosError::kCriticalError) << what;
    } else {
      // A reading operation may still end with some other error; only the critical error is ruled
      // out.
      EXPECT_NE(got, DosError::kCriticalError) << what;
    }
  }
  // The list opens A.TXT for reading, which must work here, so opening for writing is checked
  // separately.
  EXPECT_EQ(drive->open({"A.TXT"}, OpenMode::kWrite).error(), DosError::kCriticalError);
  // The drive goes first, so that anything written on its destruction would show in the
  // comparison.
  drive.reset();
  EXPECT_EQ(testing_media::read_file(path), before);
}

TEST_F(FloppyDriveTest, ASeriesOfThreeInsertsEachDiskThenLeavesTheDriveEmpty) {
  const std::string text = floppy("a.img", "ONE.TXT").string() + "," +
                           floppy("b.img", "TWO.TXT").string() + "," +
                           floppy("c.img", "THREE.TXT").string();
  media::FloppySlot slot(media::FloppyType::k1440K, *media::DiskSeries::parse(text));
  auto drive = make_floppy_drive(slot);
  EXPECT_EQ(root_of(*drive), "ONE.TXT");
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "TWO.TXT");
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "THREE.TXT");
  // The series has a fixed end: after the third disk the slot is empty, and a further change
  // leaves it so.
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "error 71");
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "error 71");
}

TEST_F(FloppyDriveTest, AnOpenSeriesInsertsNumberedDisksAndThenBlankOnes) {
  floppy("backup1.img", "ONE.TXT");
  floppy("backup2.img", "TWO.TXT");
  media::FloppySlot slot(media::FloppyType::k1440K,
                         *media::DiskSeries::parse((dir_ / "backup#.img").string()));
  auto drive = make_floppy_drive(slot);
  EXPECT_EQ(root_of(*drive), "ONE.TXT");
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "TWO.TXT");
  drive->change_disk();
  EXPECT_EQ(root_of(*drive), "error 71") << "backup3.img is a blank disk";
  // A blank disk and an empty drive give the same error, so the slot itself must show that a disk
  // is in.
  ASSERT_NE(slot.disk(), nullptr);
  EXPECT_EQ(slot.disk()->path().filename(), "backup3.img");
  // Formatting the blank disk (as the diskette BIOS does) makes it readable.
  const std::vector<uint8_t> formatted =
      testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k1440K));
  ASSERT_EQ(slot.disk()->resize(formatted.size()), media::MediaStatus::kOk);
  // 2880 sectors of 512 bytes from sector 0, the whole of the 1474560 bytes just set as the size.
  ASSERT_EQ(slot.disk()->write(0, 2880, formatted), media::MediaStatus::kOk);
  slot.disk()->note_raw_write();
  EXPECT_EQ(root_of(*drive), "");
  ASSERT_TRUE(put_file(*drive, {"THREE.TXT"}, {'3'}).ok());
  drive->change_disk();
  EXPECT_EQ(slot.disk()->path().filename(), "backup4.img");
  // A second image object reads backup3.img from the host, so the file is found only if the change
  // really wrote it out.
  auto third = make_fixed_image_drive(std::make_unique<media::DiskImage>(dir_ / "backup3.img"));
  EXPECT_EQ(root_of(*third), "THREE.TXT") << "the change wrote the disk out";
}

TEST_F(FloppyDriveTest, TheDiskIsReadAfreshAfterTheBiosWroteIt) {
  const auto path = floppy("a.img", "OLD.TXT");
  media::FloppySlot slot(media::FloppyType::k1440K, *media::DiskSeries::parse(path.string()));
  auto drive = make_floppy_drive(slot);
  EXPECT_EQ(root_of(*drive), "OLD.TXT");
  auto open = drive->open({"OLD.TXT"}, OpenMode::kRead);
  ASSERT_TRUE(open.ok());
  // A format of a smaller medium over it, through the same image object.
  const std::vector<uint8_t> formatted =
      testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k720K));
  ASSERT_EQ(slot.disk()->write(0, 1440, formatted), media::MediaStatus::kOk);
  ASSERT_EQ(slot.disk()->resize(formatted.size()), media::MediaStatus::kOk);
  // The disk object and the slot's change count are still the same, so of the values
  // DiskMount::volume() compares only the generation can tell that the mounted volume is stale.
  slot.disk()->note_raw_write();
  EXPECT_EQ(root_of(*drive), "");
  // A 720K disk has 1440 sectors; less 1 boot sector, 6 for two FATs and 7 for the root, 1426
  // remain, or 713 clusters of two sectors. The old disk's count would mean the boot sector was
  // not read again.
  EXPECT_EQ(drive->free_space()->total_clusters, 713);
  std::vector<uint8_t> buffer(10);
  EXPECT_EQ((*open)->read(buffer).error(), DosError::kCriticalError)
      << "a file of the old disk is gone with it";
  EXPECT_EQ((*open)->close().error(), DosError::kCriticalError);
}

TEST_F(FloppyDriveTest, AFileOpenAcrossADiskChangeFails) {
  const std::string text = floppy("a.img").string() + "," + floppy("b.img").string();
  media::FloppySlot slot(media::FloppyType::k1440K, *media::DiskSeries::parse(text));
  auto drive = make_floppy_drive(slot);
  auto file = drive->create({"NEW.TXT"}, kAttrArchive);
  ASSERT_TRUE(file.ok());
  drive->change_disk();
  // The file belongs to the epoch it was opened under, and the second disk is mounted under a
  // later one. Writing on would put clusters and a directory entry of the first disk onto the
  // second.
  EXPECT_EQ((*file)->write(std::vector<uint8_t>{1}).error(), DosError::kCriticalError);
  (*file)->abandon();
  EXPECT_EQ(root_of(*drive), "") << "nothing of the first disk's file on the second";
}

TEST_F(FloppyDriveTest, AFullFloppyGivesAShortWriteAndAnotherDiskTakesTheFile) {
  const std::string text = floppy("a.img").string() + "," + floppy("b.img").string();
  media::FloppySlot slot(media::FloppyType::k1440K, *media::DiskSeries::parse(text));
  auto drive = make_floppy_drive(slot);
  // A 1.44 MB disk has 2847 data clusters of 512 bytes, 1457664 bytes in all, so 1500000 cannot
  // fit.
  const std::vector<uint8_t> data = testing_media::pattern_bytes(1500000);
  EXPECT_EQ(put_file(*drive, {"HUGE.BIN"}, data).error(), DosError::kDiskFull);
  ASSERT_TRUE(drive->remove({"HUGE.BIN"}).ok());
  // All 2847 clusters are free again, so the file that was cut short has left none allocated.
  EXPECT_EQ(drive->free_space()->free_clusters, 2847);
  drive->change_disk();
  const std::vector<uint8_t> fits(data.begin(), data.begin() + 1000000);
  ASSERT_TRUE(put_file(*drive, {"HUGE.BIN"}, fits).ok());
  EXPECT_EQ(*get_file(*drive, {"HUGE.BIN"}), fits);
}

}  // namespace
}  // namespace dos
