// A kill at any instant of a copy onto an image: every sector the job writes is recorded, and for
// every prefix of that sequence the disk is built as a kill there would leave it. Each such disk
// must show every copy as complete or as older than its source (so a rerun takes it again), need
// at worst lost clusters reclaimed, and after a rerun of the same command hold every file as its
// source is.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "dos/drive.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "media/raw_file_disk.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/drive_files.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/recording_disk.h"
#include "tests/faults/host_tree.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using testing_media::run_tool;

constexpr char kCommand[] = "C:\\DATA\\*.* D:\\ /U";

// A file of the destination as the drive shows it.
struct Copy {
  dos::DirEntry entry;
  std::vector<uint8_t> content;
};
using Copies = std::map<std::string, Copy>;

// Every file below the root of a drive, by its path ("SUB\C.TXT").
void collect(dos::Drive& drive, const dos::DrivePath& dir, Copies& out) {
  auto listing = drive.list(dir);
  if (!listing) return;
  for (const dos::DirEntry& entry : **listing) {
    dos::DrivePath path = dir;
    path.push_back(entry.name);
    std::string name;
    for (const std::string& part : path) name += (name.empty() ? "" : "\\") + part;
    if (entry.attribute & dos::kAttrDirectory) {
      collect(drive, path, out);
      continue;
    }
    auto content = testing_media::get_file(drive, path);
    out[name] = {entry, content ? *content : std::vector<uint8_t>{'?'}};
  }
}

Copies copies_on(const fs::path& image) {
  auto drive = dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
  Copies copies;
  collect(*drive, {}, copies);
  return copies;
}

std::tuple<uint16_t, uint16_t> stamp(const dos::DirEntry& entry) {
  return {entry.date, entry.time};
}

// Whether every file on a disk cut off by a kill is either its source's complete copy or looks
// older than its source; the message names the first that is neither.
testing::AssertionResult complete_or_older(const Copies& cut, const Copies& complete) {
  for (const auto& [name, copy] : cut) {
    const auto wanted = complete.find(name);
    if (wanted == complete.end()) continue;  // a file that the job does not copy
    if (stamp(copy.entry) < stamp(wanted->second.entry)) continue;
    if (stamp(copy.entry) == stamp(wanted->second.entry) &&
        copy.entry.size == wanted->second.entry.size && copy.content == wanted->second.content) {
      continue;
    }
    return testing::AssertionFailure()
           << name << " is dated like its source (or later) but is not its copy: size "
           << copy.entry.size << " of " << wanted->second.entry.size;
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult same_copies(const Copies& got, const Copies& wanted) {
  for (const auto& [name, copy] : wanted) {
    const auto found = got.find(name);
    if (found == got.end()) return testing::AssertionFailure() << name << " is missing";
    const dos::DirEntry& a = found->second.entry;
    const dos::DirEntry& b = copy.entry;
    if (a.attribute != b.attribute || stamp(a) != stamp(b) || a.size != b.size ||
        found->second.content != copy.content) {
      return testing::AssertionFailure()
             << name << " differs: attribute " << int(a.attribute) << "/" << int(b.attribute)
             << ", size " << a.size << "/" << b.size;
    }
  }
  return testing::AssertionSuccess();
}

struct CrashCase {
  const char* name;
  bool floppy;  // a 1.44M disk made by mformat, else a FAT16 disk made by mkfs.fat
  bool update;  // the disk holds older versions of the files (and one file of its own)
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class ImageCrashTest : public testing::TestWithParam<CrashCase> {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
    const fs::path data = sources_ / "DATA";
    write_host_file(data / "A.TXT", pattern(3000, 1), 900000000);
    write_host_file(data / "B.BIN", pattern(20000, 2), 900000000);
    write_host_file(data / "EMPTY.TXT", "", 900000000);
    write_host_file(data / "SUB" / "C.TXT", pattern(10, 3), 900000000);
  }

  void make_disk() {
    const std::string disk = disk_.string();
    const auto made = GetParam().floppy
                          ? run_tool("mformat", {"-C", "-f", "1440", "-i", disk, "::"})
                          : run_tool("mkfs.fat", {"-C", "-F", "16", "-s", "4", disk, "20000"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
    if (!GetParam().update) return;
    ASSERT_EQ(run_tool("mmd", {"-i", disk, "::DATA", "::DATA/SUB"}).exit_code, 0);
    const std::vector<std::pair<std::string, std::string>> older = {
        {"DATA/A.TXT", pattern(1000, 11)},
        {"DATA/B.BIN", pattern(9000, 12)},
        {"DATA/SUB/C.TXT", pattern(5, 13)},
        {"DATA/KEEP.TXT", pattern(100, 14)}};
    for (const auto& [name, content] : older) {
      const fs::path host = dir_.path() / "older" / fs::path(name).filename();
      write_host_file(host, content, 800000000);
      ASSERT_EQ(run_tool("mcopy", {"-m", "-i", disk, host.string(), "::" + name}).exit_code, 0);
    }
  }

  // Runs the job onto the disk image at image; with record, through a recording disk.
  void run_job(const fs::path& image, bool record) {
    testkit::JobHarness harness;
    harness.mount_host('C', sources_);
    if (record) {
      auto disk = std::make_unique<testing_media::RecordingDisk>(media::make_raw_file_disk(image));
      const testing_media::RecordingDisk* recorder = disk.get();
      harness.mount(
          'D', dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(std::move(disk))));
      const testkit::JobRun run = harness.run(kCommand);
      EXPECT_EQ(run.status, 0) << run.output;
      writes_ = recorder->writes();
      return;
    }
    harness.mount_fixed_image('D', image);
    const testkit::JobRun run = harness.run(kCommand);
    EXPECT_EQ(run.status, 0) << run.output;
  }

  testkit::TempDir dir_;
  fs::path sources_ = dir_.path() / "sources";
  fs::path disk_ = dir_.path() / "disk.img";
  std::vector<testing_media::SectorWrite> writes_;
};

TEST_P(ImageCrashTest, AKillAfterAnySectorWriteIsRepairedByARerun) {
  make_disk();
  const std::vector<uint8_t> before = testing_media::read_file(disk_);
  const Copies older = copies_on(disk_);
  run_job(disk_, true);
  ASSERT_FALSE(writes_.empty());
  const Copies complete = copies_on(disk_);
  ASSERT_TRUE(testing_media::fsck_clean(disk_));
  // A tree job puts the source directory itself below the destination.
  const std::map<std::string, std::string> sources = {{"DATA\\A.TXT", pattern(3000, 1)},
                                                      {"DATA\\B.BIN", pattern(20000, 2)},
                                                      {"DATA\\EMPTY.TXT", ""},
                                                      {"DATA\\SUB\\C.TXT", pattern(10, 3)}};
  for (const auto& [name, content] : sources) {
    ASSERT_EQ(complete.count(name), 1u) << name << " missing";
    const std::vector<uint8_t>& copied = complete.at(name).content;
    ASSERT_TRUE(std::string(copied.begin(), copied.end()) == content)
        << name << ": " << copied.size() << " bytes of " << content.size();
  }
  if (GetParam().update) {
    EXPECT_EQ(complete.at("DATA\\KEEP.TXT").content, older.at("DATA\\KEEP.TXT").content);
  }

  const fs::path cut = dir_.path() / "cut.img";
  for (size_t kept = 0; kept <= writes_.size(); ++kept) {
    SCOPED_TRACE("killed after " + std::to_string(kept) + " of " + std::to_string(writes_.size()) +
                 " sector writes");
    ASSERT_TRUE(testing_media::write_file(cut, testing_media::after_writes(before, writes_, kept)));
    EXPECT_TRUE(complete_or_older(copies_on(cut), complete));
    EXPECT_TRUE(testing_media::fsck_at_most_lost_clusters(cut));
    run_job(cut, false);
    EXPECT_TRUE(same_copies(copies_on(cut), complete));
    EXPECT_TRUE(testing_media::fsck_at_most_lost_clusters(cut));
    if (HasFailure()) break;  // one cut that fails says enough
  }
}

INSTANTIATE_TEST_SUITE_P(Kills, ImageCrashTest,
                         testing::Values(CrashCase{"FreshCopyOnFat16", false, false},
                                         CrashCase{"UpdateOnFat16", false, true},
                                         CrashCase{"FreshCopyOn144Floppy", true, false},
                                         CrashCase{"UpdateOn144Floppy", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace faults
