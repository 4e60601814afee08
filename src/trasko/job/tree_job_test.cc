// Whole subdirectory jobs run in-process, compared byte for byte with what the program writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"
#include "testing/test_names.h"
#include "testing/trasko/job_text.h"

namespace trasko {
namespace {

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

using job_text::copying;
using job_text::dir_lines;
using job_text::totals;

// The banner and the empty line after it.
const std::string kBannerLines = std::string(job_text::kBanner) + "\r\n";
// It ends in a space and has no line end: the expected outputs add the echoed letter and the line
// end themselves.
constexpr const char* kQuestion = "Do you have another floppy Disk to copy to Destination (Y/N)? ";

// Writes a host file with a fixed, even-second modification time.
void put(const fs::path& path, const std::string& content, int minutes = 0) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  // Taking the time thirty days back keeps it in the past while the job runs.
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30) -
                    std::chrono::minutes(minutes);
  // FAT keeps modification times in steps of two seconds. A whole minute is a multiple of that, so
  // mcopy -m can store the time without rounding it.
  fs::last_write_time(path, std::chrono::floor<std::chrono::minutes>(when));
}

// Runs an mtools command on an image, failing the test when it fails.
void mtool(const std::string& tool, std::vector<std::string> arguments) {
  // A failed ASSERT returns from this helper only, so the calling test goes on after it; it also
  // needs the function to return void.
  const testing_media::ToolRun run = testing_media::run_tool(tool, arguments);
  ASSERT_EQ(run.exit_code, 0) << tool << ": " << run.output;
}

// A formatted 1.44M image holding these files (DOS paths below the root, such as DOC/A.TXT).
void make_floppy(const fs::path& image, const std::map<std::string, std::string>& files,
                 const fs::path& scratch) {
  ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
  // The map hands out the files sorted by path, so the image is filled in that order and not in
  // the order a test lists them. The expected outputs name the files in the same order.
  for (const auto& [name, content] : files) {
    // For DOC/A.TXT the part before the last slash is DOC, and mmd is asked for ::DOC. A name
    // without a slash goes into the root and needs no directory.
    const size_t slash = name.rfind('/');
    if (slash != std::string::npos) {
      // With -D s mmd skips a name that is already taken instead of asking what to do. That
      // happens with the second file of one directory, such as PICS/Q.TXT after PICS/P.TXT.
      const testing_media::ToolRun made = testing_media::run_tool(
          "mmd", {"-D", "s", "-i", image.string(), "::" + name.substr(0, slash)});
      (void)made;  // an existing directory is fine
    }
    // One host file is overwritten for each entry. Its own name never reaches the image, since
    // mcopy is given the full target name.
    const fs::path host = scratch / "content";
    put(host, content);
    mtool("mcopy", {"-m", "-i", image.string(), host.string(), "::" + name});
  }
}

// Mounts two host directories as C: and D:, so a test can lay out the source and look at the
// result with plain file system calls.
class TreeJobTest : public testing::Test {
 protected:
  TreeJobTest() : c_(harness_.mount_host('C')), d_(harness_.mount_host('D')) {}

  // Jobs that end with a printed error are expected to give status 0 too, so the tests tell the
  // endings apart by the output. EXPECT lets the comparison of the output run even when the status
  // is wrong.
  testkit::JobRun run(std::string_view tail) {
    testkit::JobRun result = harness_.run(tail);
    EXPECT_EQ(result.status, 0);
    return result;
  }

  // Must stay declared before c_ and d_, because members are initialized in order of declaration
  // and both of those call it.
  testkit::JobHarness harness_;
  fs::path c_;
  fs::path d_;
};

// The source directory counts as an entry itself, hence the single mark for SRC. Its name is kept
// below the destination, so A.TXT lands in D:\OUT\SRC and not in D:\OUT.
TEST_F(TreeJobTest, DirectoryWithoutSubdirectoriesIsOneEntry) {
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "B.TXT", "abc");
  put(c_ / "SRC" / "C.DOC", "not this");
  const testkit::JobRun result = run("C:\\SRC\\*.TXT D:\\OUT /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("D:") +
                               copying("C:\\SRC\\A.TXT", "D:\\OUT\\SRC\\A.TXT", 5) +
                               copying("C:\\SRC\\B.TXT", "D:\\OUT\\SRC\\B.TXT", 3) + totals(2, 2));
  EXPECT_EQ(testing_media::read_text(d_ / "OUT" / "SRC" / "A.TXT"), "hello");
  EXPECT_FALSE(fs::exists(d_ / "OUT" / "SRC" / "C.DOC"));
  // The cursor must be restored and shown again by the end, in this order. A job without a
  // subdirectory option leaves it alone, as the plain floppy test checks.
  EXPECT_THAT(harness_.console().cursor_events(), ElementsAre("save", "hide", "restore", "show"));
  EXPECT_EQ(harness_.console().bells(), 0);
}

// Neither SRC nor SRC\X holds a .TXT file, so no mark is printed, while the directory lines and
// the zero totals still are.
TEST_F(TreeJobTest, NothingMatchingRunsNoPassAndMakesNothing) {
  put(c_ / "SRC" / "X" / "A.DOC", "doc");
  const testkit::JobRun result = run("C:\\SRC\\*.TXT D: /U");
  EXPECT_EQ(result.output, kBannerLines + dir_lines("D:") + totals(0, 0));
  EXPECT_TRUE(fs::is_empty(d_));
}

// The three marks stand for SRC, SUB and DEEP. With /G all their files share one target, and the
// output has no directory lines, unlike the /U jobs.
TEST_F(TreeJobTest, StripSubdirsPutsEveryFileIntoOneDirectory) {
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "SUB" / "B.TXT", "abc");
  put(c_ / "SRC" / "SUB" / "DEEP" / "C.TXT", "1234567");
  fs::create_directories(d_ / "ALL");
  const testkit::JobRun result = run("C:\\SRC\\*.TXT D:\\ALL /G");
  EXPECT_EQ(result.output, kBannerLines + "***" + copying("C:\\SRC\\A.TXT", "D:\\ALL\\A.TXT", 5) +
                               copying("C:\\SRC\\SUB\\B.TXT", "D:\\ALL\\B.TXT", 3) +
                               copying("C:\\SRC\\SUB\\DEEP\\C.TXT", "D:\\ALL\\C.TXT", 7) +
                               totals(3, 3));
  EXPECT_EQ(testing_media::read_text(d_ / "ALL" / "C.TXT"), "1234567");
  EXPECT_FALSE(fs::exists(d_ / "ALL" / "SUB"));
}

// With /E each file still gets its copying line, followed by the notice. The totals (2, 0) show
// that the first number counts the files met and the second those really copied.
TEST_F(TreeJobTest, TestModePrintsTheLinesAndMakesNoDirectory) {
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "SUB" / "B.TXT", "abc");
  const testkit::JobRun result = run("C:\\SRC\\*.TXT D: /U /E");
  EXPECT_EQ(result.output, kBannerLines + "**" + dir_lines("D:") +
                               copying("C:\\SRC\\A.TXT", "D:\\SRC\\A.TXT", 5) +
                               "Test Mode no copy \r\n" +
                               copying("C:\\SRC\\SUB\\B.TXT", "D:\\SRC\\SUB\\B.TXT", 3) +
                               "Test Mode no copy \r\n" + totals(2, 0));
  EXPECT_TRUE(fs::is_empty(d_));
}

// The error takes the place of everything after the banner: no marks, no directory lines and no
// totals.
TEST_F(TreeJobTest, WholeDiskWithoutASourceDriveGivesTheErrorAndABeepOnly) {
  put(c_ / "A.TXT", "hello");
  const testkit::JobRun result = run("*.* D: /I");
  EXPECT_EQ(result.output,
            kBannerLines + "\r\nError /I Option Requires a Source Drive Spec \r\n\r\n");
  EXPECT_EQ(harness_.console().bells(), 1);
  EXPECT_TRUE(fs::is_empty(d_));
}

// The tail is the job's command line; the line is the expected error without the line ends around
// it.
struct ErrorCase {
  const char* tail;
  const char* line;
};

class TreeJobErrorTest : public TreeJobTest, public testing::WithParamInterface<ErrorCase> {};

// The file in SRC shows that the error is about how the source is given, not about an empty disk.
// No totals follow, unlike the same error after a change of floppy.
TEST_P(TreeJobErrorTest, SourceThatCannotBeEnteredEndsTheJob) {
  put(c_ / "SRC" / "A.TXT", "hello");
  const testkit::JobRun result = run(GetParam().tail);
  EXPECT_EQ(result.output, kBannerLines + "\r\n" + GetParam().line + "\r\n\r\n");
  EXPECT_TRUE(fs::is_empty(d_));
}

// The last two cases fail although C:\SRC exists: one gives it without a drive and a leading
// backslash, the other without a file pattern, so the message repeats the whole operand.
INSTANTIATE_TEST_SUITE_P(
    Exits, TreeJobErrorTest,
    testing::Values(ErrorCase{"Q:\\SRC\\*.TXT D: /U", "Error Finding Source Drive Q:"},
                    ErrorCase{"C:\\NONE\\*.TXT D: /U", "Error Finding Source Path \\NONE"},
                    ErrorCase{"SRC\\*.TXT D: /U", "Error Finding Source Path SRC"},
                    ErrorCase{"C:\\SRC D: /U", "Error Finding Source Path C:\\SRC"}),
    testkit::numbered_by(&ErrorCase::tail));

// BACKUP has neither drive nor leading backslash, so it is taken from the current directory \WORK
// and becomes C:\WORK\BACKUP, with the source's SRC below it. The directory lines therefore name
// C:.
TEST_F(TreeJobTest, RelativeDestinationIsRebuiltBelowTheCurrentDirectory) {
  put(c_ / "SRC" / "A.TXT", "hello");
  fs::create_directories(c_ / "WORK");
  harness_.set_current('C', "\\WORK");
  const testkit::JobRun result = run("C:\\SRC\\*.TXT BACKUP /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("C:") +
                               copying("C:\\SRC\\A.TXT", "C:\\WORK\\BACKUP\\SRC\\A.TXT", 5) +
                               totals(1, 1));
  EXPECT_EQ(testing_media::read_text(c_ / "WORK" / "BACKUP" / "SRC" / "A.TXT"), "hello");
}

// MANY counts as well as its subdirectories: 1001 + 1 = 1002 directories, of which 1000 are listed
// and 2 left out. They are all empty, yet with these options each listed one gets a mark, and the
// totals stay at zero.
TEST_F(TreeJobTest, MoreThanTheListHoldsIsReportedAfterTheMarks) {
  for (int i = 1; i <= 1001; ++i) fs::create_directories(c_ / "MANY" / ("D" + std::to_string(i)));
  harness_.set_strict_dos();
  const testkit::JobRun result = run("C:\\MANY\\*.TXT D: /Y /G /E");
  EXPECT_EQ(result.output, kBannerLines + std::string(1000, '*') +
                               "Warning more than 1000 SubDirectory(s), 2 left out\r\n" +
                               totals(0, 0));
}

// Floppy sources: the root-files pass of /I and the another-floppy question.
class FloppySourceTest : public TreeJobTest {
 protected:
  // Builds one image per map, named src1.img, src2.img and so on in the harness root, and mounts
  // them as a comma-separated series such as "src1.img,src2.img". The first is in the drive at the
  // start, and a Y to the question moves on to the next.
  void insert_series(const std::vector<std::map<std::string, std::string>>& disks) {
    std::string series;
    for (size_t i = 0; i < disks.size(); ++i) {
      const std::string name = "src" + std::to_string(i + 1) + ".img";
      make_floppy(harness_.root() / name, disks[i], scratch_.path());
      series += (i == 0 ? "" : ",") + name;
    }
    harness_.mount_floppy('A', series);
  }

  // Holds the host file that make_floppy copies from, apart from the images in the harness root.
  testing_media::ScratchDir scratch_;
};

TEST_F(FloppySourceTest, PlainJobFromAFloppyRunsOnePassAndAsksNothing) {
  // The outer braces hold the disks, the next ones the files of one disk, and the inner ones a
  // path with its content.
  insert_series({{{"A.TXT", "first"}, {"DOC/B.TXT", "second"}}});
  const testkit::JobRun result = run("A:*.TXT D:");
  // Without /U only the root is read, so DOC\B.TXT stays behind. The source is shown as typed,
  // A:A.TXT without a backslash.
  EXPECT_EQ(result.output, kBannerLines + copying("A:A.TXT", "D:\\A.TXT", 5) + totals(1, 1));
  EXPECT_EQ(harness_.console().bells(), 0);
  EXPECT_TRUE(harness_.console().cursor_events().empty());
}

TEST_F(FloppySourceTest, HiddenDirectoryIsWalkedSystemDirectoryIsNot) {
  insert_series({{{"DOC/D.TXT", "d"}, {"HID/H.TXT", "hh"}, {"SYS/S.TXT", "sss"}}});
  const std::string image = (harness_.root() / "src1.img").string();
  // The attributes are written straight into the image file, so both calls have to come before the
  // job reads it.
  mtool("mattrib", {"-i", image, "+h", "::HID"});
  mtool("mattrib", {"-i", image, "+s", "::SYS"});
  // Keys are queued before the run, because the question comes up inside it and run returns only
  // when the job has ended.
  harness_.console().type("N");
  const testkit::JobRun result = run("A:\\*.TXT D: /U");
  EXPECT_EQ(result.output, kBannerLines + "**" + dir_lines("D:") +
                               copying("A:\\DOC\\D.TXT", "D:\\DOC\\D.TXT", 1) +
                               copying("A:\\HID\\H.TXT", "D:\\HID\\H.TXT", 2) + totals(2, 2) +
                               "\r\n" + kQuestion + "N\r\n");
  EXPECT_FALSE(fs::exists(d_ / "SYS"));
}

class WholeDiskSourceTest : public FloppySourceTest,
                            public testing::WithParamInterface<const char*> {};

TEST_P(WholeDiskSourceTest, RootFilesComeFirstThenTheDirectories) {
  insert_series({{{"ROOT.TXT", "root"}, {"DOC/D.TXT", "document"}}});
  harness_.console().type("N");
  const testkit::JobRun result = run(std::string(GetParam()) + " D: /I");
  EXPECT_EQ(result.output, kBannerLines + "**Copying Root Files...\r\n\r\n" +
                               copying("A:\\ROOT.TXT", "D:\\ROOT.TXT", 4) + dir_lines("D:") +
                               copying("A:\\DOC\\D.TXT", "D:\\DOC\\D.TXT", 8) + totals(2, 2) +
                               "\r\n" + kQuestion + "N\r\n");
  EXPECT_EQ(testing_media::read_text(d_ / "ROOT.TXT"), "root");
  EXPECT_EQ(testing_media::read_text(d_ / "DOC" / "D.TXT"), "document");
  EXPECT_EQ(harness_.console().bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(Sources, WholeDiskSourceTest, testing::Values("A:*.*", "A:\\*.*"),
                         testkit::named_with<const char*>([](const char* source) {
                           return std::string(source).find('\\') == std::string::npos
                                      ? "drive_and_pattern"
                                      : "root_and_pattern";
                         }));

// The keys are what is typed at the question; the letter is the answer the job is expected to
// echo.
struct AnswerCase {
  const char* keys;
  const char* letter;
};

class AnotherFloppyAnswerTest : public FloppySourceTest,
                                public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnotherFloppyAnswerTest, NoOrEscapeEndsAfterTheFirstDisk) {
  // The second disk holds a directory of its own, so a job that wrongly went on would leave PICS
  // on D:.
  insert_series({{{"DOC/A.TXT", "first"}}, {{"PICS/P.TXT", "second"}}});
  harness_.console().type(GetParam().keys);
  const testkit::JobRun result = run("A:\\*.TXT D: /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("D:") +
                               copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) + totals(1, 1) +
                               "\r\n" + kQuestion + GetParam().letter + "\r\n");
  EXPECT_FALSE(fs::exists(d_ / "PICS"));
  // The beep before the question only: other keys are ignored without a sound.
  EXPECT_EQ(harness_.console().bells(), 1);
}

// Escape is echoed as N. In the last case q and the line feed are passed over, and the small n is
// accepted and echoed as a capital.
INSTANTIATE_TEST_SUITE_P(Answers, AnotherFloppyAnswerTest,
                         testing::Values(AnswerCase{"N", "N"}, AnswerCase{"\x1b", "N"},
                                         AnswerCase{"q\nn", "N"}),
                         testkit::numbered_by(&AnswerCase::keys));

// The second disk is walked afresh: its two directories get their own marks and directory lines,
// and its totals start from zero, giving (3, 3) and not (4, 4). DOC exists on D: by then, and
// A.TXT from the first disk must survive.
TEST_F(FloppySourceTest, YesCopiesTheNextDiskWithItsOwnDirectories) {
  insert_series({{{"DOC/A.TXT", "first"}},
                 {{"DOC/B.TXT", "second"}, {"PICS/P.TXT", "picture"}, {"PICS/Q.TXT", "q"}}});
  harness_.console().type("YN");
  const testkit::JobRun result = run("A:\\*.TXT D:\\BAK /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("D:") +
                               copying("A:\\DOC\\A.TXT", "D:\\BAK\\DOC\\A.TXT", 5) + totals(1, 1) +
                               "\r\n" + kQuestion + "Y\r\n" + "**" + dir_lines("D:") +
                               copying("A:\\DOC\\B.TXT", "D:\\BAK\\DOC\\B.TXT", 6) +
                               copying("A:\\PICS\\P.TXT", "D:\\BAK\\PICS\\P.TXT", 7) +
                               copying("A:\\PICS\\Q.TXT", "D:\\BAK\\PICS\\Q.TXT", 1) +
                               totals(3, 3) + "\r\n" + kQuestion + "N\r\n");
  EXPECT_EQ(testing_media::read_text(d_ / "BAK" / "DOC" / "A.TXT"), "first");
  EXPECT_EQ(testing_media::read_text(d_ / "BAK" / "PICS" / "P.TXT"), "picture");
  EXPECT_EQ(harness_.console().bells(), 2);
}

// After a floppy question this error does not end the job as it does for a first source: zero
// totals and the question follow, so another disk can still be tried.
TEST_F(FloppySourceTest, YesWithNoDiskLeftGivesTheSourcePathErrorAndAsksAgain) {
  insert_series({{{"DOC/A.TXT", "first"}}});
  harness_.console().type("Y");  // then the input ends: Escape, taken as N
  const testkit::JobRun result = run("A:\\*.TXT D: /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("D:") +
                               copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) + totals(1, 1) +
                               "\r\n" + kQuestion +
                               "Y\r\n\r\nError Finding Source Path \\\r\n\r\n" + totals(0, 0) +
                               "\r\n" + kQuestion + "N\r\n");
}

// The failed middle disk prints the error with zero totals, and the third disk is then copied as
// usual. Three questions mean three beeps, so the error itself adds none.
TEST_F(FloppySourceTest, ADiskWithoutTheSourcePathIsPassedOverAndTheNextOneCopied) {
  insert_series({{{"D1/A.TXT", "first"}}, {{"OTHER/B.TXT", "other"}}, {{"D1/C.TXT", "third"}}});
  harness_.console().type("YYN");
  const testkit::JobRun result = run("A:\\D1\\*.* D: /U");
  EXPECT_EQ(result.output, kBannerLines + "*" + dir_lines("D:") +
                               copying("A:\\D1\\A.TXT", "D:\\D1\\A.TXT", 5) + totals(1, 1) +
                               "\r\n" + kQuestion +
                               "Y\r\n\r\nError Finding Source Path \\D1\r\n\r\n" + totals(0, 0) +
                               "\r\n" + kQuestion + "Y\r\n" + "*" + dir_lines("D:") +
                               copying("A:\\D1\\C.TXT", "D:\\D1\\C.TXT", 5) + totals(1, 1) +
                               "\r\n" + kQuestion + "N\r\n");
  EXPECT_EQ(testing_media::read_text(d_ / "D1" / "A.TXT"), "first");
  EXPECT_EQ(testing_media::read_text(d_ / "D1" / "C.TXT"), "third");
  EXPECT_FALSE(fs::exists(d_ / "OTHER"));
  EXPECT_EQ(harness_.console().bells(), 3);
}

}  // namespace
}  // namespace trasko
