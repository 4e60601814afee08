/*
 * Runs make_tree and make_directory_path against a disk image and a DOS that records its calls. A
 * test fills source_dirs from slot 1, calls make_tree, then compares the targets stored in the
 * list, the recorded calls and the directories now on the image. The recorded calls show what was
 * attempted, failures included, so is_dir is what proves that a directory exists.
 */
#include "trasko/tree/make_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/trasko/image_platform.h"

namespace trasko {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class MakeTreeTest : public testing::Test {
 protected:
  MakeTreeTest() {
    platform().add_drive('C');
    platform().add_drive('A', true);
  }
  ImagePlatform& platform() { return platform_; }
  testkit::RecordingDos& dos() { return platform_.dos; }
  Program& program() { return platform_.program; }
  DirectoryList& list() { return platform_.program.dirs; }

  ImagePlatform platform_;
};

TEST_F(MakeTreeTest, EmptyListStoresAndMakesNothing) {
  // Slot 1 of source_dirs is empty, so set_target_dirs stops at once and returns 0.
  make_tree(program(), list(), "A:", "", 1000);
  EXPECT_THAT(dos().make_calls(), IsEmpty());
  EXPECT_EQ(list().target_dirs[1], "");
}

TEST_F(MakeTreeTest, MakesEveryDirectoryFromTheDriveDown) {
  list().source_dirs[1] = "C:\\SRC";
  list().source_dirs[2] = "C:\\SRC\\X\\Y";
  make_tree(program(), list(), "A:", "\\BACKUP", 1000);
  EXPECT_EQ(list().target_dirs[1], "A:\\BACKUP\\SRC");
  EXPECT_EQ(list().target_dirs[2], "A:\\BACKUP\\SRC\\X\\Y");
  // Nothing is remembered between entries: the second one starts again at the drive, so A:,
  // A:\BACKUP and A:\BACKUP\SRC are each asked for twice.
  EXPECT_THAT(dos().make_calls(),
              ElementsAre("A:", "A:\\BACKUP", "A:\\BACKUP\\SRC", "A:", "A:\\BACKUP",
                          "A:\\BACKUP\\SRC", "A:\\BACKUP\\SRC\\X", "A:\\BACKUP\\SRC\\X\\Y"));
  // A directory without an entry of its own is made on the way to one below it.
  EXPECT_TRUE(platform().is_dir("A:\\BACKUP\\SRC\\X"));
  EXPECT_TRUE(platform().is_dir("A:\\BACKUP\\SRC\\X\\Y"));
}

TEST_F(MakeTreeTest, EachEntryIsPairedWithItsSourceBeforeItsDirectoriesAreMade) {
  list().source_dirs[1] = "C:\\";
  list().source_dirs[2] = "C:\\SRC\\X";
  // The number that ends each recorded carry is directory_depth of the source.
  make_tree(program(), list(), "A:", "\\BACKUP", 1000);
  // The root rebuilds no directory of its own; C:\SRC\X rebuilds SRC and X below A:\BACKUP.
  EXPECT_THAT(dos().carry_calls(),
              ElementsAre("C:\\ > A:\\BACKUP\\ 0", "C:\\SRC\\X > A:\\BACKUP\\SRC\\X 2"));
}

TEST_F(MakeTreeTest, RootEntryMakesNothing) {
  list().source_dirs[1] = "C:\\";
  make_tree(program(), list(), "A:", "", 1000);
  EXPECT_EQ(list().target_dirs[1], "A:\\");
  EXPECT_THAT(dos().make_calls(), ElementsAre("A:", "A:\\"));
  EXPECT_FALSE(platform().is_dir("A:\\A"));
}

TEST_F(MakeTreeTest, RelativeDestinationPathRebuildsFromTheRoot) {
  list().source_dirs[1] = "C:\\SRC";
  // BACKUP does not begin with a backslash, so target_directory leaves it out and joins A: with
  // \SRC.
  make_tree(program(), list(), "A:", "BACKUP", 1000);
  EXPECT_EQ(list().target_dirs[1], "A:\\SRC");
  EXPECT_TRUE(platform().is_dir("A:\\SRC"));
  EXPECT_FALSE(platform().is_dir("A:\\BACKUP"));
}

TEST_F(MakeTreeTest, DestinationEndingInABackslashGivesTargetsThatWereMade) {
  list().source_dirs[1] = "C:\\SRC";
  // The destination ends in a backslash and \SRC begins with one; join_path keeps a single one, so
  // no empty name gets into the path.
  make_tree(program(), list(), "A:", "\\BACKUP\\", 1000);
  EXPECT_EQ(list().target_dirs[1], "A:\\BACKUP\\SRC");
  EXPECT_TRUE(platform().is_dir(list().target_dirs[1]));
}

TEST_F(MakeTreeTest, ExistingTargetKeepsItsEntryAndASecondCallIsTheSame) {
  platform().add_dir("A:\\SRC");
  list().source_dirs[1] = "C:\\SRC";
  list().source_dirs[2] = "C:\\SRC\\SUB";
  make_tree(program(), list(), "A:", "", 1000);
  // A copy is needed because the second call writes to the same target_dirs.
  const std::vector<std::string> first(list().target_dirs.begin(), list().target_dirs.end());
  EXPECT_EQ(first[1], "A:\\SRC");
  EXPECT_TRUE(platform().is_dir("A:\\SRC\\SUB"));

  // Every make now meets an existing directory; make_directory_path ignores the failures, and the
  // targets depend only on the sources and the destination.
  make_tree(program(), list(), "A:", "", 1000);
  EXPECT_EQ(std::vector<std::string>(list().target_dirs.begin(), list().target_dirs.end()), first);
  EXPECT_TRUE(platform().is_dir("A:\\SRC\\SUB"));
}

TEST_F(MakeTreeTest, NoEntryPastTheCapacityIsLookedAt) {
  list().source_dirs[1] = "C:\\ONE";
  list().source_dirs[2] = "C:\\TWO";
  // A capacity of 1 ends the loop after slot 1, although slot 2 is filled.
  make_tree(program(), list(), "A:", "", 1);
  EXPECT_EQ(list().target_dirs[2], "");
  EXPECT_FALSE(platform().is_dir("A:\\TWO"));
}

TEST_F(MakeTreeTest, DirectoryPathSkipsNothingAndIgnoresFailures) {
  make_directory_path(program(), "A:\\P\\Q");
  make_directory_path(program(), "Z:\\NOWHERE");  // an invalid drive fails quietly
  EXPECT_THAT(dos().make_calls(), ElementsAre("A:", "A:\\P", "A:\\P\\Q", "Z:", "Z:\\NOWHERE"));
  EXPECT_TRUE(platform().is_dir("A:\\P\\Q"));
}

}  // namespace
}  // namespace trasko
