// The exit status and the summary line of real runs: the status says how the job went, with or
// without --status, and whenever it is not 0 one line on standard error says why.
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

// The cases fill these fields by position, so a new field in the middle shifts every entry of the
// table below.
struct StatusCase {
  const char* name;
  std::vector<std::string> dos_line;
  std::string input;               // standard input: the answers
  std::optional<rlim_t> limit;     // a host disk that fills at this file size
  bool write_protected_a = false;  // A: holds a formatted image without write permission
  int status;                      // the exit status, the same with --status
  std::string summary;             // a part of the summary line; empty: standard error is silent
};

class ExitStatusTest : public ::testing::TestWithParam<StatusCase> {};

// Runs the same job twice, without and with --status, and expects the same results. Each pass
// builds its own directories, since copies left by the first would change what the second has to
// do.
TEST_P(ExitStatusTest, HowTheJobWentAndOneSummaryLineUnlessZero) {
  const StatusCase& c = GetParam();
  // Only the cases that need a formatted floppy image depend on the tool; the others run without
  // it.
  if (c.write_protected_a && !testing_media::find_tool("mkfs.fat").size()) {
    GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
  }
  for (const bool with_status : {false, true}) {
    SCOPED_TRACE(with_status ? "with --status" : "without --status");
    testkit::TempDir scratch;
    const fs::path source = scratch.subdir("source");
    const fs::path dest = scratch.subdir("dest");
    // 20000 bytes is more than the 8192 limit of the full-disk case, so that job fails on this
    // file, which its summary names as A.TXT.
    faults::write_host_file(source / "a.txt", faults::pattern(20000, 1));
    faults::write_host_file(source / "b.txt", "bee");
    ProcessSetup setup;
    setup.work_dir = scratch.subdir("run");
    setup.args = {"--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string()};
    if (c.write_protected_a) {
      const std::string image = (scratch.path() / "a.img").string();
      // The -C option creates the image file, here of 1440 blocks of 1K, and expects that it
      // doesn't exist yet; the new scratch directory guarantees this.
      ASSERT_EQ(testing_media::run_tool("mkfs.fat", {"-C", image, "1440"}).exit_code, 0);
      // The write permission goes only after formatting, because mkfs.fat has to write the image.
      ASSERT_EQ(chmod(image.c_str(), 0444), 0);
      setup.args.insert(setup.args.end(), {"--drive", "A:=" + image});
    }
    // The host's own options come before the "--"; what follows it is the DOS command line.
    if (with_status) setup.args.emplace_back("--status");
    setup.args.emplace_back("--");
    setup.args.insert(setup.args.end(), c.dos_line.begin(), c.dos_line.end());
    setup.input = c.input;
    setup.file_size_limit = c.limit;
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    const std::optional<faults::ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value());
    // The exit code means something only if the program ended by itself, so a death by signal
    // stops the test here and reports the signal.
    ASSERT_TRUE(end->exited) << "signal " << end->signal;
    EXPECT_EQ(end->code, c.status) << run.output() << run.errors();
    const std::string errors = run.errors();
    if (c.summary.empty()) {
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_NE(errors.find(c.summary), std::string::npos) << errors;
      // One line, the last one.
      const size_t line = errors.rfind('\n', errors.size() - 2);
      // The search for the line end starts before the final one, so it finds the end of the line
      // before the last: in "x\ny\n" it starts at 2, finds 1 and leaves "y\n". Without an earlier
      // line end the whole text is the last line.
      const std::string last = errors.substr(line == std::string::npos ? 0 : line + 1);
      EXPECT_NE(last.find(c.summary), std::string::npos) << errors;
      // Equal first and last positions mean that the word occurs at most once. Both are npos when
      // it doesn't occur, as in the summaries of a stop answer, so those pass too.
      EXPECT_EQ(errors.find("failure"), errors.rfind("failure")) << errors;
    }
  }
}

// Turns each character that Googletest doesn't allow in a test name into an underscore, so two
// cases that differ only in punctuation would clash.
std::string case_name(const ::testing::TestParamInfo<StatusCase>& info) {
  std::string name;
  for (const char c : std::string(info.param.name)) name += std::isalnum(c) != 0 ? c : '_';
  return name;
}

// A pattern that matches nothing still gives 0, while a missing source directory gives 3. In the
// stop answer, "\x1bN" is Escape followed by N: the hex escape ends there because N is no hex
// digit, whereas a letter from A to F would become part of it. The next case sends no input at
// all, so the job meets the end of input at its question.
INSTANTIATE_TEST_SUITE_P(
    Jobs, ExitStatusTest,
    ::testing::Values(
        StatusCase{"every file copied", {"C:\\*.*", "D:\\"}, "", std::nullopt, false, 0, ""},
        StatusCase{"nothing matches", {"C:\\*.DOC", "D:\\"}, "", std::nullopt, false, 0, ""},
        StatusCase{"the usage screen", {}, "", std::nullopt, false, 0, ""},
        StatusCase{"the about screen", {"/AUTHOR"}, "", std::nullopt, false, 0, ""},
        StatusCase{"the destination-error screen",
                   {"C:\\*.*", "D:\\*.TXT"},
                   "",
                   std::nullopt,
                   false,
                   2,
                   "trasko: the destination operand was rejected"},
        StatusCase{"a source drive that is not mounted",
                   {"E:\\*.*", "D:\\"},
                   "",
                   std::nullopt,
                   false,
                   3,
                   "trasko: 1 failure, the job stopped before its end; the first: the source "
                   "drive E: is not mounted"},
        StatusCase{"a source directory not found",
                   {"C:\\NONE\\*.*", "D:\\"},
                   "",
                   std::nullopt,
                   false,
                   3,
                   "the source directory of C:\\NONE\\*.* was not found"},
        StatusCase{"a source path not found in a tree job",
                   {"C:\\NONE\\*.*", "D:\\", "/U"},
                   "",
                   std::nullopt,
                   false,
                   3,
                   "the source directory C:\\NONE was not found"},
        StatusCase{"a source path typed without a pattern",
                   {"C:\\NONE", "D:\\", "/U"},
                   "",
                   std::nullopt,
                   false,
                   3,
                   "the first: the source directory C:\\NONE was not found"},
        StatusCase{"a write-protected disk",
                   {"C:\\*.*", "A:\\"},
                   "",
                   std::nullopt,
                   true,
                   3,
                   "drive not ready, disk not formatted or write-protected: C:\\A.TXT"},
        StatusCase{"a full fixed disk",
                   {"C:\\*.*", "D:\\"},
                   "",
                   8192,
                   false,
                   3,
                   "the job stopped before its end; the first: the destination disk is full: "
                   "C:\\A.TXT to D:\\A.TXT"},
        StatusCase{"a stop answer",
                   {"C:\\*.*", "D:\\", "/P"},
                   "\x1bN",
                   std::nullopt,
                   false,
                   3,
                   "trasko: the job stopped before its end: the answer N to the question to go on"},
        StatusCase{"the end of input",
                   {"C:\\*.*", "D:\\", "/P"},
                   "",
                   std::nullopt,
                   false,
                   3,
                   "trasko: the job stopped before its end: standard input ended at the question "
                   "to go on"}),
    case_name);

TEST(LongPathNoteTest, PathsReach255CharactersAndDosAsItWasLeavesOutWhatPasses78) {
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  // Twelve levels of eight-letter names: the ninth makes a DOS path of 2 + 9 * 9 = 83 characters,
  // the twelfth one of 110.
  fs::path deep = source;
  // Holds the path of the first directory past the limit of 78: the eighth level has 2 + 8 * 9 =
  // 74 characters and still fits, the ninth has 83.
  std::string ninth_dos;
  std::string deep_dos = "C:";
  for (int level = 1; level <= 12; ++level) {
    // The extra zero below 10 keeps each name at eight characters, LEVEL001 to LEVEL012, so that
    // each level adds exactly 9 to the DOS path with its backslash.
    const std::string name = "LEVEL0" + std::string(level < 10 ? "0" : "") + std::to_string(level);
    deep /= name;
    deep_dos += "\\" + name;
    if (level == 9) ninth_dos = deep_dos;
    // Creates a single level, which works because the previous turn has made its parent.
    fs::create_directory(deep);
    // A file in the first and the last level only.
    if (level == 1 || level == 12) faults::write_host_file(deep / "f.txt", name);
  }
  // Both passes read the same source tree but have their own destination and work directory, so
  // the strict pass can't find copies made by the first.
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "--strict-dos" : "long paths");
    const fs::path dest = scratch.subdir(strict ? "dest_strict" : "dest");
    ProcessSetup setup;
    setup.work_dir = scratch.subdir(strict ? "run_strict" : "run");
    setup.args = {"--drive", "C:=" + source.string(), "--drive", "D:=" + dest.string()};
    if (strict) setup.args.emplace_back("--strict-dos");
    setup.args.insert(setup.args.end(), {"--", "C:\\*.*", "D:\\", "/U"});
    TraskoProcess run(setup);
    ASSERT_TRUE(run.started());
    const std::optional<faults::ProcessEnd> end = run.wait();
    ASSERT_TRUE(end.has_value() && end->exited);
    // The copies keep the source's names (f.txt), but for DOS as it was, which writes 8.3 names
    // as DOS gives them.
    const std::string file_name = strict ? "F.TXT" : "f.txt";
    // The first level's path has only 11 characters, so its file arrives in both modes and shows
    // that the strict job did copy what fits.
    EXPECT_TRUE(fs::exists(dest / "LEVEL001" / file_name));
    // The twelfth level has a path of 110 characters: reached unless DOS as it was is asked for.
    EXPECT_EQ(fs::exists(dest / fs::relative(deep, source) / file_name), !strict);
    // The upper-case name is absent at the twelfth level in both modes: the long-path job writes
    // f.txt there, and the strict job doesn't get that far. This needs a host file system that
    // tells case apart.
    EXPECT_EQ(fs::exists(dest / fs::relative(deep, source) / "F.TXT"), false);
    if (!strict) {
      EXPECT_EQ(end->code, 0) << run.errors();
      EXPECT_EQ(run.errors(), "");
      continue;
    }
    // The job leaves the directory out and goes on, so its summary counts a failure without saying
    // that the job stopped before its end, and the status is 1 instead of 3.
    EXPECT_EQ(end->code, 1) << "a directory not reached is a failure";
    // The whole text is compared, so nothing else may be printed. Levels ten to twelve are too
    // long as well, but the count stays at 1 because they lie below the ninth, which isn't
    // entered.
    EXPECT_EQ(run.errors(),
              "trasko: 1 directory was left out because the DOS path would be longer than 78 "
              "characters, the first: " +
                  ninth_dos +
                  "\ntrasko: 1 failure; the first: a directory whose DOS path is longer than 78 "
                  "characters was left out: " +
                  ninth_dos + "\n");
  }
}

}  // namespace
}  // namespace app
