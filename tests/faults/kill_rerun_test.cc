// A job killed with SIGKILL at many points, then run again to its end: the rerun must leave
// every destination file as its source, whatever the kill cut short.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dos/fat/volume.h"
#include "dos/find_data.h"
#include "dos/host/host_drive.h"
#include "dos/host/replacement_name.h"
#include "dos/image/image_drive.h"
#include "media/disk_image.h"
#include "testing/dos/temp_dir.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/kill_points.h"
#include "tests/faults/small_step.h"
#include "tests/faults/trasko_process.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

// Kill points per job, and how many of them must land before the job's own end for the job to
// have been cut at all.
constexpr int kKillPoints = 24;
constexpr int kLandedAtLeast = 20;

enum class Dest { kHost, kFixedImage, kFat32Image, kFloppy };

// What a rerun may leave lost on an image: the clusters of one write-out (the data the volume
// holds back before a commit, and the 4 KiB write that crossed it), never a whole cut copy.
constexpr uint64_t kOneWriteOut = fat::Volume::kWriteOutSectors * 512 + 4096;

enum class Job { kFresh, kUpdate };

// One source file: its host path below the source root and its size.
struct SourceFile {
  std::string path;
  size_t size;
};

// A few large files and many small ones, in the root and two levels below. The large ones take
// several in-kernel steps on a host drive (the runs use the small step of trasko_small_step) and
// many clusters on an image. All carry the archive attribute alone: the copy of a file with any
// other is complete and dated before the pass gives it its attributes, so a kill in between leaves
// a copy that a rerun takes for the same file and never corrects.
std::vector<SourceFile> source_files(Dest dest) {
  // On a host drive the first takes three in-kernel steps.
  const size_t large = dest == Dest::kHost     ? kSmallDirectStep * 9 / 4
                       : dest == Dest::kFloppy ? 300u << 10
                                               : 2u << 20;
  const size_t small_limit = dest == Dest::kFloppy ? 12000 : 40000;
  std::vector<SourceFile> files = {{"BIG1.BIN", large}, {"SUB1/BIG2.BIN", large / 4 + 4097}};
  const char* dirs[] = {"", "SUB1/", "SUB1/DEEP/"};
  for (int i = 0; i < 30; ++i) {
    files.push_back({std::string(dirs[i % 3]) + "F" + std::to_string(i) + ".DAT",
                     static_cast<size_t>(1 + (i * 7919) % small_limit)});
  }
  return files;
}

// The bytes of a cluster of an image, from its boot sector.
uint64_t cluster_bytes(const fs::path& image) {
  const std::vector<uint8_t> boot = testing_media::read_file(image);
  if (boot.size() < 14) return 512;
  return uint64_t{static_cast<uint16_t>(boot[11] | (boot[12] << 8))} * boot[13];
}

// Whether lost is what a kill leaves at the one instant no order of writes closes on FAT: a
// replaced file's entry already names its new copy and the old copy's chain is not yet freed on
// the disk (or freed in part: its FAT sectors go out one by one), so some of the old copy's
// clusters (no more), besides one write-out, are lost.
bool one_old_copy(uint64_t lost, Job job, const std::vector<SourceFile>& files, uint64_t cluster) {
  if (job != Job::kUpdate) return false;
  for (size_t i = 0; i < files.size(); i += 2) {
    if (lost <= (files[i].size / 2 + cluster - 1) / cluster * cluster + kOneWriteOut) return true;
  }
  return false;
}

uint64_t total_size(const std::vector<SourceFile>& files) {
  uint64_t total = 0;
  for (const SourceFile& file : files) total += file.size;
  return total;
}

void make_source(const fs::path& root, const std::vector<SourceFile>& files) {
  int seed = 0;
  for (const SourceFile& file : files) {
    const fs::path path = root / file.path;
    fs::create_directories(path.parent_path());
    ++seed;
    // Even seconds: the copy's DOS stamp is the source's exactly.
    write_host_file(path, pattern(file.size, seed), 900000000 + 2 * seed);
  }
}

testing_media::ToolRun tool(const std::string& name, const std::vector<std::string>& arguments) {
  return testing_media::run_tool(name, arguments);
}

// The destination as the job finds it: empty, or with older, other versions of every second
// file. Images are made by mkfs.fat and mformat, and filled by mcopy.
void make_destination(Dest dest, Job job, const fs::path& where, const fs::path& scratch,
                      const std::vector<SourceFile>& files) {
  if (dest == Dest::kHost) {
    fs::create_directories(where);
  } else if (dest == Dest::kFixedImage || dest == Dest::kFat32Image) {
    const std::string bits = dest == Dest::kFixedImage ? "16" : "32";
    ASSERT_EQ(
        tool("mkfs.fat", {"-C", "-F", bits, "-i", "12345678", where.string(), "131072"}).exit_code,
        0);
  } else {
    ASSERT_EQ(tool("mformat", {"-C", "-f", "1440", "-N", "12345678", "-i", where.string(), "::"})
                  .exit_code,
              0);
  }
  if (job == Job::kFresh) return;
  const fs::path older = scratch / "older";
  fs::remove_all(older);
  for (size_t i = 0; i < files.size(); i += 2) {
    const fs::path path = older / files[i].path;
    fs::create_directories(path.parent_path());
    // Smaller than the new version: a larger one is kept back with a warning.
    write_host_file(path, pattern(files[i].size / 2, 100 + static_cast<int>(i)), 800000000);
  }
  if (dest == Dest::kHost) {
    fs::copy(older, where, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The copy's times are now: the older versions keep theirs.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(older)) {
      if (!entry.is_regular_file()) continue;
      fs::last_write_time(where / fs::relative(entry.path(), older), entry.last_write_time());
    }
    return;
  }
  ASSERT_EQ(tool("mcopy", {"-s", "-m", "-i", where.string(), (older / "BIG1.BIN").string(),
                           (older / "SUB1").string(), "::"})
                .exit_code,
            0);
}

// The files of original, each with the content mtools read for it, and no other file.
testing::AssertionResult same_contents(const DosTree& original,
                                       const std::map<std::string, std::string>& read) {
  std::string differences;
  size_t files = 0;
  for (const auto& [name, file] : original) {
    if ((file.entry.attribute & dos::kAttrDirectory) != 0) continue;
    ++files;
    const auto found = read.find(name);
    if (found == read.end()) {
      differences += name + ": missing\n";
    } else if (found->second != file.content) {
      differences += name + ": other bytes (" + std::to_string(found->second.size()) + ")\n";
    }
  }
  if (read.size() != files) differences += "other files besides\n";
  if (differences.empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differences;
}

struct Row {
  Dest dest;
  Job job;
};

class KillRerunTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Kills the job at every point, runs it again each time and checks what the rerun left.
  void kill_and_rerun(Row row) {
    testkit::TempDir scratch;
    const std::vector<SourceFile> files = source_files(row.dest);
    const fs::path source = scratch.subdir("source");
    make_source(source, files);
    const HostTree sources = snapshot(source);
    DosTree original;
    {
      std::unique_ptr<dos::Drive> drive = dos::make_host_drive(source);
      original = read_dos_tree(*drive);
    }
    const bool image = row.dest != Dest::kHost;
    const fs::path dest = scratch.path() / (image ? "dest.img" : "dest");
    const std::string letter = row.dest == Dest::kFloppy ? "A:" : "D:";
    ProcessSetup setup;
    setup.executable = TRASKO_SMALL_STEP_EXECUTABLE;
    setup.work_dir = scratch.subdir("run");
    setup.args = {"--drive", "C:=" + source.string(), "--drive", letter + "=" + dest.string(), "--",
                  "C:\\*.*", letter + "\\",           "/U"};

    int landed = 0;
    uint64_t most_lost = 0;
    uint64_t all_lost = 0;
    for (const uint64_t point : kill_points(total_size(files), kKillPoints)) {
      SCOPED_TRACE("killed after " + std::to_string(point) + " bytes written");
      fs::remove_all(dest);
      make_destination(row.dest, row.job, dest, scratch.path(), files);
      {
        TraskoProcess run(setup);
        ASSERT_TRUE(run.started());
        if (kill_after_writing(run, point)) ++landed;
      }
      TraskoProcess rerun(setup);
      ASSERT_TRUE(rerun.started());
      const std::optional<ProcessEnd> end = rerun.wait();
      ASSERT_TRUE(end.has_value());
      ASSERT_TRUE(end->exited && end->code == 0) << rerun.output() << rerun.errors();
      if (image) {
        ASSERT_TRUE(fsck_at_most_lost_clusters(dest));
        const uint64_t lost = lost_cluster_bytes(dest);
        EXPECT_TRUE(lost <= kOneWriteOut || one_old_copy(lost, row.job, files, cluster_bytes(dest)))
            << lost << " bytes of lost clusters after the rerun";
        most_lost = std::max(most_lost, lost);
        all_lost += lost;
        ASSERT_TRUE(same_contents(original, image_files_by_mcopy(dest, scratch.path() / "read")))
            << "as mtools reads the image";
      } else {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dest)) {
          ASSERT_FALSE(dos::is_replacement_name(entry.path().filename().string()))
              << entry.path() << " left by the killed run";
        }
      }
      std::unique_ptr<dos::Drive> drive =
          image ? dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(dest))
                : dos::make_host_drive(dest);
      ASSERT_TRUE(same_dos_tree(original, read_dos_tree(*drive))) << rerun.output();
    }
    RecordProperty("kills_before_the_end", landed);
    if (image) {
      RecordProperty("most_lost_bytes_after_a_rerun", std::to_string(most_lost));
      RecordProperty("lost_bytes_after_all_reruns", std::to_string(all_lost));
      std::cout << "lost after the reruns: at most " << most_lost << " bytes, " << all_lost
                << " in all\n";
    }
    EXPECT_GE(landed, kLandedAtLeast) << "most kills came after the job's end";
    // No run changed a source (none puts one back either).
    EXPECT_TRUE(same_tree(sources, snapshot(source)));
  }
};

// Every destination: a host directory writes each file under a temporary name renamed at its
// close; an image keeps a file being written at size 0 and the earliest date until its data and
// chain are on the disk. Either way a kill leaves only what the rerun copies again.
TEST_F(KillRerunTest, FreshCopyOntoAFloppy) { kill_and_rerun({Dest::kFloppy, Job::kFresh}); }
TEST_F(KillRerunTest, UpdateOfAFloppy) { kill_and_rerun({Dest::kFloppy, Job::kUpdate}); }

TEST_F(KillRerunTest, FreshCopyOntoAHostDirectory) { kill_and_rerun({Dest::kHost, Job::kFresh}); }
TEST_F(KillRerunTest, UpdateOfAHostDirectory) { kill_and_rerun({Dest::kHost, Job::kUpdate}); }
TEST_F(KillRerunTest, FreshCopyOntoAFixedImage) {
  kill_and_rerun({Dest::kFixedImage, Job::kFresh});
}
TEST_F(KillRerunTest, UpdateOfAFixedImage) { kill_and_rerun({Dest::kFixedImage, Job::kUpdate}); }
// A FAT32 stick: a large cut copy whose chain no entry named was lost whole.
TEST_F(KillRerunTest, FreshCopyOntoAFat32Image) {
  kill_and_rerun({Dest::kFat32Image, Job::kFresh});
}
TEST_F(KillRerunTest, UpdateOfAFat32Image) { kill_and_rerun({Dest::kFat32Image, Job::kUpdate}); }

}  // namespace
}  // namespace faults
