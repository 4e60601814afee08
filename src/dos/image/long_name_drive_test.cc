// Long names on image drives: VFAT runs and lower-case flags written, read and matched, aliases,
// lost names, removal with the run, runs made by hand, and strict DOS.
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dos/fat/long_name.h"
#include "dos/fat/volume.h"
#include "dos/find_data.h"
#include "dos/image/image_drive.h"
#include "gtest/gtest.h"
#include "testing/media/drive_files.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

using testing_media::pattern_bytes;

// A file made by create_named with these bytes, closed; the error of the first step that failed.
Status put_named(Drive& drive, const DrivePath& path, std::string_view long_name,
                 const std::vector<uint8_t>& bytes = {}) {
  auto file = drive.create_named(path, kAttrArchive, long_name);
  if (!file) return file.error();
  if (!bytes.empty()) {
    auto wrote = (*file)->write(bytes);
    if (!wrote) return wrote.error();
  }
  return (*file)->close();
}

// The name each listed entry is known by, by DOS name.
std::map<std::string, std::string> long_names(const Listing& listing) {
  std::map<std::string, std::string> names;
  for (const DirEntry& entry : *listing) names[entry.name] = entry.long_name;
  return names;
}

struct Disk {
  std::string name;
  testing_media::VolumeLayout layout;
};

// Every disk with each way of searching directories: both must answer alike.
class LongNameDriveTest : public ::testing::TestWithParam<std::tuple<Disk, DirectorySearch>> {
 protected:
  void SetUp() override {
    path_ = dir_ / "disk.img";
    ASSERT_TRUE(testing_media::write_volume(path_, std::get<0>(GetParam()).layout));
    drive_ = make(NameMode::kLongNames);
  }

  std::unique_ptr<Drive> make(NameMode names) {
    return make_fixed_image_drive(std::make_unique<media::DiskImage>(path_), names,
                                  std::get<1>(GetParam()));
  }
  void remount(NameMode names = NameMode::kLongNames) {
    drive_.reset();
    drive_ = make(names);
  }

  // The slots of a directory as they are on the disk (the drive closed first), by kind.
  struct SlotCount {
    size_t live_long = 0;
    size_t deleted = 0;
    size_t short_entries = 0;
  };
  SlotCount count_slots(uint32_t dir = 0) {
    drive_.reset();
    SlotCount count;
    {
      media::DiskImage image(path_);
      auto volume = fat::Volume::mount(image);
      EXPECT_TRUE(volume.ok());
      if (!volume) return count;
      auto slots = (*volume)->read_slots(dir);
      EXPECT_TRUE(slots.ok());
      if (!slots) return count;
      for (const fat::DirSlot& slot : *slots) {
        switch (fat::slot_kind(slot.bytes)) {
          case fat::SlotKind::kLongName:
            ++count.live_long;
            break;
          case fat::SlotKind::kDeleted:
            ++count.deleted;
            break;
          default:
            ++count.short_entries;
        }
      }
    }
    drive_ = make(NameMode::kLongNames);
    return count;
  }

  testing_media::ScratchDir dir_;
  std::filesystem::path path_;
  std::unique_ptr<Drive> drive_;
};

TEST_P(LongNameDriveTest, LongNamesAreWrittenReadAndFoundIgnoringCase) {
  struct Case {
    std::string dos;
    std::string long_name;
    size_t run;         // long-name entries written
    bool lost;          // FAT cannot hold the name: the DOS name alone
    std::string shout;  // the name in other case, found by find_long_name
  };
  const std::string name255 = std::string(251, 'q') + ".txt";
  const std::string name256 = std::string(252, 'q') + ".txt";
  const std::vector<Case> cases = {
      {"README.TXT", "readme.txt", 0, false, "README.TXT"},
      {"NOTES.TXT", "NOTES.txt", 0, false, "notes.TXT"},
      {"MAKEFILE", "Makefile", 1, false, "MAKEFILE"},
      {"\x90", "\xC3\xA9", 1, false, "\xC3\x89"},
      {"ABCDEF~1", "abcdefghijklm", 1, false, "ABCDEFGHIJKLM"},
      {"ABCDEF~2", "abcdefghijklmn", 2, false, "ABCDEFGHIJKLMN"},
      {"ABCDEF~3", "abcdefghijklmnopqrstuvwxyz", 2, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
      {"QQQQQQ~1.TXT", name255, 20, false, name255},
      {"CAF\x90ME~1.TXT", "caf\xC3\xA9 menu.txt", 1, false, "CAF\xC3\x89 MENU.TXT"},
      {"NIHON~1.TXT", "\xE6\x97\xA5\xE6\x9C\xAC.txt", 1, false, "\xE6\x97\xA5\xE6\x9C\xAC.TXT"},
      {"AB~1.TXT", "a:b.txt", 0, true, ""},
      {"QQQQQQ~2.TXT", name256, 0, true, ""},
      {"CAF~1.TXT", "caf\xE9.txt", 0, true, ""},
  };
  size_t slots = 0;
  for (const Case& c : cases) {
    ASSERT_TRUE(put_named(*drive_, {c.dos}, c.long_name, pattern_bytes(c.dos.size())).ok())
        << c.long_name;
    slots += c.run + 1;
  }
  const LostNames lost = drive_->lost_names();
  EXPECT_EQ(lost.count, 3u);
  EXPECT_EQ(lost.first, "a:b.txt");
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "as written" : "read from the disk");
    auto listing = drive_->list({});
    ASSERT_TRUE(listing.ok());
    const auto names = long_names(*listing);
    ASSERT_EQ(names.size(), cases.size());
    for (const Case& c : cases) {
      ASSERT_EQ(names.count(c.dos), 1u) << c.long_name;
      // A name FAT cannot hold leaves the entry known by its DOS name (code page 437).
      const std::string known =
          c.lost ? fat::short_name_as_long(*fat::lookup_name(c.dos), 0) : c.long_name;
      EXPECT_EQ(names.at(c.dos), known) << c.dos;
      auto stat = drive_->stat({c.dos});
      ASSERT_TRUE(stat.ok());
      EXPECT_EQ(stat->long_name, known);
      if (c.lost) continue;
      auto found = drive_->find_long_name({}, c.shout);
      ASSERT_TRUE(found.ok()) << c.shout;
      EXPECT_EQ(found->name, c.dos);
      EXPECT_EQ(found->long_name, c.long_name);
      EXPECT_EQ(found->size, c.dos.size());
    }
    remount();
  }
  EXPECT_EQ(drive_->find_long_name({}, "nothing.txt").error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->find_long_name({"NONE"}, "readme.txt").error(), DosError::kPathNotFound);
  // A name FAT cannot hold is the alias alone, so a copy made again goes over the same entry.
  for (const Case& c : cases) {
    if (!c.lost) continue;
    const std::string identity = drive_->file_identity({c.dos});
    ASSERT_TRUE(put_named(*drive_, {c.dos}, c.long_name, {7}).ok());
    EXPECT_EQ(drive_->file_identity({c.dos}), identity);
    EXPECT_EQ(drive_->stat({c.dos})->size, 1u);
  }
  EXPECT_EQ(drive_->lost_names().count, 3u);
  EXPECT_EQ(drive_->list({}).value()->size(), cases.size());
  const SlotCount count = count_slots();
  EXPECT_EQ(count.live_long + count.short_entries, slots);
}

TEST_P(LongNameDriveTest, TheEntryKnownByTheLongNameIsCreatedOverAndOthersTakeAliases) {
  ASSERT_TRUE(put_named(*drive_, {"REPORT.TXT"}, "Report A.txt", pattern_bytes(10)).ok());
  ASSERT_TRUE(put_named(*drive_, {"REPORT.TXT"}, "Report B.txt", pattern_bytes(20)).ok());
  const std::string identity_b = drive_->file_identity({"REPORT~1.TXT"});
  ASSERT_FALSE(identity_b.empty());
  // Known by its long name ignoring case, whatever DOS name was asked.
  auto again = drive_->create_named({"OTHER.TXT"}, kAttrArchive, "REPORT b.TXT");
  ASSERT_TRUE(again.ok());
  ASSERT_TRUE((*again)->close().ok());
  EXPECT_EQ(drive_->file_identity({"REPORT~1.TXT"}), identity_b);
  EXPECT_EQ(drive_->stat({"REPORT~1.TXT"})->size, 0u);
  EXPECT_EQ(drive_->stat({"REPORT~1.TXT"})->long_name, "Report B.txt");
  EXPECT_EQ(drive_->stat({"REPORT.TXT"})->size, 10u);
  // The numbered tail cuts the base to make room.
  for (int n = 3; n <= 11; ++n) {
    ASSERT_TRUE(put_named(*drive_, {"REPORT.TXT"}, "Report " + std::to_string(n) + ".txt").ok());
  }
  EXPECT_EQ(drive_->find_long_name({}, "report 10.txt")->name, "REPORT~9.TXT");
  EXPECT_EQ(drive_->find_long_name({}, "report 11.txt")->name, "REPOR~10.TXT");
  // A plain DOS entry is known by its 8.3 name, and so is the one that flags alone name.
  ASSERT_TRUE(testing_media::put_file(*drive_, {"OLD.TXT"}, pattern_bytes(5)).ok());
  ASSERT_TRUE(put_named(*drive_, {"OLD.TXT"}, "old.txt").ok());
  ASSERT_TRUE(put_named(*drive_, {"README.TXT"}, "readme.txt", pattern_bytes(7)).ok());
  ASSERT_TRUE(put_named(*drive_, {"README.TXT"}, "README.TXT").ok());
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(listing.value()->size(), 13u);
  EXPECT_EQ(drive_->stat({"OLD.TXT"})->size, 0u);
  EXPECT_EQ(drive_->stat({"OLD.TXT"})->long_name, "OLD.TXT");
  EXPECT_EQ(drive_->stat({"README.TXT"})->long_name, "readme.txt");
  EXPECT_EQ(drive_->lost_names().count, 0u);
  // A name FAT cannot hold goes by its DOS name alone, never over an entry of another long name.
  ASSERT_TRUE(put_named(*drive_, {"XY~1.TXT"}, "Other Name.txt", {1}).ok());
  EXPECT_EQ(put_named(*drive_, {"XY~1.TXT"}, "x|y.txt", {2, 2}).error(), DosError::kAccessDenied);
  EXPECT_EQ(drive_->stat({"XY~1.TXT"})->size, 1u);
  EXPECT_EQ(drive_->lost_names().count, 1u);
  ASSERT_TRUE(drive_->remove({"XY~1.TXT"}).ok());

  // Directories: one known by the long name is there already; another takes an alias.
  ASSERT_TRUE(drive_->make_directory_named({"MYPROJ~1"}, "My Projects").ok());
  EXPECT_EQ(drive_->make_directory_named({"OTHER"}, "MY PROJECTS").error(),
            DosError::kAccessDenied);
  ASSERT_TRUE(drive_->make_directory_named({"MYPROJ~1"}, "My Projects 2").ok());
  EXPECT_EQ(drive_->find_long_name({}, "my projects 2")->name, "MYPROJ~2");
  auto dir = drive_->find_long_name({}, "my projects");
  ASSERT_TRUE(dir.ok());
  EXPECT_EQ(dir->attribute & kAttrDirectory, kAttrDirectory);
  ASSERT_TRUE(
      put_named(*drive_, {dir->name, "QUARTE~1.TXT"}, "Quarterly Report 2026.txt", {1, 2}).ok());
  remount();
  auto inside = drive_->list({"MYPROJ~1"});
  ASSERT_TRUE(inside.ok());
  EXPECT_EQ(long_names(*inside),
            (std::map<std::string, std::string>{{"QUARTE~1.TXT", "Quarterly Report 2026.txt"}}));
  EXPECT_EQ(testing_media::get_file(*drive_, {"MYPROJ~1", "QUARTE~1.TXT"}).value(),
            (std::vector<uint8_t>{1, 2}));
}

TEST_P(LongNameDriveTest, EveryDeletionTakesTheRunAlongAndOtherOperationsKeepIt) {
  ASSERT_TRUE(put_named(*drive_, {"QUARTE~1.TXT"}, "Quarterly Report 2026.txt", {1}).ok());
  ASSERT_TRUE(put_named(*drive_, {"RECEIP~1.PDF"}, "receipt 1.pdf", {2}).ok());
  ASSERT_TRUE(put_named(*drive_, {"RECEIP~2.PDF"}, "receipt 2 with a long name.pdf", {3}).ok());
  // Operations on the entries leave their runs as they are.
  ASSERT_TRUE(drive_->set_attributes({"RECEIP~1.PDF"}, kAttrHidden).ok());
  ASSERT_TRUE(drive_->create_label("LONG NAMES ").ok());
  EXPECT_EQ(drive_->find_label().value(), "LONG NAMES ");
  auto opened = drive_->open({"RECEIP~2.PDF"}, OpenMode::kReadWrite);
  ASSERT_TRUE(opened.ok());
  ASSERT_TRUE((*opened)->write(std::vector<uint8_t>{9, 9}).ok());
  ASSERT_TRUE((*opened)->close().ok());
  EXPECT_EQ(drive_->stat({"RECEIP~1.PDF"})->long_name, "receipt 1.pdf");
  EXPECT_EQ(drive_->stat({"RECEIP~2.PDF"})->long_name, "receipt 2 with a long name.pdf");
  // Replaced over its long name: still one entry with one run. The entry that held the new copy
  // while it was written beside the previous one is deleted at the close.
  ASSERT_TRUE(put_named(*drive_, {"QUARTE~1.TXT"}, "quarterly report 2026.TXT", {4, 4}).ok());
  SlotCount count = count_slots();
  EXPECT_EQ(count.short_entries, 4u);  // the label too
  EXPECT_EQ(count.live_long, 2u + 1u + 3u);
  EXPECT_EQ(count.deleted, 1u);

  // A created file abandoned, and a removed one, leave no long-name entry behind.
  auto cut = drive_->create_named({"CUT~1.TXT"}, kAttrArchive, "a copy cut short.txt");
  ASSERT_TRUE(cut.ok());
  ASSERT_TRUE((*cut)->write(pattern_bytes(3000)).ok());
  (*cut)->abandon();
  ASSERT_TRUE(drive_->remove({"QUARTE~1.TXT"}).ok());
  count = count_slots();
  EXPECT_EQ(count.short_entries, 3u);
  EXPECT_EQ(count.live_long, 1u + 3u);
  // The cut file's run began in the slot the replacement's entry left.
  EXPECT_EQ(count.deleted, 2u + 1u + 2u + 1u);
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(long_names(*listing), (std::map<std::string, std::string>{
                                      {"RECEIP~1.PDF", "receipt 1.pdf"},
                                      {"RECEIP~2.PDF", "receipt 2 with a long name.pdf"}}));
  EXPECT_EQ(drive_->find_label().value(), "LONG NAMES ");
  // The first deleted slots that are enough take a new run.
  ASSERT_TRUE(put_named(*drive_, {"NEW~1.TXT"}, "new name, old slots").ok());
  count = count_slots();
  EXPECT_EQ(count.deleted, 2u + 1u + 2u + 1u - 3u);
}

TEST_P(LongNameDriveTest, ASubdirectoryGrowsForLongRunsAndTheirSlotsAreTakenAgain) {
  ASSERT_TRUE(drive_->make_directory_named({"LONG"}, "long names").ok());
  const auto name_of = [](int i) { return std::to_string(i) + std::string(245, 'n') + ".txt"; };
  const auto dos_of = [](int i) { return "N" + std::to_string(i) + ".TXT"; };
  const uint16_t free_before = drive_->free_space()->free_clusters;
  constexpr int kFiles = 12;  // 21 slots each: several clusters of any size used here
  for (int i = 0; i < kFiles; ++i) {
    ASSERT_TRUE(put_named(*drive_, {"LONG", dos_of(i)}, name_of(i), pattern_bytes(100)).ok());
  }
  EXPECT_LT(drive_->free_space()->free_clusters, free_before - kFiles);
  for (int i = 0; i < kFiles; i += 2) ASSERT_TRUE(drive_->remove({"LONG", dos_of(i)}).ok());
  const uint16_t free_after_removal = drive_->free_space()->free_clusters;
  for (int i = 0; i < kFiles; i += 2) {
    ASSERT_TRUE(put_named(*drive_, {"LONG", dos_of(i)}, name_of(i + 100)).ok());
  }
  // Empty files in the deleted runs: the directory did not grow.
  EXPECT_EQ(drive_->free_space()->free_clusters, free_after_removal);
  remount();
  auto listing = drive_->list({"LONG"});
  ASSERT_TRUE(listing.ok());
  const auto names = long_names(*listing);
  ASSERT_EQ(names.size(), static_cast<size_t>(kFiles));
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(names.at(dos_of(i)), name_of(i % 2 == 0 ? i + 100 : i)) << i;
  }
  EXPECT_EQ(testing_media::get_file(*drive_, {"LONG", dos_of(1)}).value(), pattern_bytes(100));
}

TEST_P(LongNameDriveTest, ARunThatFitsInASectorLiesInOneWithItsEntry) {
  // Four long-name entries and the short one: three such files to a sector, one slot left over.
  constexpr int kFiles = 7;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "a name of forty to fifty-two characters, number " + std::to_string(i);
    ASSERT_TRUE(put_named(*drive_, {"NAME~" + std::to_string(i + 1)}, name).ok());
  }
  drive_.reset();
  {
    media::DiskImage image(path_);
    auto volume = fat::Volume::mount(image);
    ASSERT_TRUE(volume.ok());
    auto slots = (*volume)->read_slots(0);
    ASSERT_TRUE(slots.ok());
    uint64_t run_sector = 0;
    int files = 0;
    size_t deleted = 0;
    for (const fat::DirSlot& slot : *slots) {
      switch (fat::slot_kind(slot.bytes)) {
        case fat::SlotKind::kLongName:
          if (slot.bytes[0] & fat::kLastLongNameEntry) run_sector = slot.pos.sector;
          break;
        case fat::SlotKind::kShort:
          EXPECT_EQ(slot.pos.sector, run_sector) << "file " << files;
          ++files;
          break;
        default:
          ++deleted;
      }
    }
    EXPECT_EQ(files, kFiles);
    // The slot passed over at the end of each full sector is a free one, not an end mark.
    EXPECT_EQ(deleted, 2u);
  }
  drive_ = make(NameMode::kLongNames);
  EXPECT_EQ(drive_->list({}).value()->size(), static_cast<size_t>(kFiles));
}

TEST_P(LongNameDriveTest, RunsMadeByHandAreTrustedOnlyWhenTheyMatchTheirEntry) {
  drive_.reset();
  {
    media::DiskImage image(path_);
    auto volume = fat::Volume::mount(image);
    ASSERT_TRUE(volume.ok());
    fat::Volume& v = **volume;
    std::vector<fat::DirSlot> slots;
    const auto add_run = [&](const std::string& name, const fat::ShortName& owner) {
      for (const fat::SlotBytes& bytes :
           fat::encode_long_name(*fat::utf8_to_utf16(name), fat::long_name_checksum(owner))) {
        slots.push_back({{0, 0}, bytes});
      }
    };
    const auto add_short = [&](const char(&name11)[12], uint8_t case_flags) {
      fat::DirSlot slot{{0, 0}, {}};
      std::copy(name11, name11 + 11, slot.bytes.begin());
      slot.bytes[fat::entry_offset::kAttribute] = kAttrArchive;
      slot.bytes[fat::entry_offset::kCaseFlags] = case_flags;
      slot.bytes[fat::entry_offset::kDate] = 0x21;
      slots.push_back(slot);
    };
    const auto name = [](const char(&name11)[12]) {
      fat::ShortName out;
      std::copy(name11, name11 + 11, out.begin());
      return out;
    };
    add_run("Good Name.txt", name("GOODNA~1TXT"));
    add_short("GOODNA~1TXT", 0);
    add_run("Bad Sum.txt", name("BADSUM~2TXT"));  // the checksum of another name
    add_short("BADSUM~1TXT", 0);
    add_run("Orphaned run of a deleted file.txt", name("ORPHAN~1TXT"));
    slots.push_back(slots.back());
    slots.back().bytes[0] = fat::kDeletedMark;  // its entry, deleted by DOS
    add_short("PLAIN   TXT", fat::kLowerCaseBase | fat::kLowerCaseExtension);
    add_run("Cut Short Run Of Two Parts.txt", name("CUTSHO~1TXT"));
    slots.erase(slots.end() - 3);  // the head of a three-part run
    add_short("CUTSHO~1TXT", fat::kLowerCaseBase);
    const uint64_t root = v.params().root_start != 0 && v.params().type != fat::FatType::kFat32
                              ? v.params().root_start
                              : 0;
    ASSERT_NE(root, 0u);
    for (size_t i = 0; i < slots.size(); ++i) {
      slots[i].pos = {root + i / fat::kEntriesPerSector,
                      static_cast<uint32_t>(i % fat::kEntriesPerSector)};
    }
    ASSERT_TRUE(v.write_slots(slots).ok());
    ASSERT_TRUE(v.flush().ok());
  }
  drive_ = make(NameMode::kLongNames);
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(long_names(*listing),
            (std::map<std::string, std::string>{{"GOODNA~1.TXT", "Good Name.txt"},
                                                {"BADSUM~1.TXT", "BADSUM~1.TXT"},
                                                {"PLAIN.TXT", "plain.txt"},
                                                {"CUTSHO~1.TXT", "cutsho~1.TXT"}}));
  EXPECT_EQ(drive_->find_long_name({}, "bad sum.txt").error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->find_long_name({}, "Orphaned run of a deleted file.txt").error(),
            DosError::kFileNotFound);
  EXPECT_EQ(drive_->find_long_name({}, "Cut Short Run Of Two Parts.txt").error(),
            DosError::kFileNotFound);
  EXPECT_EQ(drive_->find_long_name({}, "PLAIN.TXT")->name, "PLAIN.TXT");
  // A file created by that long name is a new one, not the entry a damaged run stood before.
  ASSERT_TRUE(put_named(*drive_, {"BADSUM~1.TXT"}, "Bad Sum.txt").ok());
  EXPECT_EQ(drive_->find_long_name({}, "bad sum.txt")->name, "BADSUM~2.TXT");
  EXPECT_TRUE(drive_->remove({"GOODNA~1.TXT"}).ok());
  EXPECT_EQ(drive_->find_long_name({}, "good name.txt").error(), DosError::kFileNotFound);
}

TEST_P(LongNameDriveTest, StrictDosNeitherReadsNorWritesLongNames) {
  ASSERT_TRUE(put_named(*drive_, {"QUARTE~1.TXT"}, "Quarterly Report 2026.txt", {1}).ok());
  ASSERT_TRUE(put_named(*drive_, {"README.TXT"}, "readme.txt", {2}).ok());
  remount(NameMode::kStrictDos);
  auto listing = drive_->list({});
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(long_names(*listing),
            (std::map<std::string, std::string>{{"QUARTE~1.TXT", ""}, {"README.TXT", ""}}));
  EXPECT_EQ(drive_->stat({"README.TXT"})->long_name, "");
  EXPECT_EQ(drive_->find_long_name({}, "readme.txt").error(), DosError::kFileNotFound);
  EXPECT_EQ(drive_->find_long_name({"NONE"}, "readme.txt").error(), DosError::kPathNotFound);
  // The long name given is ignored: the DOS name asked, no run, nothing lost.
  ASSERT_TRUE(put_named(*drive_, {"NEW.TXT"}, "A New File.txt").ok());
  ASSERT_TRUE(put_named(*drive_, {"QUARTE~1.TXT"}, "Another Name.txt", {3, 3}).ok());
  ASSERT_TRUE(drive_->make_directory_named({"DIR"}, "A Directory").ok());
  EXPECT_EQ(drive_->make_directory_named({"DIR"}, "Another Directory").error(),
            DosError::kAccessDenied);
  EXPECT_EQ(drive_->lost_names().count, 0u);
  const SlotCount count = count_slots();
  EXPECT_EQ(count.short_entries, 4u);
  EXPECT_EQ(count.live_long, 2u);  // the first file's run, left as it was
  EXPECT_EQ(drive_->stat({"QUARTE~1.TXT"})->long_name, "Quarterly Report 2026.txt");
  EXPECT_EQ(drive_->stat({"QUARTE~1.TXT"})->size, 2u);
  EXPECT_EQ(drive_->stat({"NEW.TXT"})->long_name, "NEW.TXT");
}

INSTANTIATE_TEST_SUITE_P(
    Disks, LongNameDriveTest,
    ::testing::Combine(
        ::testing::Values(Disk{"fat12", testing_media::floppy_layout(media::FloppyType::k1440K)},
                          Disk{"fat16", testing_media::fat16_layout(20480)}),
        ::testing::Values(DirectorySearch::kIndexed, DirectorySearch::kSlotBySlot)),
    [](const ::testing::TestParamInfo<LongNameDriveTest::ParamType>& param) {
      return std::get<0>(param.param).name +
             (std::get<1>(param.param) == DirectorySearch::kIndexed ? "_indexed" : "_slotbyslot");
    });

// A FAT12 root has a fixed number of entries: a file with room for its 8.3 entry alone is
// written without its long name, and counted.
TEST(LongNameFullRoot, AFileWithRoomForItsShortEntryAloneLosesItsLongName) {
  testing_media::ScratchDir dir;
  const std::filesystem::path path = dir / "disk.img";
  ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k360K));  // 112 entries
  auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
  for (int i = 0; i < 110; ++i) {
    ASSERT_TRUE(testing_media::put_file(*drive, {"F" + std::to_string(i)}, {}).ok());
  }
  // Flags need no slot of their own; the two slots left cannot take a run and its entry.
  ASSERT_TRUE(put_named(*drive, {"README.TXT"}, "readme.txt").ok());
  ASSERT_TRUE(put_named(*drive, {"QUARTE~1.TXT"}, "Quarterly Report 2026.txt", {1}).ok());
  // No slot at all: a full root is a full disk to the copy.
  EXPECT_EQ(put_named(*drive, {"MORE~1.TXT"}, "more.txt").error(), DosError::kDiskFull);
  const LostNames lost = drive->lost_names();
  EXPECT_EQ(lost.count, 1u);
  EXPECT_EQ(lost.first, "Quarterly Report 2026.txt");
  EXPECT_EQ(drive->stat({"README.TXT"})->long_name, "readme.txt");
  EXPECT_EQ(drive->stat({"QUARTE~1.TXT"})->long_name, "QUARTE~1.TXT");
  EXPECT_EQ(drive->stat({"QUARTE~1.TXT"})->size, 1u);
  // For the rest of the run the long name it was made for still finds it (the copy's size is
  // read back by it), in any case, as FAT compares names.
  for (const char* asked : {"Quarterly Report 2026.txt", "quarterly report 2026.TXT"}) {
    Result<DirEntry> found = drive->find_long_name({}, asked);
    ASSERT_TRUE(found) << asked;
    EXPECT_EQ(found->name, "QUARTE~1.TXT");
  }
  EXPECT_EQ(drive->find_long_name({}, "more.txt").error(), DosError::kFileNotFound);
  // Three slots freed across two sectors: the root cannot grow, so a run crosses rather than
  // the name being lost.
  for (const char* name : {"F14", "F15", "F16"}) ASSERT_TRUE(drive->remove({name}).ok());
  ASSERT_TRUE(put_named(*drive, {"REPORT~1.TXT"}, "Report 2026.txt").ok());
  EXPECT_EQ(drive->lost_names().count, 1u);
  EXPECT_EQ(drive->find_long_name({}, "report 2026.txt")->name, "REPORT~1.TXT");
}

}  // namespace
}  // namespace dos
