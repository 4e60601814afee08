/*
 * Runs parse_host_options on real files in a temporary directory and checks the refusals, the
 * mounts and the DOS command line it returns. Most tests are tables of argument lists walked by
 * one loop; a refusal is recognized by part of its message, since the exit status is 2 for each.
 * The parser looks at the file system, so whether a path exists decides many outcomes: the fixture
 * makes a directory and a formatted image and leaves a third path unmade. Relative names such as
 * a#.img are read against the working directory of the test run.
 */
#include "app/host_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/dos/temp_dir.h"
#include "testing/media/image_builder.h"
#include "testing/media/other_path.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so an image written by one test is not seen
// through the paths of another.
class HostOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = tmp_.subdir("dir").string();
    image_ = (tmp_.path() / "fixed.img").string();
    // A fixed drive needs a FAT volume on its image.
    ASSERT_TRUE(testing_media::write_floppy(image_, media::FloppyType::k1440K));
    // Nothing creates this path: a fixed drive must refuse it, while a floppy drive takes it as a
    // disk still to be made.
    missing_ = (tmp_.path() / "missing").string();
  }

  testkit::TempDir tmp_;
  std::string dir_, image_, missing_;
};

// The rows reach different stages of the parse. A bad --partition number is refused as soon as it
// is read, although its --drive comes later; "is not mounted" appears once all options are in. The
// image has no partition table, so E: and F: on it both start at sector 0 and count as the same
// volume. In the last row 64 + 1 + 63 makes 128 characters, one too many.
TEST_F(HostOptionsTest, RefusesUnusableOptionsWithExitStatus2) {
  struct Case {
    Args args;
    // A part long enough to tell this refusal from the others, without paths that change from run
    // to run where possible.
    std::string message_part;
  } cases[] = {
      {{"--drive", "C:" + dir_}, "L:=VALUE"},
      {{"--drive"}, "needs a value"},
      {{"--drive", "1:=" + dir_}, "no drive letter"},
      {{"--drive", "CD:=" + dir_}, "no drive letter"},
      {{"--drive", ":=" + dir_}, "no drive letter"},
      {{"--drive", "C:=" + dir_, "--drive", "c:=" + dir_}, "mounted twice"},
      {{"--drive", "D:=" + missing_}, "no such directory"},
      {{"--drive", "D:=" + image_ + "," + image_}, "floppy drives A: and B: only"},
      {{"--drive", "D:="}, "names no directory"},
      {{"--drive", "A:=" + dir_}, "not a directory"},
      {{"--drive", "B:=" + dir_}, "not a directory"},
      {{"--drive", "A:=" + image_, "--drive", "D:=" + image_}, "mounted on both A: and D:"},
      {{"--drive", "A:=" + image_, "--drive", "B:=x.img," + image_}, "mounted on both"},
      {{"--drive", "A:=a#.img", "--drive", "B:=a#.img"}, "mounted on both"},
      {{"--drive", "A:=a.img,,b.img"}, "empty image"},
      {{"--drive-type", "A:=2.88M"}, "unknown drive type"},
      {{"--drive-type", "C:=1.44M"}, "only the floppy drives"},
      {{"--drive-type", "A:1.44M"}, "L:=VALUE"},
      {{"--drive-type", "B:=720K", "--drive-type", "B:=360K"}, "given twice"},
      {{"--drive", "A:=" + image_, "--drive-type", "A:=none"}, "no such drive"},
      {{"--drive-type", "b:=none", "--drive", "B:=x#.img"}, "no such drive"},
      {{"--cd", "\\DATA"}, "give a drive"},
      {{"--cd", "C:\\A|B"}, "give a drive"},
      {{"--cd", "Q:\\"}, "no drive Q:"},
      {{"--cd", "B:\\"}, "no drive B:"},
      {{"--cd"}, "needs a value"},
      {{"--partition", "E:=0", "--drive", "E:=" + image_}, "give a partition number"},
      {{"--partition", "E:=x", "--drive", "E:=" + image_}, "give a partition number"},
      {{"--partition", "E:=1", "--partition", "e:=2"}, "given twice"},
      {{"--partition", "E:=1"}, "drive E: is not mounted"},
      {{"--partition", "A:=1", "--drive", "A:=" + image_}, "is for a fixed drive"},
      {{"--partition", "D:=1", "--drive", "D:=" + dir_}, "is for a fixed drive"},
      {{"--partition", "E:=1", "--drive", "E:=" + image_},
       "E: " + image_ + ": FAT12 volume without a partition table; there is no partition 1"},
      {{"--drive", "E:=" + missing_}, "no such directory"},
      {{"--drive", "E:=~/x.img"}, "the shell did not expand ~"},
      {{"--drive", "E:=" + image_, "--drive", "F:=" + image_}, "the same volume of"},
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--help=yes"}, "takes no value"},
      {{"--status=yes"}, "takes no value"},
      {{"--text=1"}, "takes no value"},
      {{"--progress=off"}, "takes no value"},
      {{std::string(128, 'x')}, "at most 127"},
      {{std::string(64, 'x'), std::string(63, 'y')}, "at most 127"},
  };
  for (const Case& c : cases) {
    const HostOptionsResult result = parse_host_options(c.args);
    // The expected part labels the failure, because the arguments themselves are not printed.
    EXPECT_FALSE(result.options.has_value()) << c.message_part;
    EXPECT_EQ(result.exit_status, 2) << c.message_part;
    EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
    // rfind with position 0 tests that the message starts with the prefix.
    EXPECT_EQ(result.message.rfind("trasko: ", 0), 0u) << result.message;
  }
}

// One disk is one disk by whatever path it is reached: never on two letters.
class OtherPathTest : public HostOptionsTest,
                      public ::testing::WithParamInterface<testing_media::PathKind> {};

// The two rows with a floppy letter are refused by the comparison that needs no look inside the
// image. The row with E: and F: gets the other wording, because two fixed letters are compared by
// volume after both have been opened.
TEST_P(OtherPathTest, OneDiskReachedByAnotherPathIsRefusedOnASecondLetter) {
  const testing_media::OtherPath other(image_, GetParam());
  // Bind mounts and loop devices usually need privileges, so a path that could not be made skips
  // the test instead of failing it.
  if (other.path().empty()) GTEST_SKIP() << other.why_not();
  const struct {
    Args args;
    std::string message_part;
  } cases[] = {
      {{"--drive", "A:=" + image_, "--drive", "B:=" + other.path().string()},
       "mounted on both A: and B:"},
      {{"--drive", "B:=" + other.path().string(), "--drive", "E:=" + image_},
       "mounted on both B: and E:"},
      {{"--drive", "E:=" + image_, "--drive", "F:=" + other.path().string()}, "the same volume of"},
  };
  for (const auto& c : cases) {
    const HostOptionsResult result = parse_host_options(c.args);
    EXPECT_EQ(result.exit_status, 2) << c.message_part;
    EXPECT_NE(result.message.find(c.message_part), std::string::npos) << result.message;
  }
  // A copy of the image is another disk.
  const std::string copy = (tmp_.path() / "copy.img").string();
  // The bytes are the same but the file is not, which shows that identity does not rest on
  // content.
  fs::copy_file(image_, copy);
  EXPECT_TRUE(parse_host_options({"--drive", "A:=" + image_, "--drive", "B:=" + copy}).options);
}

INSTANTIATE_TEST_SUITE_P(Paths, OtherPathTest,
                         ::testing::Values(testing_media::PathKind::kHardLink,
                                           testing_media::PathKind::kSymbolicLink,
                                           testing_media::PathKind::kBindMount,
                                           testing_media::PathKind::kLoopDevice),
                         [](const auto& param_info) {
                           std::string name = testing_media::path_kind_name(param_info.param);
                           // GoogleTest allows only letters, digits and underscores in the name of
                           // a parameter, so the blanks have to go.
                           std::erase(name, ' ');
                           return name;
                         });

TEST_F(HostOptionsTest, ClassifiesMounts) {
  // The letters come as D, E, a, B, C to show that the result is sorted and upper-cased. Both
  // forms of --drive are used, with the value in the next argument and after "=".
  const HostOptionsResult result = parse_host_options(
      {"--drive", "D:=" + dir_, "--drive=E:=" + image_, "--drive", "a:=" + missing_, "--drive",
       "B:=disk#.img", "--drive", "C:=" + dir_ + "/"});
  ASSERT_TRUE(result.options) << result.message;
  EXPECT_EQ(result.exit_status, 0);
  const std::vector<DriveMount>& drives = result.options->drives;
  // Stops the test on a wrong count, since the loop below indexes expected, which has five
  // entries, by the position in drives.
  ASSERT_EQ(drives.size(), 5u);
  struct Expected {
    char letter;
    MountKind kind;
  } expected[] = {
      {'A', MountKind::kImage},         {'B', MountKind::kSeries}, {'C', MountKind::kHostDirectory},
      {'D', MountKind::kHostDirectory}, {'E', MountKind::kImage},
  };
  for (std::size_t i = 0; i < drives.size(); ++i) {
    EXPECT_EQ(drives[i].letter, expected[i].letter);
    EXPECT_EQ(drives[i].kind, expected[i].kind) << drives[i].letter;
  }
  EXPECT_EQ(drives[0].text, missing_);  // a blank disk for a floppy drive
  EXPECT_EQ(drives[1].text, "disk#.img");
  EXPECT_EQ(result.options->drives[1].kind, MountKind::kSeries);
  // Neither file has to exist: the bare names have no parent directory to check, and a missing
  // text with a comma is read as a series.
  const HostOptionsResult list = parse_host_options({"--drive", "A:=one.img,two.img"});
  ASSERT_TRUE(list.options) << list.message;
  EXPECT_EQ(list.options->drives.front().kind, MountKind::kSeries);
}

TEST_F(HostOptionsTest, AnExistingImageWhoseNameHoldsHashOrCommaIsOneImage) {
  for (const char* name : {"Game #1.img", "Island, Disk 1.img"}) {
    const std::string path = (tmp_.path() / name).string();
    // The file must be there before the parse, as its existence is what turns ',' and '#' into
    // plain characters of a name.
    ASSERT_TRUE(testing_media::write_floppy(path, media::FloppyType::k720K));
    const HostOptionsResult result = parse_host_options({"--drive", "A:=" + path});
    ASSERT_TRUE(result.options) << result.message;
    EXPECT_EQ(result.options->drives.front().kind, MountKind::kImage) << name;
  }
  // Not existing, the same text is a series.
  const HostOptionsResult series =
      parse_host_options({"--drive", "A:=" + (tmp_.path() / "Game #9.img").string()});
  // The directory of the series exists, so the check of its first disk passes although no such
  // image has been made.
  ASSERT_TRUE(series.options) << series.message;
  EXPECT_EQ(series.options->drives.front().kind, MountKind::kSeries);
}

TEST_F(HostOptionsTest, DefaultsToTheWorkingDirectoryOnC) {
  const HostOptionsResult result = parse_host_options({});
  ASSERT_TRUE(result.options) << result.message;
  // A: is not in the list, yet has_drive('A') below is true: an empty floppy drive counts as a
  // drive without being a mount.
  ASSERT_EQ(result.options->drives.size(), 1u);
  EXPECT_EQ(result.options->drives[0].letter, 'C');
  EXPECT_EQ(result.options->drives[0].kind, MountKind::kHostDirectory);
  EXPECT_EQ(fs::path(result.options->drives[0].text), fs::current_path());
  EXPECT_EQ(result.options->start_directory, "C:\\");
  EXPECT_TRUE(result.options->has_drive('A'));
  // The lower-case letter shows that has_drive upper-cases what it is asked.
  EXPECT_TRUE(result.options->has_drive('c'));
  EXPECT_FALSE(result.options->has_drive('B'));
  EXPECT_FALSE(result.options->has_drive('D'));
  EXPECT_EQ(result.options->floppy_type('A'), media::FloppyType::k1440K);
  EXPECT_FALSE(result.options->help);
  EXPECT_FALSE(result.options->version);
  EXPECT_EQ(result.options->command_tail, "");
}

TEST_F(HostOptionsTest, ReadsDriveTypesCdHelpAndVersion) {
  // B: is not mounted here; --cd accepts it because --drive-type has named it, and the value none
  // is enough for that. "720k" and "b=none" also show that lower case and a letter without a colon
  // are read.
  const HostOptionsResult result =
      parse_host_options({"--drive-type", "A:=720k", "--drive-type=b=none", "--cd", "b:\\data",
                          "--help", "--version"});
  ASSERT_TRUE(result.options) << result.message;
  EXPECT_EQ(result.options->floppy_type('A'), media::FloppyType::k720K);
  EXPECT_EQ(result.options->floppy_type('B'), media::FloppyType::kNone);
  EXPECT_TRUE(result.options->has_drive('B'));
  EXPECT_EQ(result.options->start_directory, "B:\\DATA");
  EXPECT_TRUE(result.options->help);
  EXPECT_TRUE(result.options->version);
}

TEST_F(HostOptionsTest, ReadsTheReportingSwitches) {
  struct Case {
    Args args;
    bool status;
    bool text;
    // Three states: unset leaves the choice to the run, true and false come from the switches.
    std::optional<bool> progress;
  } cases[] = {
      {{}, false, false, std::nullopt},
      {{"--status", "--text"}, true, true, std::nullopt},
      {{"--progress"}, false, false, true},
      {{"--no-progress"}, false, false, false},
      {{"--progress", "--no-progress"}, false, false, false},  // the last one holds
      {{"--", "--status"}, false, false, std::nullopt},        // a DOS word after --
  };
  for (const Case& c : cases) {
    const HostOptionsResult result = parse_host_options(c.args);
    ASSERT_TRUE(result.options) << result.message;
    EXPECT_EQ(result.options->status, c.status);
    EXPECT_EQ(result.options->text, c.text);
    // Compares the optionals as a whole, so an unset value does not pass for false.
    EXPECT_EQ(result.options->progress, c.progress);
  }
}

// Covers both ways into the DOS command line. A single dash, as in "-x", is no host option and
// starts it, and "--help" after the first word is an ordinary word. The empty second argument
// leaves a blank at the end. The last two rows sit exactly on the limit: 127 characters, and 63 +
// 1 + 63.
TEST_F(HostOptionsTest, TheDosCommandLineStartsAtTheFirstWordOrAfterDashDash) {
  struct Case {
    Args args;
    std::string tail;
  } cases[] = {
      {{"C:\\DATA\\*.TXT", "D:\\BACKUP", "/S"}, "C:\\DATA\\*.TXT D:\\BACKUP /S"},
      {{"--cd", "C:\\", "A:*.*", "B:"}, "A:*.* B:"},
      {{"--", "--drive", "x"}, "--drive x"},
      {{"--", "--"}, "--"},
      {{"a", "--help"}, "a --help"},
      {{"-x", "y"}, "-x y"},
      {{"--"}, ""},
      {{"two  blanks", ""}, "two  blanks "},
      {{std::string(127, 'x')}, std::string(127, 'x')},
      {{std::string(63, 'x'), std::string(63, 'y')},
       std::string(63, 'x') + " " + std::string(63, 'y')},
  };
  for (const Case& c : cases) {
    const HostOptionsResult result = parse_host_options(c.args);
    ASSERT_TRUE(result.options) << result.message;
    EXPECT_EQ(result.options->command_tail, c.tail);
    // Guards the "a --help" row, where reading the word as an option would set help.
    EXPECT_FALSE(result.options->help);
  }
}

}  // namespace
}  // namespace app
