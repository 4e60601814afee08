#include "trasko/tree/scan_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/trasko/memory_platform.h"

namespace trasko {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class ScanTreeTest : public testing::Test {
 protected:
  explicit ScanTreeTest(int16_t capacity = 1000) : platform_(capacity) {
    dos().add_drive('C');
    program().job.source_drive = "C:";
    program().job.file_spec = "*.TXT";
  }

  // A small tree: C:\SRC with A.TXT, X (no .TXT file, Y with B.TXT) and Z (C.TXT).
  void add_example_tree() {
    dos().add_file("C:\\SRC\\A.TXT");
    dos().add_file("C:\\SRC\\X\\NOTE.DOC");
    dos().add_file("C:\\SRC\\X\\Y\\B.TXT");
    dos().add_file("C:\\SRC\\Z\\C.TXT");
  }

  // Walks from the directory given, as the driver sets it up.
  std::vector<std::string> scan(const std::string& start, bool copy_empty = false) {
    EXPECT_TRUE(dos().change_directory(start));
    count_ = 0;
    scan_tree(program(), program().dirs, copy_empty, count_);
    std::vector<std::string> entries;
    for (size_t i = 1; i < program().dirs.source_dirs.size(); ++i) {
      if (program().dirs.source_dirs[i].empty()) break;
      entries.push_back(program().dirs.source_dirs[i]);
    }
    return entries;
  }

  MemoryDos& dos() { return platform_.dos; }
  Program& program() { return platform_.program; }

  MemoryPlatform platform_;
  int32_t count_ = 0;
};

TEST_F(ScanTreeTest, ExampleTreeGivesThePreOrderEntriesWithMatchingFiles) {
  add_example_tree();
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\X\\Y", "C:\\SRC\\Z"));
  EXPECT_EQ(count_, 3);
  EXPECT_EQ(dos().output(), "***");
}

TEST_F(ScanTreeTest, ExampleTreeWithEmptyDirectoriesTakesEveryDirectory) {
  add_example_tree();
  EXPECT_THAT(scan("\\SRC", true),
              ElementsAre("C:\\SRC", "C:\\SRC\\X", "C:\\SRC\\X\\Y", "C:\\SRC\\Z"));
  EXPECT_EQ(count_, 4);
  EXPECT_EQ(dos().output(), "****");
}

TEST_F(ScanTreeTest, DirectoryOrderIsKeptUnsorted) {
  dos().add_file("C:\\SRC\\ZED\\A.TXT");
  dos().add_file("C:\\SRC\\ALPHA\\A.TXT");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\ZED", "C:\\SRC\\ALPHA"));
}

TEST_F(ScanTreeTest, HiddenDirectoryIsWalkedSystemAndDotNamesAreNot) {
  dos().add_file("C:\\SRC\\A.TXT");
  dos().add_dir("C:\\SRC\\HID", dos::kAttrDirectory | dos::kAttrHidden);
  dos().add_file("C:\\SRC\\HID\\H.TXT");
  dos().add_dir("C:\\SRC\\SYS", dos::kAttrDirectory | dos::kAttrSystem);
  dos().add_file("C:\\SRC\\SYS\\S.TXT");
  dos().add_file("C:\\SRC\\.GIT\\G.TXT");
  dos().add_file("C:\\SRC\\.GIT\\DEEP\\D.TXT");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\HID"));
}

TEST_F(ScanTreeTest, FileCountTakesHiddenAndSystemFilesButNotDirectories) {
  dos().add_file("C:\\SRC\\H\\H.TXT", dos::kAttrHidden);
  dos().add_file("C:\\SRC\\S\\S.TXT", dos::kAttrSystem | dos::kAttrReadOnly);
  dos().add_dir("C:\\SRC\\D\\DIR.TXT");  // a directory named like a match counts nothing
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\H", "C:\\SRC\\S"));
}

TEST_F(ScanTreeTest, NothingMatchingGivesNoEntryAndNoMark) {
  dos().add_file("C:\\SRC\\X\\A.DOC");
  EXPECT_THAT(scan("\\SRC"), IsEmpty());
  EXPECT_EQ(count_, 0);
  EXPECT_EQ(dos().output(), "");
}

TEST_F(ScanTreeTest, EmptyFileSpecCountsNothing) {
  program().job.file_spec.clear();
  dos().add_file("C:\\SRC\\X\\A.TXT");
  EXPECT_THAT(scan("\\SRC"), IsEmpty());
  EXPECT_THAT(scan("\\SRC", true), ElementsAre("C:\\SRC", "C:\\SRC\\X"));
}

TEST_F(ScanTreeTest, WalkFromTheRootReachesChildrenWithOneBackslash) {
  dos().add_file("C:\\README.TXT");
  dos().add_file("C:\\DOS\\HELP.TXT");
  dos().add_file("C:\\DOS\\SUB\\MORE.TXT");
  EXPECT_THAT(scan("\\"), ElementsAre("C:\\", "C:\\DOS", "C:\\DOS\\SUB"));
}

TEST_F(ScanTreeTest, ChildThatCannotBeEnteredIsSkippedWithoutARescan) {
  dos().add_file("C:\\SRC\\A\\DEEP\\A.TXT");
  dos().add_file("C:\\SRC\\B\\B.TXT");
  dos().add_file("C:\\SRC\\C\\C.TXT");
  dos().refuse_entry("C:\\SRC\\B");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\A\\DEEP", "C:\\SRC\\C"));
}

TEST_F(ScanTreeTest, FailedSearchesCountNothing) {
  add_example_tree();
  dos().fail_searches_in("C:\\SRC\\X");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC", "C:\\SRC\\Z"));
  // With empty directories taken, the directory still gets its entry but nothing below it.
  EXPECT_THAT(scan("\\SRC", true), ElementsAre("C:\\SRC", "C:\\SRC\\X", "C:\\SRC\\Z"));
}

class SmallListScanTest : public ScanTreeTest {
 protected:
  SmallListScanTest() : ScanTreeTest(2) {}
};

TEST_F(SmallListScanTest, PastTheCapacityTheWalkCountsButWritesNothing) {
  for (const char* dir : {"A", "B", "C", "D"})
    dos().add_file(std::string("C:\\SRC\\") + dir + "\\F.TXT");
  EXPECT_THAT(scan("\\SRC"), ElementsAre("C:\\SRC\\A", "C:\\SRC\\B"));
  EXPECT_EQ(count_, 4);
  EXPECT_EQ(program().dirs.source_dirs.size(), 3U);
  EXPECT_EQ(dos().output(), "**");
}

}  // namespace
}  // namespace trasko
