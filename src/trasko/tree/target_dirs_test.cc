/*
 * Checks the target path of single source directories from a table, then the pass over a whole
 * list with its two ways of stopping. No directory is made, so only strings and the returned count
 * are compared.
 */
#include "trasko/tree/target_dirs.h"

#include <gtest/gtest.h>

#include "testing/test_names.h"
#include "trasko/records.h"

namespace trasko {
namespace {

struct TargetCase {
  const char* dest_drive;
  const char* dest_path;
  const char* source;
  const char* target;
};

class TargetDirectoryTest : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetDirectoryTest, RebuildsTheWholeSourcePath) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(target_directory(c.dest_drive, c.dest_path, c.source), c.target);
}

// A source root under "\BACKUP" keeps its own backslash and gives "A:\BACKUP\", while a
// destination ending in a backslash does not double it.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetDirectoryTest,
    testing::Values(TargetCase{"A:", "", "C:\\SRC\\SUB", "A:\\SRC\\SUB"},
                    TargetCase{"A:", "\\BACKUP", "C:\\SRC\\SUB", "A:\\BACKUP\\SRC\\SUB"},
                    TargetCase{"A:", "\\", "C:\\SRC", "A:\\SRC"},
                    TargetCase{"A:", "\\BACKUP\\", "C:\\SRC", "A:\\BACKUP\\SRC"},
                    TargetCase{"A:", "", "C:\\", "A:\\"}, TargetCase{"A:", "\\", "C:\\", "A:\\"},
                    TargetCase{"A:", "\\BACKUP", "C:\\", "A:\\BACKUP\\"},
                    // A relative destination path is left out: the tree starts at the root.
                    TargetCase{"A:", "BACKUP", "C:\\SRC", "A:\\SRC"}),
    testkit::numbered_by(&TargetCase::target));

TEST(SetTargetDirsTest, StopsAtTheFirstEmptyEntryAndAtTheCapacity) {
  DirectoryList list(3);
  list.source_dirs[1] = "C:\\A";
  list.source_dirs[2] = "C:\\B";
  list.source_dirs[3] = "C:\\C";
  EXPECT_EQ(set_target_dirs(list, "A:", "", 2), 2);
  EXPECT_EQ(list.target_dirs[2], "A:\\B");
  // Entry 3 has a source but lies past the capacity of 2, so its target stays empty.
  EXPECT_EQ(list.target_dirs[3], "");

  // Entry 3 is still filled, but the gap at entry 2 ends the pass, so the count is 1 despite the
  // large capacity. Target 1 is cleared to show that it is written afresh.
  list.source_dirs[2].clear();
  list.target_dirs[1].clear();
  EXPECT_EQ(set_target_dirs(list, "B:", "", 1000), 1);
  EXPECT_EQ(list.target_dirs[1], "B:\\A");
}

}  // namespace
}  // namespace trasko
