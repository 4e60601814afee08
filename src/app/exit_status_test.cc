// The exit status and the summary line of real runs: the DOS program always ends with 0, --status
// makes the status say how the job went, and a job with failures says so on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "testing/media/host_tools.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using faults::ProcessSetup;
using faults::TraskoProcess;

// One job, run once without --status and once with it; status counts for the second run only, as
// the first has to end with 0.
struct StatusCase {
  const char* name;
  std::vector<std::string> dos_line;
  std::string input;               // standard input: the answers
  std::optional<rlim_t> limit;     // a host disk that fills at this file size
  bool write_protected_a = false;  // A: holds a formatted image without write permission
  int status;                      // the exit status with --status
  std::string summary;             // a part of the summary line; empty: standard error is silent
};

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatusTest, ZeroUnlessAskedForAndOneSummaryLineOnFailures) {
  const StatusCase& c = GetParam();
  // Only the write-protected case needs mkfs.fat, so a host without it still runs the others.
  if (c.write_protected_a && !testing_media::find_tool("mkfs.fat").size()) {
    GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
  }
  // Each round builds its own trees, as files copied by the first run would otherwise change what
  // the second one decides.
  for (const bool with_status : {false, true}) {
    SCOPED_TRACE(with_status ? "with --status" : "without --status");
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const fs::path dest = scratch.subdir("dest");
    // At 20000 bytes this file outgrows the 8192 byte limit of the full-disk case, while b.txt
    // with its 3 bytes would fit.
    faults::write_host_file(source / "a.txt", faults::pattern(20000, 1));
    faults::write_host_file(source / "b.txt", "bee");
    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    setup.args = {"--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string()};
    if (c.write_protected_a) {
      const std::string image = (scratch.path() / "a.img").string();
      // -C makes the image file itself, with 1440 blocks of 1024 bytes, the size of a 1.44M
      // floppy.
      ASSERT_EQ(testing_media::run_tool("mkfs.fat", {"-C", image, "1440"}).exit_code, 0);
      // Write permission goes only after formatting, since mkfs.fat has to write the image first.
      ASSERT_EQ(chmod(image.c_str(), 0444), 0);
      setup.args.insert(setup.args.end(), {"--drive", "A:=" + image});
    }
    if (with_status) setup.args.emplace_back("--status");
    // Ends the host options, so that no DOS word can be read as one.
    setup.args.emplace_back("--");
    setup.args.insert(setup.args.end(), c.dos_line.begin(), c.dos_line.end());
    setup.input = c.input;
    setup.file_size_limit = c.limit;
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    const std::optional<faults::ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value());
    // A process ended by a signal has no exit code to compare, so that is ruled out first.
    ASSERT_TRUE(end->exited) << "signal " << end->signal;
    EXPECT_EQ(end->code, with_status ? c.status : 0) << run.output() << run.errors();
    const std::string errors = run.errors();
    if (c.summary.empty()) {
      // Looks for the word of the summary line only; other text on standard error would not fail
      // the case.
      EXPECT_EQ(errors.find("failure"), std::string::npos) << errors;
    } else {
      EXPECT_NE(errors.find(c.summary), std::string::npos) << errors;
      // One line, the last one.
      const size_t line = errors.rfind('\n', errors.size() - 2);
      // The search for the line before starts at size - 2 to step over the final line end: in
      // "x\ny\n" it starts at 2, finds the line end at 1 and leaves "y\n". With a single line
      // nothing is found and the whole text is taken.
      const std::string last = errors.substr(line == std::string::npos ? 0 : line + 1);
      EXPECT_NE(last.find(c.summary), std::string::npos) << errors;
      // First and last place are the same only if the word stands there once, or not at all.
      EXPECT_EQ(errors.find("failure"), errors.rfind("failure")) << errors;
    }
  }
}

// GoogleTest takes only letters, digits and underscores in a parameter name, so "a stop answer"
// becomes "a_stop_answer". Two names that differ only in other characters would clash.
std::string case_name(const ::testing::TestParamInfo<StatusCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) name += std::isalnum(c) != 0 ? c : '_';
  return name;
}

// Status 1 stands for a job that ran to its end with failures, 3 for one that stopped early, even
// when nothing failed, as after a stop answer. In "\x1bN" the hex escape ends before N, which is
// no hex digit, so the input is Escape and then N.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ExitStatusTest,
    ::testing::Values(
        StatusCase{"every file copied", {"C:\\*.*", "D:\\"}, "", std::nullopt, false, 0, ""},
        StatusCase{"nothing matches", {"C:\\*.DOC", "D:\\"}, "", std::nullopt, false, 0, ""},
        StatusCase{"a drive that is not mounted",
                   {"C:\\*.*", "E:\\"},
                   "",
                   std::nullopt,
                   false,
                   1,
                   "trasko: 1 failure; the first: no such drive: C:\\A.TXT to E:\\A.TXT"},
        StatusCase{"a source path not found",
                   {"C:\\NONE\\*.*", "D:\\", "/U"},
                   "",
                   std::nullopt,
                   false,
                   1,
                   "the source directory C:\\NONE was not found"},
        StatusCase{"a write-protected disk",
                   {"C:\\*.*", "A:\\"},
                   "",
                   std::nullopt,
                   true,
                   1,
                   "drive not ready, disk not formatted or write-protected: C:\\A.TXT"},
        StatusCase{"a full fixed disk",
                   {"C:\\*.*", "D:\\"},
                   "",
                   8192,
                   false,
                   3,
                   "the job stopped before its end; the first: the destination disk is full: "
                   "C:\\A.TXT to D:\\A.TXT"},
        StatusCase{"a stop answer", {"C:\\*.*", "D:\\", "/P"}, "\x1bN", std::nullopt, false, 3, ""},
        StatusCase{"the end of input", {"C:\\*.*", "D:\\", "/P"}, "", std::nullopt, false, 3, ""}),
    case_name);

// A directory that is too deep for DOS is skipped with a note and the job still counts as a
// success. Level eight gives 2 + 8 * 9 = 74 characters and fits within 78; level nine does not.
TEST(LongPathNoteTest, DirectoriesLeftOutForTheirPathLengthAreNamedAfterTheJob) {
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  // Nine levels of eight-letter names: the ninth makes a DOS path of 2 + 9 * 9 = 83 characters.
  fs::path deep = source;
  // Grows along with the host path, so the note can be compared with the exact DOS path of the
  // directory left out.
  std::string deep_dos = "C:";
  for (int level = 1; level <= 9; ++level) {
    const std::string name = "LEVEL00" + std::to_string(level);
    deep /= name;
    deep_dos += "\\" + name;
    // Makes one level at a time, which works because the parent was made in the round before.
    fs::create_directory(deep);
    // A file in the first and the last level only: the first fits, the last cannot be reached.
    if (level == 1 || level == 9) faults::write_host_file(deep / "f.txt", name);
  }
  ProcessSetup setup;
  setup.work_dir = scratch.subdir("run");
  setup.args = {"--drive",  "C:=" + source.string(),
                "--drive",  "D:=" + dest.string(),
                "--status", "--",
                "C:\\*.*",  "D:\\",
                "/U"};
  TraskoProcess run(setup);
  ASSERT_TRUE(run.started());
  const std::optional<faults::ProcessEnd> end = run.wait();
  ASSERT_TRUE(end.has_value() && end->exited);
  EXPECT_EQ(end->code, 0) << "a directory DOS cannot reach is no failure";
  // Compares all of standard error, so any further line, a summary of failures included, fails the
  // test.
  EXPECT_EQ(run.errors(),
            "trasko: 1 directory was left out because the DOS path would be longer than 78 "
            "characters, the first: " +
                deep_dos + "\n");
  // The copy carries the upper-case DOS name, though the source file is f.txt.
  EXPECT_TRUE(fs::exists(dest / "LEVEL001" / "F.TXT"));
}

}  // namespace
}  // namespace app
