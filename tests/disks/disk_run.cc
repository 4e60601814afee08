/*
 * Writes three source files, copies them with a run of the executable, and checks the resulting
 * volume with mdir, mcopy and fsck. prepare comes first, because it sets the source directory that
 * copy_onto mounts as C:. The names and contents it writes are the ones expect_volume_holds_copies
 * looks for afterwards.
 */
#include "tests/disks/disk_run.h"

#include <fstream>
#include <optional>

#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"

namespace disks {

namespace fs = std::filesystem;
using testing_media::run_tool;

std::string missing_tools(std::initializer_list<const char*> tools) {
  std::string missing;
  for (const char* tool : tools) {
    if (testing_media::find_tool(tool).empty()) missing += std::string(" ") + tool;
  }
  return missing;
}

void DiskRunTest::prepare(std::initializer_list<const char*> tools, const std::string& packages) {
  const std::string missing = missing_tools(tools);
  if (!missing.empty()) {
    // This returns from prepare alone. Called from a fixture's SetUp, it also keeps the test body
    // from running.
    GTEST_SKIP() << "missing host tools:" << missing << " (Debian packages " << packages << ")";
  }
  source_ = tmp_.subdir("src");
  for (int i = 0; i < 3; ++i) {
    // The files hold 3000 'a', 4000 'b' and 5000 'c'; tests compare against these numbers. The
    // temporary stream closes with the statement, so the data is written before a run starts.
    std::ofstream(source_ / ("file" + std::to_string(i) + ".txt"))
        << std::string(3000 + 1000 * i, static_cast<char>('a' + i));
  }
}

DiskRunTest::Ran DiskRunTest::run(const std::vector<std::string>& args) {
  faults::ProcessSetup setup;
  setup.work_dir = tmp_.subdir("run" + std::to_string(++runs_));
  setup.args = args;
  return faults::run_to_end(setup);
}

void DiskRunTest::copy_onto(const std::vector<std::string>& mounts, const std::string& letter,
                            const std::string& switches) {
  std::vector<std::string> args = {"--drive", "C:=" + source_.string()};
  args.insert(args.end(), mounts.begin(), mounts.end());
  args.insert(args.end(), {"--", "C:\\*.*", letter + ":\\"});
  if (!switches.empty()) args.push_back(switches);
  const Ran ran = run(args);
  ASSERT_TRUE(ran.end.exited && ran.end.code == 0) << ran.err << ran.out;
  // The blank after the 3 keeps a count such as 30 from matching.
  EXPECT_NE(ran.out.find("Files Copied  3 "), std::string::npos) << ran.out;
}

void DiskRunTest::expect_volume_holds_copies(const std::string& mtools_image,
                                             const fs::path& volume_file) {
  const auto listing = run_tool("mdir", {"-b", "-i", mtools_image, "::"});
  ASSERT_EQ(listing.exit_code, 0) << listing.output;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(listing.output.find("::/file" + std::to_string(i) + ".txt\n"), std::string::npos)
        << listing.output;
  }
  const fs::path copied = tmp_.path() / "copied.txt";
  // A leftover from an earlier call would make mcopy ask before overwriting.
  fs::remove(copied);
  ASSERT_EQ(run_tool("mcopy", {"-i", mtools_image, "::FILE2.TXT", copied.string()}).exit_code, 0);
  EXPECT_EQ(testing_media::read_text(copied), std::string(5000, 'c'));
  EXPECT_TRUE(testing_media::fsck_clean(volume_file));
}

}  // namespace disks
