/*
 * Checks the path rules of a directory pass as plain string functions, with no disk or DOS behind
 * them. A source is split into an upper-case directory prefix and a file name. A destination is
 * first marked as a directory where the rule applies and only then joined with a file name,
 * because the join looks at the trailing backslash. The remaining tests cover the system file
 * match, the directory to make again on a new disk and the floppy letter.
 */
#include "trasko/copy/pass_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_names.h"

namespace trasko {
namespace {

TEST(PassPathsTest, WildcardsAndPrefix) {
  EXPECT_TRUE(has_wildcards("C:\\DATA\\*.TXT"));
  EXPECT_TRUE(has_wildcards("A?.TXT"));
  EXPECT_FALSE(has_wildcards("C:\\DATA\\A.TXT"));
  EXPECT_EQ(directory_prefix("C:\\DATA\\*.TXT"), "C:\\DATA\\");
  // Without a backslash the colon ends the prefix, and the drive letter comes back in upper case.
  EXPECT_EQ(directory_prefix("a:*.*"), "A:");
  EXPECT_EQ(directory_prefix("data\\x\\*.*"), "DATA\\X\\");
  EXPECT_EQ(directory_prefix("*.TXT"), "");
}

TEST(PassPathsTest, NamePartFollowsTheLastColonOrBackslash) {
  EXPECT_EQ(name_part("C:\\DATA\\X.TXT"), "X.TXT");
  EXPECT_EQ(name_part("A:X.TXT"), "X.TXT");
  EXPECT_EQ(name_part("X.TXT"), "X.TXT");
  // A path that ends in its separator has no name left.
  EXPECT_EQ(name_part("C:\\"), "");
}

struct DestinationCase {
  std::string dest_spec;
  std::string marked;   // dest_spec after the directory mark
  std::string to_path;  // for the file A.TXT
};

class DestinationPathTest : public testing::TestWithParam<DestinationCase> {};

TEST_P(DestinationPathTest, MarksDirectoriesAndBuildsThePath) {
  const DestinationCase& c = GetParam();
  std::string spec = c.dest_spec;
  mark_directory_destination(spec);
  EXPECT_EQ(spec, c.marked);
  EXPECT_EQ(destination_path(spec, "A.TXT"), c.to_path);
  // The mark is made once: a second turn leaves it as it is.
  mark_directory_destination(spec);
  EXPECT_EQ(spec, c.marked);
}

// A backslash without a dot earns the mark, so D:\BACKUP gets one. A:NEWDIR has no backslash and
// C:\OLD.DIR\SUB has a dot in its parent directory, so both stay single file names and A.TXT is
// not used.
INSTANTIATE_TEST_SUITE_P(
    Destinations, DestinationPathTest,
    testing::Values(DestinationCase{"A:", "A:", "A:\\A.TXT"},
                    DestinationCase{"A:\\", "A:\\", "A:\\A.TXT"},
                    DestinationCase{"D:\\BACKUP", "D:\\BACKUP\\", "D:\\BACKUP\\A.TXT"},
                    DestinationCase{"D:\\BACKUP\\", "D:\\BACKUP\\", "D:\\BACKUP\\A.TXT"},
                    DestinationCase{"C:\\NEW.TXT", "C:\\NEW.TXT", "C:\\NEW.TXT"},
                    DestinationCase{"A:NEWDIR", "A:NEWDIR", "A:NEWDIR"},
                    DestinationCase{"C:\\OLD.DIR\\SUB", "C:\\OLD.DIR\\SUB", "C:\\OLD.DIR\\SUB"}),
    testkit::numbered_by(&DestinationCase::dest_spec));

TEST(PassPathsTest, DirectoryFoundTakesTheFileIntoIt) {
  // Only here does the lookup tell something new: A:NEWDIR looked like a file name, so the
  // backslash and A.TXT are added now.
  EXPECT_EQ(path_into_directory("A:NEWDIR", "A.TXT", "A:NEWDIR"), "A:NEWDIR\\A.TXT");
  EXPECT_EQ(path_into_directory("A:", "A.TXT", "A:\\A.TXT"), "A:\\A.TXT");
  EXPECT_EQ(path_into_directory("A:\\X\\", "A.TXT", "A:\\X\\A.TXT"), "A:\\X\\A.TXT");
}

// RADIO.SYS and IO.SYSX match because each contains IO.SYS; DOS.SYS lacks the MS of MSDOS.SYS and
// does not.
TEST(PassPathsTest, SystemFileNamesAnywhereInThePath) {
  for (const char* path : {"C:\\IO.SYS", "C:\\RADIO.SYS", "C:\\MSDOS.SYS", "C:\\IBMBIO.SYS",
                           "C:\\IBMDOS.SYS", "c:\\dos\\radio.sys", "C:\\IO.SYSX"}) {
    EXPECT_TRUE(is_system_file(path)) << path;
  }
  for (const char* path : {"C:\\IO.SY", "C:\\IOSYS", "C:\\CONFIG.SYS", "C:\\DOS.SYS"}) {
    EXPECT_FALSE(is_system_file(path)) << path;
  }
}

TEST(PassPathsTest, ContainingDirectory) {
  EXPECT_EQ(containing_directory("A:\\BACKUP\\X.TXT"), "A:\\BACKUP");
  EXPECT_EQ(containing_directory("A:\\BACKUP\\SUB\\X.TXT"), "A:\\BACKUP\\SUB");
  EXPECT_EQ(containing_directory("A:NEWDIR\\X.TXT"), "A:NEWDIR");
  // The last backslash is the root's own, and a root never has to be made.
  EXPECT_EQ(containing_directory("A:\\X.TXT"), "");
  EXPECT_EQ(containing_directory("\\X.TXT"), "");
  EXPECT_EQ(containing_directory("A:X.TXT"), "");
}

TEST(PassPathsTest, FloppyLetter) {
  EXPECT_EQ(floppy_letter("A:\\BACKUP\\"), 'A');
  EXPECT_EQ(floppy_letter("B:"), 'B');
  EXPECT_EQ(floppy_letter("C:\\BACKUP\\"), 0);
  EXPECT_EQ(floppy_letter("BACKUP"), 0);
}

}  // namespace
}  // namespace trasko
