/*
 * Checks directory_depth against a table of paths with and without a drive.
 */
#include "trasko/tree/carry_tree_names.h"

#include <gtest/gtest.h>

namespace trasko {
namespace {

TEST(DirectoryDepthTest, CountsTheDirectoriesAfterTheDrive) {
  struct Case {
    const char* dir;
    std::size_t depth;
  };
  const Case cases[] = {
      {"C:\\", 0},
      {"C:", 0},
      {"C:\\SRC", 1},
      {"C:\\SRC\\", 1},
      {"\\SRC\\SUB", 2},
      {"A:\\X\\Y\\Z", 3},
      {"D:\\OUT\\SRC\\SUB\\", 3},
  };
  for (const Case& c : cases) EXPECT_EQ(directory_depth(c.dir), c.depth) << c.dir;
}

}  // namespace
}  // namespace trasko
