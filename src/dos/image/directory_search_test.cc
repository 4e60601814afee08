// The directory index of image drives: the same operations, run on two copies of one image, one
// drive searching through the index and one passing over the slots each time, answer alike
// and leave the same disk, on intact volumes of every FAT type and on damaged ones.
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "dos/fat/byte_order.h"
#include "dos/fat/dir_entry.h"
#include "dos/fat/long_name.h"
#include "dos/fat/volume.h"
#include "dos/find_data.h"
#include "dos/image/image_drive.h"
#include "gtest/gtest.h"
#include "testing/media/drive_files.h"
#include "testing/media/fat_image_editor.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;
using testing_media::pattern_bytes;

// The long names the operations use: names that differ only in case (ASCII and beyond), names that
// take the same 8.3 alias, names the lower-case flags carry, and names too long for one entry.
const std::vector<std::string> kLongNames = {"Report.txt",
                                             "REPORT.TXT",
                                             "report.txt",
                                             "Report 2024.txt",
                                             "Ärger.txt",
                                             "ärger.TXT",
                                             "Σημείωση.doc",
                                             "ΣΗΜΕΊΩΣΗ.doc",
                                             "data.bin",
                                             "Data.Bin",
                                             "a very long name that takes several entries.dat",
                                             "notes",
                                             "NOTES",
                                             "x~1.txt",
                                             "Report~1.txt",
                                             "file.txt",
                                             "FILE.TXT",
                                             "photo 1.jpeg",
                                             "photo 2.jpeg",
                                             "photo 3.jpeg",
                                             "Ünïcödé ñame",
                                             "sub dir",
                                             "Sub Dir"};
// The 8.3 names asked: few, so that most new entries need an alias.
const std::vector<std::string> kDosNames = {"REPORT.TXT", "FILE.TXT", "DATA.BIN",
                                            "PHOTO.JPE",  "NOTES",    "X~1.TXT"};

std::string describe(const DirEntry& entry) {
  std::ostringstream out;
  out << entry.name << "|" << entry.long_name << "|" << int{entry.attribute} << "|" << entry.size;
  return out.str();
}

std::string describe(const Status& status) {
  return "status " + std::to_string(static_cast<int>(status.error()));
}

template <typename T>
std::string describe(const Result<T>& result, const std::function<std::string(const T&)>& what) {
  if (!result) return "error " + std::to_string(static_cast<int>(result.error()));
  return what(*result);
}

std::string describe_listing(const Listing& listing) {
  std::string out;
  for (const DirEntry& entry : *listing) out += describe(entry) + ";";
  return out;
}

// The image with the stamps of every directory entry set to zero (entries made at another
// second differ there only), as far as its directories can be walked.
std::vector<uint8_t> without_stamps(const fs::path& path) {
  std::vector<uint8_t> bytes = testing_media::read_file(path);
  media::DiskImage image(path);
  auto volume = fat::Volume::mount(image);
  if (!volume) return bytes;
  std::deque<uint32_t> dirs = {0};
  std::set<uint32_t> seen = {0};
  while (!dirs.empty()) {
    const uint32_t dir = dirs.front();
    dirs.pop_front();
    auto slots = (*volume)->read_slots(dir);
    if (!slots) continue;
    for (const fat::DirSlot& slot : *slots) {
      // A deleted entry keeps its stamps too: the two drives may have made it a second apart.
      const fat::SlotKind kind = fat::slot_kind(slot.bytes);
      if (kind != fat::SlotKind::kShort && kind != fat::SlotKind::kDeleted) continue;
      const uint64_t at = slot.pos.byte_offset();
      if (at + 32 > bytes.size()) continue;
      std::memset(bytes.data() + at + fat::entry_offset::kCreateTenths, 0, 7);
      std::memset(bytes.data() + at + fat::entry_offset::kTime, 0, 4);
      if (kind == fat::SlotKind::kDeleted) continue;
      const fat::ShortEntry entry = (*volume)->decode(slot.bytes);
      if ((entry.attribute & kAttrDirectory) == 0 || entry.name[0] == '.') continue;
      auto sound = (*volume)->is_subdirectory(entry.first_cluster, dir);
      if (sound && *sound && seen.insert(entry.first_cluster).second) {
        dirs.push_back(entry.first_cluster);
      }
    }
  }
  return bytes;
}

struct TestVolume {
  std::string name;
  // Writes the image to path; false when it cannot be made here (a tool is missing).
  std::function<bool(const fs::path&)> make;
};

// Two drives over two copies of one image, one indexed and one not; every operation runs on both
// and must answer alike.
class DirectorySearchTest : public ::testing::TestWithParam<TestVolume> {
 protected:
  void SetUp() override {
    if (!GetParam().make(dir_ / "indexed.img")) GTEST_SKIP() << "mkfs.fat (dosfstools) missing";
    fs::copy_file(dir_ / "indexed.img", dir_ / "scanned.img");
    open();
  }
  void open() {
    indexed_ = make_fixed_image_drive(std::make_unique<media::DiskImage>(dir_ / "indexed.img"),
                                      NameMode::kLongNames, DirectorySearch::kIndexed);
    scanned_ = make_fixed_image_drive(std::make_unique<media::DiskImage>(dir_ / "scanned.img"),
                                      NameMode::kLongNames, DirectorySearch::kSlotBySlot);
  }
  void close() {
    indexed_.reset();
    scanned_.reset();
  }

  // The answers of one operation on both drives, which must be the same.
  void both(const std::string& what, const std::function<std::string(Drive&)>& operation) {
    const std::string indexed = operation(*indexed_);
    const std::string scanned = operation(*scanned_);
    ASSERT_EQ(indexed, scanned) << what;
  }

  // A run of operations chosen by a seeded generator over a few directories.
  void run_operations(int count, uint32_t seed) {
    std::mt19937 random(seed);
    const auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<DrivePath> dirs = {{}};
    for (int step = 0; step < count && !HasFatalFailure(); ++step) {
      const DrivePath dir = dirs[pick(dirs.size())];
      const std::string long_name = kLongNames[pick(kLongNames.size())];
      DrivePath named = dir;
      named.push_back(kDosNames[pick(kDosNames.size())]);
      // An entry there now, by the DOS name the indexed drive lists it under.
      DrivePath existing = dir;
      {
        auto listing = indexed_->list(dir);
        if (listing && !(*listing)->empty()) {
          existing.push_back((**listing)[pick((*listing)->size())].name);
        } else {
          existing.push_back("NONE.TXT");
        }
      }
      const std::string what = "step " + std::to_string(step);
      switch (pick(9)) {
        case 0:
        case 1:
        case 2: {
          const size_t size = pick(3) == 0 ? 0 : 1 + pick(5000);
          both(what + " create " + long_name, [&](Drive& drive) {
            auto file = drive.create_named(named, kAttrArchive, long_name);
            if (!file) return describe(Status(file.error()));
            auto wrote = (*file)->write(pattern_bytes(size, static_cast<uint8_t>(step)));
            (void)(*file)->set_stamp(0x6000, 0x5821);
            const Status closed = (*file)->close();
            return std::to_string(wrote ? *wrote : 0) + describe(closed);
          });
          break;
        }
        case 3:
          both(what + " remove", [&](Drive& drive) { return describe(drive.remove(existing)); });
          break;
        case 4:
          both(what + " find " + long_name, [&](Drive& drive) {
            return describe<DirEntry>(drive.find_long_name(dir, long_name),
                                      [](const DirEntry& e) { return describe(e); });
          });
          break;
        case 5:
          both(what + " stat and read", [&](Drive& drive) {
            auto content = testing_media::get_file(drive, existing);
            return describe<DirEntry>(drive.stat(existing),
                                      [](const DirEntry& e) { return describe(e); }) +
                   (content ? std::to_string(content->size()) : std::string("unread"));
          });
          break;
        case 6: {
          const uint8_t attribute = pick(2) ? kAttrHidden : kAttrArchive;
          both(what + " attributes",
               [&](Drive& drive) { return describe(drive.set_attributes(existing, attribute)); });
          break;
        }
        case 7:
          if (dirs.size() < 4) {
            both(what + " make directory " + long_name, [&](Drive& drive) {
              return describe(drive.make_directory_named(named, long_name));
            });
            auto made = indexed_->find_long_name(dir, long_name);
            if (made && (made->attribute & kAttrDirectory)) {
              DrivePath sub = dir;
              sub.push_back(made->name);
              dirs.push_back(sub);
            }
          }
          break;
        default:
          both(what + " list",
               [&](Drive& drive) { return describe<Listing>(drive.list(dir), describe_listing); });
          break;
      }
      // Every entry of the directory is found alike, by its DOS name and by its long name.
      both(what + " look-ups", [&](Drive& drive) {
        std::string found;
        auto listing = drive.list(dir);
        if (!listing) return found;
        for (const DirEntry& entry : **listing) {
          DrivePath path = dir;
          path.push_back(entry.name);
          const auto shown = [](const DirEntry& e) { return describe(e); };
          found += describe<DirEntry>(drive.stat(path), shown) + "/" +
                   describe<DirEntry>(drive.find_long_name(dir, entry.long_name), shown) + ";";
        }
        return found;
      });
      // Now and then the drives start afresh from what reached the disk.
      if (step % 97 == 96) {
        close();
        open();
      }
    }
  }

  testing_media::ScratchDir dir_;
  std::unique_ptr<Drive> indexed_;
  std::unique_ptr<Drive> scanned_;
};

TEST_P(DirectorySearchTest, TheSameOperationsGiveTheSameAnswersAndTheSameDisk) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    run_operations(300, seed);
    if (HasFatalFailure()) return;
  }
  close();
  EXPECT_TRUE(without_stamps(dir_ / "indexed.img") == without_stamps(dir_ / "scanned.img"))
      << "the images differ";
}

bool make_floppy(const fs::path& path) {
  return testing_media::write_floppy(path, media::FloppyType::k1440K);
}

bool make_fat32(const fs::path& path) {
  if (testing_media::find_tool("mkfs.fat").empty()) return false;
  // Clusters of one sector, so that directories grow often.
  const auto run =
      testing_media::run_tool("mkfs.fat", {"-C", "-F", "32", "-s", "1", path.string(), "40000"});
  return run.exit_code == 0;
}

// A 1.44M image (root at sector 19) whose root holds 13 empty files, then a file whose long-name
// run lies in the first sector and its entry in the second, as other systems write runs.
bool make_run_across_sectors(const fs::path& path) {
  std::vector<uint8_t> bytes =
      testing_media::build_volume(testing_media::floppy_layout(media::FloppyType::k1440K));
  const size_t root = 19 * 512;
  const auto put_entry = [&](size_t slot, const std::string& name11) {
    fat::ShortEntry entry;
    std::memcpy(entry.name.data(), name11.data(), entry.name.size());
    entry.attribute = kAttrArchive;
    entry.date = 0x5821;
    fat::encode_entry(entry, std::span<uint8_t>(bytes).subspan(root + slot * 32, 32));
  };
  for (size_t slot = 0; slot < 13; ++slot) {
    put_entry(slot, "F" + std::to_string(10 + slot) + "     TXT");
  }
  const std::string name11 = "LONGRU~1TXT";
  fat::ShortName stored;
  std::memcpy(stored.data(), name11.data(), stored.size());
  const auto run =
      fat::encode_long_name(u"A long run across sectors.txt", fat::long_name_checksum(stored));
  if (run.size() != 3) return false;
  for (size_t i = 0; i < run.size(); ++i) {
    std::memcpy(bytes.data() + root + (13 + i) * 32, run[i].data(), 32);
  }
  put_entry(16, name11);
  return testing_media::write_file(path, bytes);
}

// A 720K image whose directory SUB (cluster 5, the second root entry) is damaged after a few
// files went into it and into the root.
std::function<bool(const fs::path&)> damaged(std::function<void(std::vector<uint8_t>&)> damage) {
  return [damage](const fs::path& path) {
    if (!testing_media::write_floppy(path, media::FloppyType::k720K)) return false;
    {
      auto drive = make_fixed_image_drive(std::make_unique<media::DiskImage>(path));
      if (!testing_media::put_file(*drive, {"A.BIN"}, pattern_bytes(3000)).ok()) return false;
      if (!drive->make_directory({"SUB"}).ok()) return false;
      if (!testing_media::put_file(*drive, {"SUB", "B.TXT"}, {'b'}).ok()) return false;
    }
    std::vector<uint8_t> bytes = testing_media::read_file(path);
    damage(bytes);
    return testing_media::write_file(path, bytes);
  };
}

// 720K: root at sector 7, data (2 sectors a cluster) from sector 14; FAT copies at 1 and 4.
void set_fat12(std::vector<uint8_t>& bytes, uint32_t n, uint32_t value) {
  testing_media::FatImageEditor(bytes).set_fat(n, value);
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, DirectorySearchTest,
    ::testing::Values(
        TestVolume{"fat12", make_floppy},
        TestVolume{"fat16",
                   [](const fs::path& path) {
                     return testing_media::write_volume(path, testing_media::fat16_layout(20480));
                   }},
        TestVolume{"fat32", make_fat32}, TestVolume{"runacrosssectors", make_run_across_sectors},
        TestVolume{"directoryloops", damaged([](auto& b) { set_fat12(b, 5, 5); })},
        TestVolume{"directorypastdisk",
                   damaged([](auto& b) { fat::store16(b, 7 * 512 + 32 + 26, 4000); })},
        // The root and SUB share a cluster: a file's chain runs through the directory.
        TestVolume{"filechainthroughdirectory",
                   damaged([](auto& b) { fat::store16(b, 7 * 512 + 26, 5); })},
        // A run of long-name entries broken in the middle, and an end mark early in SUB.
        TestVolume{"brokenrunandearlyend", damaged([](auto& b) {
                     const size_t sub = (14 + (5 - 2) * 2) * 512;
                     b[sub + 2 * 32] = 0;
                     b[7 * 512 + 2 * 32] = 0x41;
                     b[7 * 512 + 2 * 32 + 11] = 0x0F;
                   })},
        TestVolume{"unreadableroot", damaged([](auto& b) { b.resize(10 * 512); })}),
    [](const ::testing::TestParamInfo<TestVolume>& param) { return param.param.name; });

}  // namespace
}  // namespace dos
