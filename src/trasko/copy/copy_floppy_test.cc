// Copies onto floppy disk series: a full disk replaced by the next one of the series.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "media/floppy_type.h"
#include "testing/media/fsck_check.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/trasko/copy_job_fixture.h"
#include "testing/trasko/job_text.h"

namespace trasko::copy_test {
namespace {

// The lines FORMAT prints for a blank 360K disk in A:.
const std::vector<std::string> kFormat360 = {"", "Formatting A: ... 360K 5\xAC -inch drive", "",
                                             "Format Complete..."};
// What disk_full prints for a floppy. The last, empty line is printed after the bell and before
// the wait for a key.
const std::vector<std::string> kFullPrompt = {
    "VANTO TRASKO VER 1.7a", "", "Disk Near full please insert another and press return", ""};

// Joins the parts in order into one list of lines. An empty string in a part stays and stands for
// an empty line of output.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& part : parts)
    lines.insert(lines.end(), part.begin(), part.end());
  return lines;
}

// The "Copying" line of a file of C:\DATA onto dest.
std::string announce(const std::string& name, int size, const std::string& dest) {
  // The name is appended to dest as it is, so dest must end in a backslash. The size must be the
  // length of the file put on C:, since it is part of the expected text.
  return job_text::copying_line("C:\\DATA\\" + name, dest + name, static_cast<size_t>(size));
}

// Runs jobs against floppy images in the harness directory and then examines the images with
// mtools and fsck.fat. The result is thus judged by tools that share no code with the drive that
// wrote it.
class FloppyCopyTest : public CopyJobTest {
 protected:
  // Only builds the path. A series mounted as "disk#.img" has the images disk1.img, disk2.img and
  // so on.
  std::filesystem::path image(const std::string& name) const { return harness_.root() / name; }

  // A file of the image, read with mtools; empty when it cannot be read.
  std::string image_file(const std::string& name, const std::string& path) {
    const std::filesystem::path out = harness_.root() / "extracted";
    // The same output name serves every call, so the file of an earlier call is removed first and
    // cannot be taken for this one.
    std::filesystem::remove(out);
    const testing_media::ToolRun copy = testing_media::run_tool(
        "mcopy", {"-n", "-i", image(name).string(), "::" + path, out.string()});
    // An empty file in the image gives the same answer as a missing one, so test files need some
    // content for the two to be told apart.
    if (copy.exit_code != 0) return "";
    const std::vector<uint8_t> bytes = testing_media::read_file(out);
    return std::string(bytes.begin(), bytes.end());
  }

  // fsck.fat -n finds nothing wrong but the remark about the label field at 2Bh.
  void expect_clean(const std::string& name) {
    EXPECT_TRUE(testing_media::fsck_clean(image(name)));
  }

  // A skip raised in SetUp keeps the test body from running, so a machine without the tools
  // reports skipped tests and not failed ones.
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_F(FloppyCopyTest, FullDiskGoesOnOnTheNextOfTheSeries) {
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    put_file(std::string("C:\\DATA\\") + name, pattern(150000, name[0]));
  }
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  // Queued before the run, and read when disk_full waits for Enter.
  harness_.console().type("\n");
  const std::vector<std::string> label = {"Label Disk A:BACKUP", ""};
  EXPECT_EQ(
      run("C:\\DATA\\*.DAT A: /F /VBACKUP").output,
      job_output(joined({kFormat360,
                         label,
                         {announce("A.DAT", 150000, "A:\\"), announce("B.DAT", 150000, "A:\\"),
                          announce("C.DAT", 150000, "A:\\")},
                         kFullPrompt,
                         kFormat360,
                         label,
                         {announce("C.DAT", 150000, "A:\\")}}),
                 3, 3));
  EXPECT_EQ(image_file("disk1.img", "A.DAT"), pattern(150000, 'A'));
  EXPECT_EQ(image_file("disk1.img", "B.DAT"), pattern(150000, 'B'));
  EXPECT_EQ(image_file("disk1.img", "C.DAT"), "") << "the partial copy is deleted";
  EXPECT_EQ(image_file("disk2.img", "C.DAT"), pattern(150000, 'C'));
  // An image comes into being when its disk is written, so a missing disk3.img shows that only one
  // exchange took place.
  EXPECT_FALSE(std::filesystem::exists(image("disk3.img")));
  // The first disk held a partial file that was deleted, so this also checks that its clusters
  // were given back.
  expect_clean("disk1.img");
  expect_clean("disk2.img");
}

// kSameFileAgain takes the same file through the whole pass again, the /P question included.
TEST_F(FloppyCopyTest, FileIsConfirmedAgainForTheNewDisk) {
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    put_file(std::string("C:\\DATA\\") + name, pattern(150000, name[0]));
  }
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  // In order: Y for A.DAT, B.DAT and C.DAT, Enter for the new disk, then Y for C.DAT once more.
  harness_.console().type("YYY\nY");
  const std::string ask = "Do you wish to Copy C:\\DATA\\C.DAT ? Y/N ";
  const std::vector<std::string> confirm_c = {"", ask, announce("C.DAT", 150000, "A:\\")};
  EXPECT_EQ(run("C:\\DATA\\*.DAT A: /F /P").output,
            job_output(joined({kFormat360,
                               {"", "Do you wish to Copy C:\\DATA\\A.DAT ? Y/N ",
                                announce("A.DAT", 150000, "A:\\"), "",
                                "Do you wish to Copy C:\\DATA\\B.DAT ? Y/N ",
                                announce("B.DAT", 150000, "A:\\")},
                               confirm_c,
                               kFullPrompt,
                               kFormat360,
                               confirm_c}),
                       3, 3));
  EXPECT_EQ(image_file("disk2.img", "C.DAT"), pattern(150000, 'C'));
}

TEST_F(FloppyCopyTest, FailedFormatOfTheNewDiskEndsTheProgram) {
  // A.DAT leaves too little room for BIG.DAT, which a blank disk would hold.
  put_file("C:\\DATA\\A.DAT", pattern(200000));
  put_file("C:\\DATA\\BIG.DAT", pattern(200000));
  // A list of one disk: after the change the drive is empty.
  harness_.mount_floppy('A', "only.img", media::FloppyType::k360K);
  // Enter accepts the exchange, and only then does change_disk find no further disk. The format
  // that follows fails.
  harness_.console().type("\n");
  // The program ends inside the format step, so no totals are printed and job_output cannot be
  // used.
  EXPECT_EQ(run("C:\\DATA\\*.DAT A: /F").output,
            std::string(kBanner) + "\r\n" +
                text_lines(joined(
                    {kFormat360,
                     {announce("A.DAT", 200000, "A:\\"), announce("BIG.DAT", 200000, "A:\\")},
                     kFullPrompt,
                     {"", "Formatting A: ... 360K 5\xAC -inch drive", "", "Drive not ready"}})));
  // The handler must be gone even though the program ended from deep inside the job and not by a
  // normal return.
  EXPECT_FALSE(harness_.dos().critical_error_handler_installed());
}

// Escape at the prompt leads to ask_stop, and N there sets stop_job. disk_full then returns before
// change_disk, so the series stays at its first disk. Two files were reached and one was copied.
TEST_F(FloppyCopyTest, EscapeThenNoAtThePromptStops) {
  put_file("C:\\DATA\\A.DAT", pattern(200000));
  put_file("C:\\DATA\\BIG.DAT", pattern(200000));
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  harness_.console().type("\x1bN");
  EXPECT_EQ(run("C:\\DATA\\*.DAT A: /F").output,
            std::string(kBanner) + "\r\n" +
                text_lines(joined(
                    {kFormat360,
                     {announce("A.DAT", 200000, "A:\\"), announce("BIG.DAT", 200000, "A:\\")},
                     kFullPrompt,
                     {""}})) +
                "Manual Interupted Do you wish to Continue Copying ? Y/N " + totals(2, 1));
  // The partial file is deleted by copy_file before the prompt appears, so the answer given there
  // makes no difference to it.
  EXPECT_EQ(image_file("disk1.img", "BIG.DAT"), "");
  EXPECT_FALSE(std::filesystem::exists(image("disk2.img"))) << "no disk change after N";
}

// 400000 bytes exceed the 368640 of a whole 360K disk, so an exchange could not help. The file is
// refused before any copy starts: it has no "Copying" line, counts as a failure and does not stop
// the job.
TEST_F(FloppyCopyTest, FileLargerThanABlankDiskIsReportedAndTheJobGoesOn) {
  // No disk of the series can hold BIG.DAT: no disk is asked for, the next file is copied.
  put_file("C:\\DATA\\BIG.DAT", pattern(400000));
  put_file("C:\\DATA\\SMALL.DAT", pattern(1000));
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  const int bells = harness_.console().bells();
  const testkit::JobRun ran = run("C:\\DATA\\*.DAT A: /F");
  EXPECT_EQ(ran.output, job_output(joined({kFormat360,
                                           {"File too large for destination disk C:\\DATA\\BIG.DAT",
                                            announce("SMALL.DAT", 1000, "A:\\")}}),
                                   2, 1));
  EXPECT_EQ(harness_.console().bells(), bells + 1);
  EXPECT_EQ(ran.outcome.failures, 1);
  EXPECT_FALSE(ran.outcome.stopped);
  EXPECT_FALSE(std::filesystem::exists(image("disk2.img")));
  EXPECT_EQ(image_file("disk1.img", "SMALL.DAT"), pattern(1000));
  expect_clean("disk1.img");
}

TEST_F(FloppyCopyTest, NewDiskGetsTheDestinationDirectory) {
  // The first disk is formatted and given its directory before the run, so /F reports it as
  // already formatted and leaves it alone. The second disk starts blank.
  ASSERT_TRUE(testing_media::write_floppy(image("disk1.img"), media::FloppyType::k360K));
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  ASSERT_TRUE(harness_.dos().make_directory("A:\\BACKUP"));
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    put_file(std::string("C:\\DATA\\") + name, pattern(150000, name[0]));
  }
  harness_.console().type("\n");
  // disk_full sets dirs_needed, so BACKUP is made on the new disk before C.DAT is copied again.
  // Without that the second attempt would have no directory to go to.
  EXPECT_EQ(run("C:\\DATA\\*.DAT A:\\BACKUP /F").output,
            job_output(joined({{"", "Drive A: Already Formatted..."},
                               {announce("A.DAT", 150000, "A:\\BACKUP\\"),
                                announce("B.DAT", 150000, "A:\\BACKUP\\"),
                                announce("C.DAT", 150000, "A:\\BACKUP\\")},
                               kFullPrompt,
                               kFormat360,
                               {announce("C.DAT", 150000, "A:\\BACKUP\\")}}),
                       3, 3));
  EXPECT_EQ(image_file("disk2.img", "BACKUP/C.DAT"), pattern(150000, 'C'));
  expect_clean("disk2.img");
}

// /E must also hold back the steps that prepare a disk: /F and /V are given, yet neither prints a
// line. The file counts as reached, not as copied.
TEST_F(FloppyCopyTest, TestModeLeavesABlankDiskBlank) {
  put_file("C:\\DATA\\A.DAT", "hello");
  harness_.mount_floppy('A', "disk#.img");
  EXPECT_EQ(run("C:\\DATA\\*.DAT A: /E /F /VDISK").output,
            job_output({announce("A.DAT", 5, "A:\\"), "Test Mode no copy "}, 1, 0));
  EXPECT_FALSE(std::filesystem::exists(image("disk1.img"))) << "no format, no label";
}

TEST_F(FloppyCopyTest, HostTreeFillsSeveralLabelledImages) {
  // About 4 MB in files of different sizes.
  std::map<std::string, std::string> files;
  // Sizes run from 60000 to 157500 bytes in steps of 2500, 4350000 in all, and each file has its
  // own seed, so swapped contents would be noticed.
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(i) + ".DAT";
    files[name] = pattern(60000 + static_cast<size_t>(i) * 2500, i);
    put_file("C:\\DATA\\" + name, files[name]);
  }
  harness_.mount_floppy('A', "disk#.img");
  // The number of exchanges is not fixed in advance, so Enter is typed whenever the program waits,
  // instead of a set number of keys before the run.
  harness_.console().on_idle([](testkit::ScriptedConsole& console) { console.type("\n"); });
  const testkit::JobRun result = run("C:\\DATA\\*.DAT A: /F /VBACKUP");
  EXPECT_NE(result.output.find(totals(40, 40)), std::string::npos) << result.output;

  // Counts on how many disks each file name turns up.
  std::map<std::string, int> found;
  int disks = 0;
  // Walks the series from disk1.img and ends at the first number that has no image.
  for (int n = 1; std::filesystem::exists(image("disk" + std::to_string(n) + ".img")); ++n) {
    const std::string name = "disk" + std::to_string(n) + ".img";
    ++disks;
    SCOPED_TRACE(name);
    expect_clean(name);
    // Each disk must carry the label, because disk_full asks for it anew at every exchange.
    const testing_media::ToolRun label =
        testing_media::run_tool("mlabel", {"-s", "-i", image(name).string(), "::"});
    EXPECT_NE(label.output.find("BACKUP"), std::string::npos) << label.output;
    const testing_media::ToolRun listing =
        testing_media::run_tool("mdir", {"-b", "-i", image(name).string(), "::"});
    size_t start = 0;
    while (start < listing.output.size()) {
      size_t end = listing.output.find('\n', start);
      // The last line may lack a line end. It then runs to the end of the text, and start moves
      // past the end, which ends the loop.
      if (end == std::string::npos) end = listing.output.size();
      std::string line = listing.output.substr(start, end - start);
      start = end + 1;
      const size_t slash = line.rfind('/');
      // Cuts the path down to the bare file name, which is the key used in files.
      if (slash != std::string::npos) line = line.substr(slash + 1);
      if (line.empty()) continue;
      ++found[line];
      EXPECT_EQ(image_file(name, line), files[line]) << line;
    }
  }
  EXPECT_GE(disks, 3);
  // Counts the prompts in the output. Each search starts one character past the last hit, so the
  // loop moves on.
  const size_t prompts = [&] {
    size_t count = 0;
    for (size_t at = result.output.find("Disk Near full please insert another");
         at != std::string::npos;
         at = result.output.find("Disk Near full please insert another", at + 1)) {
      ++count;
    }
    return count;
  }();
  // The first disk is there from the start, so n disks need n - 1 exchanges.
  EXPECT_EQ(prompts, static_cast<size_t>(disks - 1));
  ASSERT_EQ(found.size(), files.size());
  // A partial copy left behind on a full disk would show here as a count of 2.
  for (const auto& [name, count] : found) EXPECT_EQ(count, 1) << name << " on more than one disk";
}

// A.DAT and X\B.DAT fill the first disk and X\C.DAT overflows it. The new disk has no directories,
// so the tree must be created again before C.DAT is repeated, and Y must be there too for D.DAT.
TEST_F(FloppyCopyTest, ReplacedDiskGetsTheTreeAgain) {
  std::filesystem::create_directories(drive_c_ / "SRC" / "X");
  std::filesystem::create_directories(drive_c_ / "SRC" / "Y");
  const std::vector<std::string> paths = {"SRC\\A.DAT", "SRC\\X\\B.DAT", "SRC\\X\\C.DAT",
                                          "SRC\\Y\\D.DAT"};
  for (size_t i = 0; i < paths.size(); ++i) {
    // The index is the seed, so the checks below use 2 for C.DAT and 3 for D.DAT.
    put_file("C:\\" + paths[i], pattern(150000, static_cast<int>(i)));
  }
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  harness_.console().type("\n");
  const std::string output = run("C:\\SRC\\*.DAT A: /U /F").output;
  const std::string copy_c = "Copying C:\\SRC\\X\\C.DAT  150000  to A:\\SRC\\X\\C.DAT  150000 ";
  // Only the end of the output is compared, from the first, failed attempt at C.DAT to the totals.
  // The lines before it are not checked here.
  const std::string tail =
      text_lines(joined({{copy_c},
                         kFullPrompt,
                         kFormat360,
                         {"Creating Directory(s) on Target Drive A:", copy_c,
                          "Copying C:\\SRC\\Y\\D.DAT  150000  to A:\\SRC\\Y\\D.DAT  150000 "}})) +
      totals(4, 4);
  // Stops the test if the output is shorter than the tail. Otherwise the unsigned subtraction
  // below would wrap round and substr would throw.
  ASSERT_GE(output.size(), tail.size());
  EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
  EXPECT_EQ(image_file("disk2.img", "SRC/X/C.DAT"), pattern(150000, 2));
  EXPECT_EQ(image_file("disk2.img", "SRC/Y/D.DAT"), pattern(150000, 3));
  EXPECT_EQ(image_file("disk1.img", "SRC/X/C.DAT"), "");
  expect_clean("disk1.img");
  expect_clean("disk2.img");
}

}  // namespace
}  // namespace trasko::copy_test
