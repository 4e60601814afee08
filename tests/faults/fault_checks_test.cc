// The checks the fault suite relies on: they must see every kind of loss.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"

namespace faults {
namespace {

namespace fs = std::filesystem;

bool set_dos_attrib(const fs::path& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

TEST(SameTreeTest, SeesEveryChange) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool same_kept;         // with ArchiveBits::kKept
    bool same_may_cleared;  // with ArchiveBits::kMayBeCleared
    bool needs_xattr = false;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, true, true},
      {"content", [](const fs::path& d) { write_host_file(d / "A.TXT", "hellO"); }, false, false},
      {"cut short", [](const fs::path& d) { write_host_file(d / "A.TXT", "hell"); }, false, false},
      {"date", [](const fs::path& d) { write_host_file(d / "A.TXT", "hello", 800000002); }, false,
       false},
      {"made read-only", [](const fs::path& d) { chmod((d / "A.TXT").c_str(), 0444); }, false,
       false},
      {"lost", [](const fs::path& d) { fs::remove(d / "A.TXT"); }, false, false},
      {"added", [](const fs::path& d) { write_host_file(d / "SUB" / "NEW.TXT", ""); }, false,
       false},
      {"archive bit cleared", [](const fs::path& d) { set_dos_attrib(d / "A.TXT", "0x0"); }, false,
       true, true},
      {"hidden bit set", [](const fs::path& d) { set_dos_attrib(d / "A.TXT", "0x22"); }, false,
       false, true},
      {"archive bit cleared and hidden set",
       [](const fs::path& d) { set_dos_attrib(d / "A.TXT", "0x2"); }, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::TempDir dir;
    write_host_file(dir.path() / "A.TXT", "hello", 800000000);
    write_host_file(dir.path() / "SUB" / "B.TXT", "world", 800000000);
    if (c.needs_xattr && !set_dos_attrib(dir.path() / "A.TXT", "0x20")) {
      GTEST_SKIP() << "no extended attributes here";
    }
    const HostTree before = snapshot(dir.path());
    c.change(dir.path());
    const HostTree after = snapshot(dir.path());
    EXPECT_EQ(static_cast<bool>(same_tree(before, after)), c.same_kept);
    EXPECT_EQ(static_cast<bool>(same_tree(before, after, ArchiveBits::kMayBeCleared)),
              c.same_may_cleared);
  }
}

TEST(FsckReportTest, OnlyTheLabelRemarkPasses) {
  struct Case {
    const char* report;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"fsck.fat 4.2 (2021-01-31)\nLabel '' stored in boot sector is not valid.\n"
       "  Auto-removing label from boot sector.\n\nLeaving filesystem unchanged.\n"
       "a.img: 0 files, 0/2847 clusters\n",
       true},
      {"fsck.fat 4.2 (2021-01-31)\nVolume label 'BACKUP     ' stored in root directory and "
       "label 'NO NAME    ' stored in boot sector and different.\n"
       "  Auto-copying volume label from root directory to boot sector.\n"
       "Leaving filesystem unchanged.\na.img: 3 files, 10/2847 clusters\n",
       true},
      {"fsck.fat 4.2 (2021-01-31)\nReclaimed 12 unused clusters (6144 bytes) in 1 chain.\n"
       "Leaving filesystem unchanged.\na.img: 1 files, 14/2847 clusters\n",
       false},
      {"fsck.fat 4.2 (2021-01-31)\n/Z.BIN\n  File size is 50000 bytes, cluster chain length is "
       "0 bytes.\n  Truncating file to 0 bytes.\nLeaving filesystem unchanged.\n",
       false},
      {"fsck.fat 4.2 (2021-01-31)\nFATs differ but appear to be intact. Using first FAT.\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    EXPECT_EQ(only_label_remarks(c.report), c.accepted);
  }
}

}  // namespace
}  // namespace faults
