/*
 * Runs a table of head and tail pairs through join_path and compares each result with the exact
 * path expected.
 */
#include "trasko/tree/path_join.h"

#include <gtest/gtest.h>

#include "testing/test_names.h"

namespace trasko {
namespace {

struct JoinCase {
  const char* head;
  const char* tail;
  const char* joined;
};

class JoinPathTest : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, NeverTwoBackslashesInARow) {
  EXPECT_EQ(join_path(GetParam().head, GetParam().tail), GetParam().joined);
}

// The pairs cover a backslash on both sides, on one side and on neither. An empty tail still gets
// its separator, so "C:\DATA" gives "C:\DATA\", while an empty head adds none and "*.*" stays as
// it is.
INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest,
                         testing::Values(JoinCase{"C:\\SRC", "*.TXT", "C:\\SRC\\*.TXT"},
                                         JoinCase{"C:\\", "*.*", "C:\\*.*"},
                                         JoinCase{"A:\\", "\\SRC", "A:\\SRC"},
                                         JoinCase{"A:\\BACKUP", "\\SRC", "A:\\BACKUP\\SRC"},
                                         JoinCase{"A:\\BACKUP\\", "\\SRC", "A:\\BACKUP\\SRC"},
                                         JoinCase{"A:", "\\", "A:\\"}, JoinCase{"\\", "X", "\\X"},
                                         JoinCase{"C:\\DATA", "", "C:\\DATA\\"},
                                         JoinCase{"", "*.*", "*.*"}),
                         testkit::numbered_by(&JoinCase::joined));

}  // namespace
}  // namespace trasko
