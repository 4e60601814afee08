#include "dos/host/host_root.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/dos/temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

class HostRootTest : public ::testing::TestWithParam<Resolution> {
 protected:
  void SetUp() override {
    root_ = scratch_.subdir("root");
    outside_ = scratch_.subdir("outside");
    fs::create_directories(root_ / "sub" / "deep");
    std::ofstream(root_ / "sub" / "deep" / "a.txt") << "a";
    std::ofstream(outside_ / "a.txt") << "outside";
    fs::create_directory_symlink(outside_, root_ / "out");
    fs::create_directory_symlink("sub", root_ / "again");
    fs::create_directory_symlink("deep", root_ / "sub" / "down");
    fs::create_symlink("deep/a.txt", root_ / "sub" / "link.txt");
  }

  testkit::TempDir scratch_;
  fs::path root_;
  fs::path outside_;
};

TEST_P(HostRootTest, PathsResolveBeneathTheRootWithoutFollowingLinks) {
  const HostRoot root(root_, GetParam());
  ASSERT_TRUE(root.usable());
  struct Case {
    const char* rel;
    bool opens;
  } cases[] = {
      {"sub/deep/a.txt", true},
      {"", true},
      {"out/a.txt", false},         // a link out of the root, on the way
      {"again/deep/a.txt", false},  // a link inside the root, on the way
      {"sub/down/a.txt", false},    // a link deeper down
      {"sub/link.txt", false},      // a link as the last part
      {"sub/../../outside/a.txt", false},
      {"sub/missing", false},
  };
  for (const Case& c : cases) {
    const int fd = root.open(c.rel, O_RDONLY);
    EXPECT_EQ(fd >= 0, c.opens) << c.rel;
    if (fd >= 0) close(fd);
    struct stat st {};
    // The status of a link itself is read, never through it.
    const bool seen = root.status(c.rel, st);
    if (std::string(c.rel) == "sub/link.txt") {
      EXPECT_TRUE(seen && S_ISLNK(st.st_mode)) << c.rel;
    } else {
      EXPECT_EQ(seen, c.opens) << c.rel;
    }
  }
  // A new file is made beneath the root only.
  const int made = root.open("out/new.txt", O_RDWR | O_CREAT | O_EXCL, 0644);
  EXPECT_LT(made, 0);
  EXPECT_FALSE(fs::exists(outside_ / "new.txt"));
  EXPECT_EQ(root.link_target("sub/link.txt"), "sub/deep/a.txt");
  EXPECT_EQ(root.link_target("out"), std::nullopt);
}

std::string ResolutionName(const ::testing::TestParamInfo<Resolution>& param) {
  return param.param == Resolution::kKernel ? "Kernel" : "Components";
}

INSTANTIATE_TEST_SUITE_P(Resolutions, HostRootTest,
                         ::testing::Values(Resolution::kKernel, Resolution::kComponents),
                         ResolutionName);

}  // namespace
}  // namespace dos
