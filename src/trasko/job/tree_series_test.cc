// A whole host tree copied onto a series of blank floppy images and back again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/job/job_harness.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace trasko {
namespace {

namespace fs = std::filesystem;

// The files of a host tree by their path below its top: content and modification time.
struct HostFile {
  std::string bytes;
  fs::file_time_type time;
};

// The keys are relative to top and use forward slashes, so trees in different places, such as the
// source and the restored copy, can be compared key by key.
std::map<std::string, HostFile> files_below(const fs::path& top) {
  std::map<std::string, HostFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (!entry.is_regular_file()) continue;
    files[fs::relative(entry.path(), top).generic_string()] = {
        testing_media::read_text(entry.path()), entry.last_write_time()};
  }
  return files;
}

std::set<std::string> dirs_below(const fs::path& top) {
  std::set<std::string> dirs;
  // The top directory itself is not visited: a tree of 31 directories gives 30 names.
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_directory()) dirs.insert(fs::relative(entry.path(), top).generic_string());
  }
  return dirs;
}

// TREE with ten files, three directories below it, three below each of those and two below each
// of these: 31 directories, 310 files of 0 to about 24 KB, about 3.7 MB in all.
void make_host_tree(const fs::path& top) {
  std::vector<fs::path> dirs{top};
  for (int a = 1; a <= 3; ++a) {
    const fs::path da = top / ("A" + std::to_string(a));
    dirs.push_back(da);
    for (int b = 1; b <= 3; ++b) {
      const fs::path db = da / ("B" + std::to_string(b));
      dirs.push_back(db);
      for (int c = 1; c <= 2; ++c) dirs.push_back(db / ("C" + std::to_string(c)));
    }
  }
  // A whole hour sixty days back, so the offsets added below decide the minutes and seconds of
  // each file.
  const auto base = std::chrono::floor<std::chrono::hours>(fs::file_time_type::clock::now()) -
                    std::chrono::hours(24 * 60);
  // Counts on across the directories, so the names F000.DAT to F309.DAT are unique in the whole
  // tree.
  int n = 0;
  for (const fs::path& dir : dirs) {
    fs::create_directories(dir);
    for (int i = 0; i < 10; ++i, ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "F%03d.DAT", n);
      // Multiples of 37 are empty, other multiples of 41 are exactly 4096 bytes, and the rest are
      // spread below 24000: file 1 has 7919 bytes, file 4 has 31676 % 24000 = 7676.
      const size_t size = n % 37 == 0 ? 0 : n % 41 == 0 ? 4096 : (n * 7919U) % 24000U;
      std::string bytes(size, '\0');
      // The pattern is shifted by n, so a file mixed up with its neighbour is noticed: file 5
      // begins with the bytes 5, 36, 67.
      for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>((k * 31 + n) & 0xFF);
      const fs::path file = dir / name;
      std::ofstream(file, std::ios::binary) << bytes;
      // The seconds are even because FAT keeps only two-second steps; an odd second would not
      // survive the way to the floppy and back. File 31 gets base plus 31 minutes and 2 seconds.
      fs::last_write_time(file,
                          base + std::chrono::minutes(n) + std::chrono::seconds(2 * (n % 30)));
    }
  }
}

class TreeSeriesTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    // Skipping in SetUp keeps the test body from running at all.
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_F(TreeSeriesTest, HostTreeFillsSeveralBlankDisksAndComesBackWhole) {
  testing_media::ScratchDir scratch;
  // The image list and the two source lists stand outside the block because the way back needs
  // them after the first harness is gone. The scratch directory outlives both harnesses for the
  // same reason.
  std::vector<fs::path> images;
  std::map<std::string, HostFile> source;
  std::set<std::string> source_dirs;
  {
    testkit::JobHarness harness;
    const fs::path host_top = harness.mount_host('C') / "TREE";
    make_host_tree(host_top);
    // The # stands for the number of the disk: the images are looked up below as disk1.img,
    // disk2.img and so on.
    harness.mount_floppy('A', (scratch.path() / "disk#.img").string());
    int prompts = 0;
    harness.console().on_idle([&prompts](testkit::ScriptedConsole& keys) {
      // A new blank disk each time one is asked for; never more than a handful.
      if (++prompts > 8) {
        keys.end_input();
        return;
      }
      keys.type("\n");
    });
    const testkit::JobRun run = harness.run("C:\\TREE\\*.* A: /U /F /VBACKUP");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find("error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Files Copied  310 \r\n"), std::string::npos) << run.output;
    // Stops at the first number without an image, so the list holds an unbroken run from
    // disk1.img.
    for (int i = 1; fs::exists(scratch.path() / ("disk" + std::to_string(i) + ".img")); ++i) {
      images.push_back(scratch.path() / ("disk" + std::to_string(i) + ".img"));
    }
    source = files_below(host_top);
    source_dirs = dirs_below(host_top);
    ASSERT_EQ(source.size(), 310U);
    // About 3.7 MB cannot fit on two 1.44M disks. With fewer than three images the checks below
    // would not test a series.
    ASSERT_GE(images.size(), 3U);

    // How many times each file turns up, added up over all disks.
    std::map<std::string, int> copies;
    for (size_t i = 0; i < images.size(); ++i) {
      SCOPED_TRACE(images[i].string());
      EXPECT_TRUE(testing_media::fsck_clean(images[i]));
      const testing_media::ToolRun label =
          testing_media::run_tool("mlabel", {"-s", "-i", images[i].string(), "::"});
      EXPECT_NE(label.output.find("BACKUP"), std::string::npos) << label.output;

      const testing_media::ToolRun listing =
          testing_media::run_tool("mdir", {"-/", "-b", "-i", images[i].string(), "::"});
      std::set<std::string> dirs_on_disk;
      std::istringstream lines(listing.output);
      for (std::string line; std::getline(lines, line);) {
        // A directory line looks like "::/TREE/A1/". Cutting three characters in front and one
        // behind leaves TREE/A1.
        if (line.size() > 4 && line.back() == '/')
          dirs_on_disk.insert(line.substr(3, line.size() - 4));
      }
      // Every disk must carry the whole directory tree, even the directories that have no file on
      // that disk.
      for (const std::string& dir : source_dirs) {
        EXPECT_TRUE(dirs_on_disk.count("TREE/" + dir)) << dir << " missing on disk " << i + 1;
      }

      // Each disk is unpacked into a directory of its own, so a file present on two disks is
      // counted twice and not overwritten.
      const fs::path out = scratch.path() / ("out" + std::to_string(i + 1));
      fs::create_directories(out);
      const testing_media::ToolRun copied = testing_media::run_tool(
          "mcopy", {"-s", "-n", "-m", "-i", images[i].string(), "::TREE", out.string()});
      ASSERT_EQ(copied.exit_code, 0) << copied.output;
      for (const auto& [name, file] : files_below(out / "TREE")) {
        ++copies[name];
        const auto it = source.find(name);
        ASSERT_NE(it, source.end()) << name;
        EXPECT_EQ(file.bytes, it->second.bytes) << name << " is not complete";
      }
    }
    for (const auto& [name, file] : source) {
      // Looking up a name that was never counted yields 0, so a file on no disk fails here just
      // like one on two.
      EXPECT_EQ(copies[name], 1) << name << " is not on exactly one disk";
    }
  }

  // Back again: the disks one after another into an empty host directory.
  testkit::JobHarness harness;
  std::string series;
  for (const fs::path& image : images) series += (series.empty() ? "" : ",") + image.string();
  harness.mount_floppy('A', series);
  const fs::path back = harness.mount_host('E');
  // One Y between each two disks and N after the last: three images give "YYN".
  harness.console().type(std::string(images.size() - 1, 'Y') + "N");
  const testkit::JobRun run = harness.run("A:\\*.* E: /U");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("(Y/N)? N\r\n"), std::string::npos) << run.output;

  const std::map<std::string, HostFile> restored = files_below(back / "TREE");
  // Compared before the files, because a missing empty directory would not show in the file list.
  EXPECT_EQ(dirs_below(back / "TREE"), source_dirs);
  ASSERT_EQ(restored.size(), source.size());
  for (const auto& [name, file] : source) {
    const auto it = restored.find(name);
    ASSERT_NE(it, restored.end()) << name;
    EXPECT_EQ(it->second.bytes, file.bytes) << name;
    // An exact comparison, which works only because make_host_tree chose times that FAT can hold.
    EXPECT_EQ(it->second.time, file.time) << name;
  }
}

}  // namespace
}  // namespace trasko
