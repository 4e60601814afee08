#include "trasko/tree/scan_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos_path.h"
#include "testing/trasko/image_platform.h"

namespace trasko {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ScanTreeTest : public testing::Test {
 protected:
  explicit ScanTreeTest(int16_t capacity = 1000) : platform_(capacity) {
    platform().add_drive('C');
    program().job.source_drive = "C:";
    program().job.file_spec = "*.TXT";
  }

  // A small tree: C:\SRC with A.TXT, X (no .TXT file, Y with B.TXT) and Z (C.TXT).
  void add_example_tree() {
    platform().add_file("C:\\SRC\\A.TXT");
    platform().add_file("C:\\SRC\\X\\NOTE.DOC");
    platform().add_file("C:\\SRC\\X\\Y\\B.TXT");
    platform().add_file("C:\\SRC\\Z\\C.TXT");
  }

  // Walks from the directory given, as the driver sets it up.
  std::vector<std::string> scan(const std::string& start, bool copy_empty = false) {
    // A walk leaves the current directory at the last one it entered, so every scan has to set its
    // start again.
    EXPECT_TRUE(dos().change_directory(start));
    count_ = 0;
    scan_tree(program(), program().dirs, copy_empty, count_);
    std::vector<std::string> entries;
    for (size_t i = 1; i < program().dirs.source_dirs.size(); ++i) {
      // Entries begin at index 1 and end at the first empty one. Nothing clears the list between
      // scans, so a second scan in one test must store at least as many entries as the first, or
      // old ones would be read too.
      if (program().dirs.source_dirs[i].empty()) break;
      entries.push_back(program().dirs.source_dirs[i]);
    }
    return entries;
  }

  ImagePlatform& platform() { return platform_; }
  testkit::RecordingDos& dos() { return platform_.dos; }
  Program& program() { return platform_.program; }

  ImagePlatform platform_;
  int32_t count_ = 0;
};

TEST_F(ScanTreeTest, ExampleTreeGivesThePreOrderEntriesWithMatchingFiles) {
  add_example_tree();
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\X\\Y", "C:\\SRC\\Z"));
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(platform().output(), "***");
}

TEST_F(ScanTreeTest, ExampleTreeWithEmptyDirectoriesTakesEveryDirectory) {
  add_example_tree();
  EXPECT_THAT(scan("\\SRC", true),
              ElementsAre("C:\\SRC", "C:\\SRC\\X", "C:\\SRC\\X\\Y", "C:\\SRC\\Z"));
  EXPECT_EQ(count_, 4);
  EXPECT_EQ(platform().output(), "****");
}

TEST_F(ScanTreeTest, DirectoryOrderIsKeptUnsorted) {
  platform().add_file("C:\\SRC\\ZED\\A.TXT");
  platform().add_file("C:\\SRC\\ALPHA\\A.TXT");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\ZED", "C:\\SRC\\ALPHA"));
}

TEST_F(ScanTreeTest, HiddenDirectoryIsWalkedSystemAndDotNamesAreNot) {
  platform().add_file("C:\\SRC\\A.TXT");
  platform().add_dir("C:\\SRC\\HID", dos::kAttrDirectory | dos::kAttrHidden);
  platform().add_file("C:\\SRC\\HID\\H.TXT");
  platform().add_dir("C:\\SRC\\SYS", dos::kAttrDirectory | dos::kAttrSystem);
  platform().add_file("C:\\SRC\\SYS\\S.TXT");
  // DOS refuses a name that starts with a dot and no drive lists . or .., so a disk holds no dot
  // name for the walk to leave out: the entries above are the whole tree.
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\HID"));
}

TEST_F(ScanTreeTest, FileCountTakesHiddenAndSystemFilesButNotDirectories) {
  platform().add_file("C:\\SRC\\H\\H.TXT", dos::kAttrHidden);
  platform().add_file("C:\\SRC\\S\\S.TXT", dos::kAttrSystem | dos::kAttrReadOnly);
  platform().add_dir("C:\\SRC\\D\\DIR.TXT");  // a directory named like a match counts nothing
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\H", "C:\\SRC\\S"));
}

TEST_F(ScanTreeTest, NothingMatchingGivesNoEntryAndNoMark) {
  platform().add_file("C:\\SRC\\X\\A.DOC");
  EXPECT_THAT(scan("\\SRC"), IsEmpty());
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(platform().output(), "");
}

TEST_F(ScanTreeTest, EmptyFileSpecCountsNothing) {
  program().job.file_spec.clear();
  platform().add_file("C:\\SRC\\X\\A.TXT");
  EXPECT_THAT(scan("\\SRC"), IsEmpty());
  EXPECT_THAT(scan("\\SRC", true), ElementsAre("C:\\SRC", "C:\\SRC\\X"));
}

TEST_F(ScanTreeTest, WalkFromTheRootReachesChildrenWithOneBackslash) {
  platform().add_file("C:\\README.TXT");
  platform().add_file("C:\\DOS\\HELP.TXT");
  platform().add_file("C:\\DOS\\SUB\\MORE.TXT");
  EXPECT_THAT(scan("\\"), ElementsAre("C:\\", "C:\\DOS", "C:\\DOS\\SUB"));
}

TEST_F(ScanTreeTest, ChildThatCannotBeEnteredIsSkippedWithoutARescan) {
  platform().add_file("C:\\SRC\\A\\DEEP\\A.TXT");
  platform().add_file("C:\\SRC\\B\\B.TXT");
  platform().add_file("C:\\SRC\\C\\C.TXT");
  platform().refuse_entry("C:\\SRC\\B");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\A\\DEEP", "C:\\SRC\\C"));
}

TEST_F(ScanTreeTest, ChildPastThePathLimitIsLeftOutAndNoted) {
  // DOS as it was: the directory ABCD is 74 characters long, so its search C:\...\ABCD\*.* just
  // fits; its child is 83, which DOS does not enter. Otherwise paths reach 255 characters: that
  // child is walked, and so is a directory of 249 below it (its search for *.TXT just fits), but
  // not that directory's child of 258.
  const std::string levels =
      "C:\\SRC\\LEVEL111\\LEVEL222\\LEVEL333\\LEVEL444\\LEVEL555\\LEVEL666"
      "\\LEVEL777";
  const std::string child = levels + "\\ABCD\\TOOLONG1";
  std::string last_walked = child;
  for (int level = 1; level <= 20; ++level) last_walked += "\\DEEP" + std::to_string(100 + level);
  last_walked += "\\LAST1";
  ASSERT_EQ(last_walked.size(), 249u);
  const std::string deep = last_walked + "\\TOODEEP1";
  platform().add_file("C:\\SRC\\LEVEL111\\A.TXT");
  platform().add_file(child + "\\X.TXT");
  platform().add_file(last_walked + "\\Y.TXT");
  platform().add_file(deep + "\\Z.TXT");
  for (const bool strict : {true, false}) {
    SCOPED_TRACE(strict ? "--strict-dos" : "by default");
    // The host sets both: the program's own note and the limit that DOS keeps.
    program().platform.strict_dos = strict;
    platform().drives.set_path_limit(strict ? dos::kStrictDosPathLength : dos::kMaxPathLength);
    program().outcome = JobOutcome{};
    if (strict) {
      EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\LEVEL111"));
    } else {
      EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\LEVEL111", child, last_walked));
    }
    EXPECT_EQ(program().outcome.long_paths_left_out, 1);
    EXPECT_EQ(program().outcome.first_long_path, strict ? child : deep);
  }
}

TEST_F(ScanTreeTest, LongNamesAreCutAsDosCutsThem) {
  platform().add_file("C:\\SOURCES\\LONGDIRNAME\\NOTE.TEXT");
  program().job.file_spec = "*.TEXT";
  EXPECT_THAT(scan("\\SOURCES"), ElementsAre("C:\\SOURCES\\LONGDIRN"));
}

TEST_F(ScanTreeTest, FailedSearchesCountNothing) {
  add_example_tree();
  platform().fail_searches_in("C:\\SRC\\X");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\Z"));
  // With empty directories taken, the directory still gets its entry but nothing below it.
  EXPECT_THAT(scan("\\SRC", true), ElementsAre("C:\\SRC", "C:\\SRC\\X", "C:\\SRC\\Z"));
}

// A capacity of 2 gives source_dirs three elements, because index 0 is not used for an entry.
class SmallListScanTest : public ScanTreeTest {
 protected:
  SmallListScanTest() : ScanTreeTest(2) {}
};

TEST_F(SmallListScanTest, PastTheCapacityTheWalkCountsButWritesNothing) {
  for (const char* dir : {"A", "B", "C", "D"})
    platform().add_file(std::string("C:\\SRC\\") + dir + "\\F.TXT");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\A", "C:\\SRC\\B"));
  EXPECT_EQ(count_, 4);
  EXPECT_EQ(program().dirs.source_dirs.size(), 3U);
  EXPECT_EQ(platform().output(), "**");
}

}  // namespace
}  // namespace trasko
