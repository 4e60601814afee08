/*
 * Checks that directories alive together differ, start empty, and are removed even when their
 * content is read-only.
 */
#include "testing/dos/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace testkit {
namespace {

namespace fs = std::filesystem;

TEST(TempDirTest, IsFreshAndRemovedWithWhatItHolds) {
  fs::path kept;
  {
    TempDir first;
    TempDir second;
    kept = first.path();
    EXPECT_TRUE(fs::is_directory(kept));
    EXPECT_TRUE(fs::is_empty(kept));
    EXPECT_NE(first.path(), second.path());
    const fs::path sub = first.subdir("a/b");
    EXPECT_TRUE(fs::is_directory(sub));
    std::ofstream(sub / "ro.txt") << "x";
    fs::permissions(sub / "ro.txt", fs::perms::owner_read);
    // Comes last, as the file could not be created in a directory without write permission. That
    // missing permission also blocks deleting the file until the destructor restores it.
    fs::permissions(sub, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(fs::exists(kept));
}

}  // namespace
}  // namespace testkit
