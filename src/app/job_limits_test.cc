// Real runs over large and awkward jobs: the program's lists grow as the job needs (the old caps
// only with --strict-dos, each cut reported), files that can never fit are passed over, a rerun of
// a series copies nothing, and a job never walks into its own destination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/trasko_process.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using faults::ProcessSetup;

// The code stays -1 unless the process exited by itself, and no test expects -1, so a run that
// ended in another way fails its status check.
struct Ran {
  int code = -1;
  std::string out, err;
};

// Each caller passes a work directory of its own, apart from the source and destination, so
// nothing the process leaves there can be copied or counted.
Ran run_trasko(const fs::path& work_dir, const std::vector<std::string>& args,
               const std::string& input = "") {
  ProcessSetup setup;
  setup.work_dir = work_dir;
  setup.args = args;
  setup.input = input;
  const faults::FinishedRun run = faults::run_to_end(setup);
  return Ran{run.end.exited ? run.end.code : -1, run.out, run.err};
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after the start of the last match, so overlapping matches
  // count too: "aa" is found twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

size_t files_below(const fs::path& dir) {
  size_t n = 0;
  // The walk goes into subdirectories, but only regular files add 1, so directories made at the
  // destination do not change the count.
  for (const auto& entry : fs::recursive_directory_iterator(dir)) n += entry.is_regular_file();
  return n;
}

// A test name from a case's description.
template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case>& param) {
  std::string name;
  // GoogleTest takes only letters, digits and underscores in a parameter's name, so "2000 files"
  // becomes "2000_files". Names must also differ within a suite: two descriptions that differ only
  // in punctuation would clash.
  for (const char c : std::string(param.param.name)) name += std::isalnum(c) != 0 ? c : '_';
  return name;
}

// --- the caps

enum class Shape { kWideDirectory, kManyDirectories, kDeepTree };

// A non-empty err does more than name a text to find: it also makes the test demand exactly two
// lines on standard error.
struct CapsCase {
  const char* name;
  Shape shape;
  bool strict;
  size_t copied;    // files that reach the destination
  int status;       // the exit status
  std::string err;  // a part of standard error; empty: standard error is silent
  std::string out;  // a part of standard output, or empty
};

class CapsTest : public ::testing::TestWithParam<CapsCase> {};

// 2,000 files in one directory; 1,100 directories of one file each; a file at the bottom of
// twelve levels (a DOS path of 110 characters).
void make_source(const fs::path& source, Shape shape) {
  switch (shape) {
    case Shape::kWideDirectory:
      // The names run from p10000.jpg to p11999.jpg. All are distinct and fit 8.3 as they are.
      for (int i = 0; i < 2000; ++i) {
        std::ofstream(source / ("p" + std::to_string(10000 + i) + ".jpg")) << i;
      }
      break;
    case Shape::kManyDirectories:
      // Every directory holds the same file name, so the copied count is right only if the tree is
      // kept; a flattened copy would leave a single f.txt.
      for (int i = 0; i < 1100; ++i) {
        const fs::path dir = source / ("d" + std::to_string(i));
        fs::create_directory(dir);
        std::ofstream(dir / "f.txt") << i;
      }
      break;
    case Shape::kDeepTree: {
      fs::path dir = source;
      for (int level = 1; level <= 12; ++level)
        fs::create_directory(dir /= "level" + std::to_string(100 + level));
      std::ofstream(dir / "deep.txt") << "deep";
      // This file sits above the deep part, so it is the one still copied when the strict run
      // leaves the tree's bottom out.
      std::ofstream(source / "top.txt") << "top";
      break;
    }
  }
}

TEST_P(CapsTest, ListsGrowAsTheJobNeedsAndDosAsItWasReportsEachCut) {
  const CapsCase& c = GetParam();
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  const fs::path dest = scratch.subdir("dest");
  make_source(source, c.shape);
  std::vector<std::string> args = {"--drive", "C:=" + source.string(), "--drive",
                                   "D:=" + dest.string()};
  // The option has to come before the "--", since the words after it are the DOS command line.
  if (c.strict) args.emplace_back("--strict-dos");
  args.insert(args.end(), {"--", "C:\\*.*", "D:\\"});
  // The other two shapes keep files in subdirectories, which the job reaches only with /U.
  if (c.shape != Shape::kWideDirectory) args.emplace_back("/U");
  const Ran ran = run_trasko(scratch.subdir("run"), args);
  EXPECT_EQ(ran.code, c.status) << ran.err;
  EXPECT_EQ(files_below(dest), c.copied);
  if (c.err.empty()) {
    EXPECT_EQ(ran.err, "");
  } else {
    EXPECT_NE(ran.err.find(c.err), std::string::npos) << ran.err;
    // The cut once, then the summary line, the last.
    EXPECT_EQ(count_of(ran.err, "\n"), 2u) << ran.err;
    // Looking from the end for the summary and from the start for the first line end pins the
    // summary to the start of the second line. If it were missing, rfind would give npos and the
    // comparison would fail.
    EXPECT_EQ(ran.err.rfind("trasko: 1 failure; the first: "), ran.err.find('\n') + 1) << ran.err;
  }
  if (!c.out.empty()) {
    EXPECT_NE(ran.out.find(c.out), std::string::npos) << ran.out;
  }
}

// The strict rows follow from the caps: 1500 of 2000 files, and 1000 of 1100 directories with one
// file each, hence "100 left out". The blank after each count in the expected output makes the
// number match whole, so "Files Copied  2 " cannot match a count of 20.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CapsTest,
    ::testing::Values(
        CapsCase{"2000 files", Shape::kWideDirectory, false, 2000, 0, "", "Files Copied  2000 "},
        CapsCase{"2000 files for DOS as it was", Shape::kWideDirectory, true, 1500, 1,
                 "trasko: more than 1500 files in C:\\: the rest were not reviewed\n",
                 "Warning more than 1500 files in C:\\ the rest were not reviewed"},
        CapsCase{"1100 directories", Shape::kManyDirectories, false, 1100, 0, "",
                 "Files Copied  1100 "},
        CapsCase{"1100 directories for DOS as it was", Shape::kManyDirectories, true, 1000, 1,
                 "trasko: more than 1000 directories below C:\\: 100 left out\n",
                 "Warning more than 1000 SubDirectory(s), 100 left out"},
        CapsCase{"12 levels", Shape::kDeepTree, false, 2, 0, "", "Files Copied  2 "},
        CapsCase{"12 levels for DOS as it was", Shape::kDeepTree, true, 1, 1,
                 "left out because the DOS path would be longer than 78 characters", ""}),
    case_name<CapsCase>);

// --- files that can never fit

struct CannotFitCase {
  const char* name;
  uint64_t big;      // the size of BIG.BIN (sparse)
  std::string dest;  // "host", "fixed" (a 1.44M image on E:) or "series" (1.44M disks on A:)
};

class CannotFitTest : public ::testing::TestWithParam<CannotFitCase> {};

TEST_P(CannotFitTest, IsReportedOnItsOwnLineCountedAndTheJobGoesOn) {
  const CannotFitCase& c = GetParam();
  // Only the image cases need the checker, so the host directory case runs even where fsck.fat is
  // missing.
  if (c.dest != "host" && testing_media::find_tool("fsck.fat").empty()) {
    GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
  }
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  faults::write_host_file(source / "a.txt", faults::pattern(3000, 1));
  {
    // The temporary stream closes at the end of this statement, so the byte is in the file before
    // resize_file extends it.
    std::ofstream(source / "big.bin").put('x');
    fs::resize_file(source / "big.bin", c.big);  // sparse: no disk space taken
  }
  // In name order this file comes after big.bin, as a.txt comes before it, so a job that stopped
  // at the large file would miss one of the two.
  faults::write_host_file(source / "z.txt", faults::pattern(5000, 2));
  std::vector<std::string> args = {"--drive", "C:=" + source.string()};
  std::string dest_drive;
  fs::path image;
  if (c.dest == "host") {
    args.insert(args.end(), {"--drive", "D:=" + scratch.subdir("dest").string()});
    dest_drive = "D:\\";
  } else if (c.dest == "fixed") {
    image = scratch.path() / "fixed.img";
    ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
    args.insert(args.end(), {"--drive", "E:=" + image.string()});
    dest_drive = "E:\\";
  } else {
    // The series images are not made here. The # in the mount stands for the disk's number, so the
    // first disk is expected as ser1.img.
    image = scratch.path() / "ser1.img";
    args.insert(args.end(), {"--drive", "A:=" + (scratch.path() / "ser#.img").string()});
    dest_drive = "A:";
  }
  args.insert(args.end(), {"--", "C:\\*.*", dest_drive});
  if (c.dest == "series") args.emplace_back("/F");
  const Ran ran = run_trasko(scratch.subdir("run"), args);
  EXPECT_EQ(ran.code, 1) << ran.err << ran.out;
  EXPECT_NE(ran.out.find("File too large for destination disk C:\\BIG.BIN\r\n"), std::string::npos)
      << ran.out;
  EXPECT_EQ(ran.out.find("Disk Near full"), std::string::npos) << "an empty disk is never full";
  // The file passed over still counts as reviewed: three reviewed, two copied.
  EXPECT_NE(ran.out.find("Files Reviewed  3 \r\nFiles Copied  2 "), std::string::npos) << ran.out;
  // The whole of standard error is compared, so a second report of the same file would fail the
  // test.
  EXPECT_EQ(ran.err,
            "trasko: 1 failure; the first: the file is larger than a whole destination disk: "
            "C:\\BIG.BIN\n");
  if (!image.empty()) {
    EXPECT_TRUE(testing_media::fsck_clean(image));
    EXPECT_FALSE(fs::exists(scratch.path() / "ser2.img")) << "no other disk asked for";
  }
}

// 3,000,000 bytes exceed even an empty 1.44M disk of 1,474,560, so changing disks cannot help. 5
// << 30 is 5,368,709,120, past what 32 bits hold; cut to 32 bits it would look like 1 GiB, a size
// that could seem to fit.
INSTANTIATE_TEST_SUITE_P(
    Jobs, CannotFitTest,
    ::testing::Values(CannotFitCase{"a 3000000 byte file onto a 1.44M series", 3'000'000, "series"},
                      CannotFitCase{"a 3000000 byte file onto a fixed 1.44M image", 3'000'000,
                                    "fixed"},
                      CannotFitCase{"a file of 4 GiB and more onto a host directory",
                                    (uint64_t{5} << 30), "host"}),
    case_name<CannotFitCase>);

TEST(SeriesRerunTest, ARerunOfACompletedSeriesReviewsEveryFileAndCopiesNone) {
  if (testing_media::find_tool("fsck.fat").empty()) {
    GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
  }
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  // About 2.5 MB in ten files of 250,000 bytes and one of 600,000: two disks and a third.
  for (int i = 0; i < 10; ++i) {
    faults::write_host_file(source / ("s0" + std::to_string(i) + ".bin"),
                            faults::pattern(250'000, i));
  }
  // This brings the source to 3,100,000 bytes, more than the 2,949,120 of two whole 1.44M disks.
  // It also puts one file in a subdirectory, so the rerun has to find files there as well.
  faults::write_host_file(source / "sub" / "s10.bin", faults::pattern(600'000, 10));
  const std::vector<std::string> args = {"--drive", "C:=" + source.string(),
                                         "--drive", "A:=" + (scratch.path() / "ser#.img").string(),
                                         "--",      "C:\\*.*",
                                         "A:",      "/U",
                                         "/F"};
  // Standard input for both runs: line ends to answer the questions of a job that changes disks,
  // with more of them than the disks should need.
  const std::string enters(20, '\n');
  const Ran first = run_trasko(scratch.subdir("run1"), args, enters);
  // The rerun proves nothing unless the first run completed and filled more than one disk, so
  // these checks end the test at once.
  ASSERT_EQ(first.code, 0) << first.err << first.out;
  ASSERT_NE(first.out.find("Files Copied  11 "), std::string::npos) << first.out;
  ASSERT_TRUE(fs::exists(scratch.path() / "ser2.img"));

  const Ran again = run_trasko(scratch.subdir("run2"), args, enters);
  EXPECT_EQ(again.code, 0) << again.err << again.out;
  EXPECT_EQ(again.err, "");
  EXPECT_NE(again.out.find("Files Reviewed  11 \r\nFiles Copied  0 "), std::string::npos)
      << again.out;
  // The disks still hold the first run's files, so little room is free on them; that must not be
  // mistaken for a file larger than a whole disk.
  EXPECT_EQ(again.out.find("File too large"), std::string::npos) << again.out;
  // The number of disks is not fixed here: the loop checks ser1.img, ser2.img and so on until a
  // number has no image.
  for (int disk = 1; fs::exists(scratch.path() / ("ser" + std::to_string(disk) + ".img")); ++disk) {
    EXPECT_TRUE(
        testing_media::fsck_clean(scratch.path() / ("ser" + std::to_string(disk) + ".img")));
  }
}

TEST(OwnDestinationTest, ATreeJobNeverWalksIntoItsOwnDestination) {
  testkit::TempDir scratch;
  const fs::path home = scratch.subdir("home");
  faults::write_host_file(home / "A.TXT", "a");
  faults::write_host_file(home / "DOCS" / "B.TXT", "b");
  const std::vector<std::string> args = {"--drive", "C:=" + home.string(), "--",
                                         "C:\\*.*", "C:\\BACKUP",          "/U"};
  // All rounds share one home, so the second and third find the BACKUP that the first made.
  // Walking into it would create BACKUP\BACKUP.
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    const Ran ran = run_trasko(scratch.subdir("run" + std::to_string(round)), args);
    EXPECT_EQ(ran.code, 0) << ran.err;
    EXPECT_TRUE(fs::exists(home / "BACKUP" / "A.TXT"));
    EXPECT_TRUE(fs::exists(home / "BACKUP" / "DOCS" / "B.TXT"));
    EXPECT_FALSE(fs::exists(home / "BACKUP" / "BACKUP")) << "no nesting one level deeper";
    // The first run makes the destination after the walk; later runs leave it out, and say so.
    EXPECT_EQ(ran.err, round == 1 ? std::string()
                                  : "trasko: C:\\BACKUP is the job's own destination: left out "
                                    "of the walk\n");
  }
}

// The files hold one byte each and take one cluster apiece, so the root's 224 entries run out long
// before the disk's space does.
TEST(RootFullTest, AFullRootOfAFixedDiskEndsTheJobAsAFullDisk) {
  if (testing_media::find_tool("fsck.fat").empty()) {
    GTEST_SKIP() << "fsck.fat (dosfstools) is not installed";
  }
  testkit::TempDir scratch;
  const fs::path source = scratch.subdir("source");
  // A 1.44M root holds 224 entries.
  for (int i = 0; i < 230; ++i)
    faults::write_host_file(source / ("f" + std::to_string(100 + i) + ".txt"), "x");
  const fs::path image = scratch.path() / "fixed.img";
  ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
  const Ran ran =
      run_trasko(scratch.subdir("run"), {"--drive", "C:=" + source.string(), "--drive",
                                         "E:=" + image.string(), "--", "C:\\*.*", "E:\\"});
  // Status 3 is for a job that stopped early; a job that passes over a file and goes on ends with
  // 1.
  EXPECT_EQ(ran.code, 3) << ran.err;
  EXPECT_NE(ran.out.find("Disk Near full Unable to Continue"), std::string::npos) << ran.out;
  EXPECT_EQ(ran.out.find("error has Occurred"), std::string::npos) << ran.out;
  // The text stops after the F because the test does not fix which file meets the full root.
  EXPECT_NE(ran.err.find("trasko: root directory full: E:\\ (C:\\F"), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("the job stopped before its end; the first: the destination disk is full"),
            std::string::npos)
      << ran.err;
  const auto listing = testing_media::run_tool("mdir", {"-b", "-i", image.string(), "::"});
  // Without a working mdir only this count is skipped. The bound of 220 leaves four of the 224
  // entries for anything else in the root.
  if (listing.exit_code == 0) {
    // Each under the source's own lower-case name, which the copy keeps.
    EXPECT_GE(count_of(listing.output, ".txt\n"), 220u) << listing.output;
  }
  EXPECT_TRUE(testing_media::fsck_clean(image));
}

}  // namespace
}  // namespace app
