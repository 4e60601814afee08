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

namespace faults {
namespace {

namespace fs = std::filesystem;

// Stores the text without a terminating null, creating the attribute or replacing it. False where
// the file system takes no user attributes.
bool set_dos_attrib(const fs::path& path, const std::string& value) {
  return setxattr(path.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) == 0;
}

// Takes a snapshot on each side of one change and compares the two in both modes. The "nothing"
// case guards the other direction: a comparison that always reported a difference would fail
// there.
TEST(SameTreeTest, SeesEveryChange) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    bool same_kept;         // with ArchiveBits::kKept
    bool same_may_cleared;  // with ArchiveBits::kMayBeCleared
    bool needs_xattr = false;
  };
  // "hellO" has the length of "hello", so a comparison of sizes alone would miss it. The last
  // three cases start from "0x20": "0x0" drops only the archive bit, which the lenient mode
  // forgives, while "0x22" and "0x2" set the hidden bit, which neither mode may forgive.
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
    // The skip leaves the whole test, not just this case, so the cases that need attributes stand
    // last and the others have run by then. The starting value must be set before the first
    // snapshot to be part of it.
    if (c.needs_xattr && !set_dos_attrib(dir.path() / "A.TXT", "0x20")) {
      GTEST_SKIP() << "no extended attributes here";
    }
    const HostTree before = snapshot(dir.path());
    c.change(dir.path());
    const HostTree after = snapshot(dir.path());
    // The call without a mode is the strict one, where a cleared archive bit counts as a change.
    EXPECT_EQ(static_cast<bool>(same_tree(before, after)), c.same_kept);
    EXPECT_EQ(static_cast<bool>(same_tree(before, after, ArchiveBits::kMayBeCleared)),
              c.same_may_cleared);
  }
}

}  // namespace
}  // namespace faults
