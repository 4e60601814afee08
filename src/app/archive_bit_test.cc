// Real runs of /B over a host directory: a file changed by a program that knows no archive bit
// reads as archive set again, edited in place or replaced through a rename.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using faults::ProcessSetup;
using faults::TraskoProcess;

// The change runs between the first and the second job, when the first has already cleared the
// file's bit. The copied flag picks which of the two messages the second job must print, and
// whether a third job follows.
struct ArchiveCase {
  const char* name;
  std::function<void(const fs::path& file)> change;  // what a Linux program does to the file
  bool copied;                                       // the second /B run copies it
};

class ArchiveBitTest : public ::testing::TestWithParam<ArchiveCase> {};

// Waits for the program to end and returns its standard output. A failed start, a death by signal
// or a non-zero exit comes back as text instead, so the callers' searches miss their message and
// the assertion prints the reason.
std::string run_job(const fs::path& work_dir, const fs::path& source, const fs::path& dest) {
  ProcessSetup setup;
  setup.work_dir = work_dir;
  // /A: the stamps alone would decide nothing; the archive bit decides.
  setup.args = {"--drive", "C:=" + source.string(),
                "--drive", "D:=" + dest.string(),
                "--",      "C:\\*.*",
                "D:\\",    "/B",
                "/A"};
  TraskoProcess run(setup);
  if (!run.started()) return "not started";
  const std::optional<faults::ProcessEnd> end = run.wait();
  if (!end || !end->exited || end->code != 0) return "failed: " + run.errors();
  return run.output();
}

TEST_P(ArchiveBitTest, AChangeSinceTheBitWasClearedReadsAsArchiveSet) {
  const ArchiveCase& c = GetParam();
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  const fs::path file = source / "NOTES.TXT";
  faults::write_host_file(file, "first text\n");
  // The probe comes before any job because the test later reads extended attributes back, and a
  // file system without them can't hold the state under test.
  if (setxattr(file.c_str(), "user.trasko.probe", "1", 1, 0) != 0) {
    GTEST_SKIP() << "no user extended attributes on this file system";
  }
  // Removed again so that the file enters the first job with no leftover of the probe.
  removexattr(file.c_str(), "user.trasko.probe");

  const std::string first = run_job(scratch.subdir("run1"), source, dest);
  ASSERT_NE(first.find("Copying C:\\NOTES.TXT"), std::string::npos) << first;
  char kept[64] = {};
  ASSERT_GT(getxattr(file.c_str(), "user.trasko.archived", kept, sizeof kept - 1), 0)
      << "the time and size are kept with the cleared bit";
  // getxattr returns the length of the value, or -1 on failure. "0x0" has 3 bytes without a
  // terminator, and the buffer still holds the earlier value, so just these 3 bytes are compared.
  ASSERT_EQ(getxattr(file.c_str(), "user.DOSATTRIB", kept, sizeof kept - 1), 3);
  EXPECT_EQ(std::string(kept, 3), "0x0") << "the attribute stays in the form Samba reads";

  c.change(file);
  const std::string second = run_job(scratch.subdir("run2"), source, dest);
  // The skip message contains "Copying C:\NOTES.TXT" too, so the search is for "Updating", which
  // the second job prints because the destination already holds the file.
  EXPECT_EQ(second.find("Updating C:\\NOTES.TXT") != std::string::npos, c.copied) << second;
  EXPECT_EQ(second.find("Not Copying C:\\NOTES.TXT Archived Already...") != std::string::npos,
            !c.copied)
      << second;
  if (c.copied) {
    EXPECT_EQ(faults::read_host_file(dest / "NOTES.TXT"), faults::read_host_file(file));
    // Copied again, the bit is cleared again: a third run passes it over.
    const std::string third = run_job(scratch.subdir("run3"), source, dest);
    EXPECT_NE(third.find("Archived Already..."), std::string::npos) << third;
  }
}

// Googletest accepts only letters, digits and underscores here, and names must be unique: "edited
// in place, longer" becomes "edited_in_place__longer".
std::string case_name(const ::testing::TestParamInfo<ArchiveCase>& param) {
  std::string name;
  for (const char c : std::string(param.param.name)) name += std::isalnum(c) != 0 ? c : '_';
  return name;
}

// An edit right after the first job could leave nearly the same time, which DOS stamps with their
// two-second steps may not tell apart. A whole minute can't be lost to rounding.
void later_by_a_minute(const fs::path& file) {
  fs::last_write_time(file, fs::last_write_time(file) + std::chrono::minutes(1));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ArchiveBitTest,
    ::testing::Values(ArchiveCase{"unchanged", [](const fs::path&) {}, false},
                      ArchiveCase{"edited in place, longer",
                                  [](const fs::path& file) {
                                    // The unnamed stream closes at the end of this statement, so
                                    // the data is written before the time is moved. A later flush
                                    // would set the time back to now.
                                    std::ofstream(file, std::ios::app) << "more\n";
                                    later_by_a_minute(file);
                                  },
                                  true},
                      ArchiveCase{"edited in place, the same size",
                                  [](const fs::path& file) {
                                    // Opening for both reading and writing doesn't truncate:
                                    // "FIRST" replaces the 5 bytes of "first" and the file stays
                                    // at 11 bytes, so its size gives no sign of the edit.
                                    std::fstream(file, std::ios::in | std::ios::out) << "FIRST";
                                    later_by_a_minute(file);
                                  },
                                  true},
                      ArchiveCase{"replaced through a rename",
                                  [](const fs::path& file) {
                                    // The new file brings no extended attributes, and the rename
                                    // puts it in place of the one that carried the cleared bit. No
                                    // time shift is needed here.
                                    const fs::path temp = file.parent_path() / ".notes.swp";
                                    faults::write_host_file(temp, "second text\n");
                                    fs::rename(temp, file);
                                  },
                                  true}),
    case_name);

}  // namespace
}  // namespace app
