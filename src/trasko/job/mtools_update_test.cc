// An image that mtools filled from a host tree with long names is updated from the same tree: each
// file is found by its long name, whatever short name mtools wrote beside it, so nothing is copied
// a second time.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/scratch_dir.h"

namespace trasko {
namespace {

namespace fs = std::filesystem;
using testing_media::run_tool;

TEST(MtoolsUpdateTest, AnUpdateFindsTheFilesMtoolsWroteUnderLongNames) {
  const std::string missing = testing_media::missing_tools_message();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testkit::JobHarness harness;
  const fs::path source = harness.mount_host('C');
  const std::vector<std::string> files = {"My Documents/Meeting notes.txt",
                                          "My Documents/Meeting notes 2.txt",
                                          "My Documents/budget 2026.xlsx",
                                          "Photos from trip/IMG 0001.jpeg",
                                          "archive.tar.gz",
                                          "README.txt"};
  for (const std::string& name : files) {
    fs::create_directories((source / name).parent_path());
    std::ofstream(source / name) << "content of " << name;
  }
  const std::string image = (harness.root() / "stick.img").string();
  ASSERT_EQ(run_tool("mkfs.fat", {"-C", image, "1440"}).exit_code, 0);
  // The directories, then each file keeping its modification time (-m), as a backup made with
  // mtools would. One by one in the order of the host names, since mtools numbers the names of
  // one stem in the order it writes them.
  for (const char* dir : {"My Documents", "Photos from trip"}) {
    ASSERT_EQ(run_tool("mmd", {"-i", image, std::string("::") + dir}).exit_code, 0) << dir;
  }
  std::vector<std::string> sorted = files;
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& name : sorted) {
    const testing_media::ToolRun copied =
        run_tool("mcopy", {"-m", "-i", image, (source / name).string(), "::" + name});
    ASSERT_EQ(copied.exit_code, 0) << name << ": " << copied.output;
  }
  const std::string before = run_tool("mdir", {"-/", "-a", "-i", image, "::"}).output;

  harness.mount_fixed_image('D', image);
  const testkit::JobRun run = harness.run("C:\\*.* D: /U");
  EXPECT_NE(run.output.find("Files Copied  0 \r\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Copying "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Files Reviewed  6 \r\n"), std::string::npos) << run.output;
  // Named by the source's hashed aliases (`My Documents`, `Meeting notes.txt`), not by the short
  // names mtools numbered on the image.
  EXPECT_NE(run.output.find("Dest file D:\\MY75FA~1\\ME25B8~1.TXT is Same as orginal"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run_tool("mdir", {"-/", "-a", "-i", image, "::"}).output, before)
      << "no second copy of any file or directory";
}

}  // namespace
}  // namespace trasko
