// Images that fill up in the middle of a file, write-protected images and an empty floppy drive:
// whole runs in-process over real image files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dos/host/host_drive.h"
#include "media/floppy_type.h"
#include "testing/dos/fault_drive.h"
#include "testing/dos/temp_dir.h"
#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "tests/faults/host_tree.h"
#include "tests/faults/image_check.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// The tests expect this same line for a write-protected image, for an empty drive and for a source
// that fails to read, although it speaks of the destination. The space before the line end is part
// of the text searched for.
constexpr char kNotReady[] = "Destination Drive is Not Ready or Disk is not Formatted. \r\n";

// Each test gets its own harness, image directory and record of expected contents, so nothing
// carries over from one test to the next.
class ImageFaultTest : public testing::Test {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without the tools
  // reports skipped tests rather than failed ones.
  void SetUp() override {
    const std::string missing = testing_media::missing_tools_message();
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // A source file in C:\DATA with content made from its seed.
  void source_file(const std::string& name, size_t size, int seed) {
    // The bytes are generated twice, here and for expected_, which relies on pattern() giving the
    // same content for the same size and seed.
    write_host_file(harness_.root() / "drive_C" / "DATA" / name, pattern(size, seed));
    expected_[name] = pattern(size, seed);
  }
  // Takes in the whole of drive_C, not just DATA, so a file that a job leaves anywhere on the
  // source drive shows up as well.
  HostTree sources() { return snapshot(harness_.root() / "drive_C"); }
  // The source files of these names, as a copy on an image should hold them.
  Files copies_of(const std::vector<std::string>& names) {
    Files files;
    // at() throws for a name that never went through source_file(), where operator[] would quietly
    // expect an empty file.
    for (const std::string& name : names) files[name] = expected_.at(name);
    return files;
  }
  fs::path image(const std::string& name) { return images_.path() / name; }
  // A blank 1.44M image mounted as the fixed disk D:; false when it cannot be made.
  bool fixed_disk_at_d(const std::string& name) {
    // Failure goes back as false because ASSERT_ macros work only in functions returning void; the
    // caller wraps the call in ASSERT_TRUE to stop its test.
    if (!testing_media::write_floppy(image(name), media::FloppyType::k1440K)) return false;
    harness_.mount_fixed_image('D', image(name));
    return true;
  }
  // Blank 720K disks d1.img and d2.img, one after the other in A:, and Enter typed for the prompt
  // for the second; false when they cannot be made.
  bool two_floppies_in_a() {
    for (const char* name : {"d1.img", "d2.img"}) {
      if (!testing_media::write_floppy(image(name), media::FloppyType::k720K)) return false;
    }
    harness_.mount_floppy('A', image("d1.img").string() + "," + image("d2.img").string(),
                          media::FloppyType::k720K);
    // The whole job runs inside one call of run(), so the answer to its prompt has to be waiting
    // before that call.
    harness_.console().type("\n");
    return true;
  }

  // The image files, apart from the harness's drives; the harness, which holds them open, goes
  // first.
  testkit::TempDir images_;
  testkit::JobHarness harness_;
  Files expected_;
};

TEST_F(ImageFaultTest, FixedImageThatFillsKeepsTheEarlierFilesAndNoPartialCopy) {
  // A blank 1.44M FAT12 disk has 2847 clusters of 512 bytes, 1,457,664 bytes in all. A.TXT takes
  // 10 clusters and B.BIN 2842, together 2852, so the disk fills when B.BIN is nearly complete.
  source_file("A.TXT", 5000, 1);
  // B.BIN fits a blank 1.44M disk, but not beside A.TXT.
  source_file("B.BIN", 1'455'000, 2);
  // Small enough for the space that B.BIN could not use; its absence from the image shows that the
  // job stops at the full disk instead of trying the later files.
  source_file("C.TXT", 10, 3);
  ASSERT_TRUE(fixed_disk_at_d("fixed.img"));
  const HostTree before = sources();

  const testkit::JobRun run = harness_.run("C:\\DATA\\*.* D:\\");
  // A full disk still ends with status 0, so only the message tells this run from a complete one.
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Disk Near full Unable to Continue\r\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(same_tree(before, sources()));
  // The maps are compared whole: a shortened B.BIN or a copied C.TXT fails the test just as a
  // damaged A.TXT does.
  EXPECT_EQ(image_files(image("fixed.img")), copies_of({"A.TXT"}));
  EXPECT_TRUE(fsck_clean(image("fixed.img")));
}

TEST_F(ImageFaultTest, FixedImageThatFillsInASubdirectoryOfATreeJob) {
  const fs::path c = harness_.root() / "drive_C";
  // The first three files need 1,200,020 bytes and fit; the last would bring the sum to 2,100,020,
  // beyond 1.44M. The expected result depends on ONE and its subdirectory being copied before
  // THREE.
  const Files files = {{"ROOT.TXT", pattern(20, 1)},
                       {"ONE/A.BIN", pattern(300'000, 2)},
                       {"ONE/TWO/B.BIN", pattern(900'000, 3)},
                       {"THREE/C.BIN", pattern(900'000, 4)}};
  for (const auto& [name, content] : files) write_host_file(c / name, content);
  ASSERT_TRUE(fixed_disk_at_d("fixed.img"));
  const HostTree before = sources();

  const testkit::JobRun run = harness_.run("C:\\*.* D:\\ /U /I");
  EXPECT_NE(run.output.find("Disk Near full Unable to Continue\r\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(same_tree(before, sources()));
  Files copied = files;
  // Only the file that met the full disk is missing; those copied earlier from other directories
  // must be complete.
  copied.erase("THREE/C.BIN");
  EXPECT_EQ(image_files(image("fixed.img")), copied);
  EXPECT_TRUE(fsck_clean(image("fixed.img")));
}

// A copy onto a series of two 720K floppies that fills the first.
struct SeriesCase {
  const char* name;
  struct Source {
    const char* name;
    size_t size;
  };
  std::vector<Source> sources;  // in C:\DATA, each with its position as its seed
  // Searched for as a part of the output, so a case may give just the beginning of a longer line.
  const char* line;             // what the run shows
  std::vector<std::string> first_disk;
  std::vector<std::string> second_disk;
};

// GoogleTest finds this by argument type and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const SeriesCase& c, std::ostream* os) { *os << c.name; }

const SeriesCase kSeriesCases[] = {
    {"FloppyThatFillsGoesOnWithTheSameFileOnTheNextDisk",
     {{"A.BIN", 500'000}, {"B.BIN", 500'000}, {"C.TXT", 100}},
     "Disk Near full please insert another and press return\r\n",
     {"A.BIN"},
     {"B.BIN", "C.TXT"}},
    {"FileLargerThanAnyFloppyStopsWithNoPartialCopyAnywhere",
     {{"A.TXT", 1000}, {"B.BIN", 900'000}},
     "File too large for destination disk C:\\DATA\\B.BIN",
     {"A.TXT"},
     {}},
};

// WithParamInterface adds just the parameter, because ImageFaultTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class FloppySeriesFaultTest : public ImageFaultTest,
                              public testing::WithParamInterface<SeriesCase> {};

TEST_P(FloppySeriesFaultTest, KeepsWholeFilesOnlyAndLeavesTheDisksSound) {
  const SeriesCase& c = GetParam();
  int seed = 0;
  // The seed is raised before use, so the first source has seed 1 and files of equal size, such as
  // A.BIN and B.BIN, still differ in content.
  for (const SeriesCase::Source& source : c.sources) source_file(source.name, source.size, ++seed);
  ASSERT_TRUE(two_floppies_in_a());
  const HostTree before = sources();

  const testkit::JobRun run = harness_.run("C:\\DATA\\*.* A:");
  EXPECT_NE(run.output.find(c.line), std::string::npos) << run.output;
  EXPECT_TRUE(same_tree(before, sources()));
  EXPECT_EQ(image_files(image("d1.img")), copies_of(c.first_disk));
  // An empty second_disk gives an empty map, which means that the second disk must hold no file at
  // all.
  EXPECT_EQ(image_files(image("d2.img")), copies_of(c.second_disk));
  EXPECT_TRUE(fsck_clean(image("d1.img")));
  EXPECT_TRUE(fsck_clean(image("d2.img")));
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Series, FloppySeriesFaultTest, testing::ValuesIn(kSeriesCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ImageFaultTest, WriteProtectedImageIsNotChangedByAnyByte) {
  // The floppy flag must agree with the drive letter in tail: true mounts the image at A:, false
  // at D:.
  struct Case {
    const char* what;
    bool floppy;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"fixed image", false, "C:\\DATA\\*.* D:\\"},
      {"floppy", true, "C:\\DATA\\*.* A:"},
      {"floppy to be labelled", true, "C:\\DATA\\*.* A: /VBACKUP"},
      {"floppy to be formatted", true, "C:\\DATA\\*.* A: /F720"},
      {"update with /B", true, "C:\\DATA\\*.* A: /B /O"},
  };
  // These calls serve to fill expected_; the runs below use a harness of their own and get the
  // same contents written to its drive_C.
  source_file("A.TXT", 3000, 1);
  source_file("OLD.TXT", 10, 2);
  const std::string protected_image = image("protected.img").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new harness for each case is destroyed at the end of the round, so no drive of the last
    // run still holds the image when the next round rebuilds it.
    testkit::JobHarness harness;
    write_host_file(harness.root() / "drive_C" / "DATA" / "A.TXT", expected_.at("A.TXT"));
    write_host_file(harness.root() / "drive_C" / "DATA" / "OLD.TXT", expected_.at("OLD.TXT"));
    std::error_code absent;
    // The previous round left the image read-only, which would stop write_floppy from rewriting
    // it. In the first round there is no file yet, and the error lands in absent instead of being
    // thrown.
    fs::permissions(image("protected.img"), fs::perms::owner_write, fs::perm_options::add, absent);
    ASSERT_TRUE(testing_media::write_floppy(image("protected.img"), media::FloppyType::k720K));
    // An older copy of OLD.TXT already there, so that every case has a file to write.
    const fs::path older = images_.path() / "OLD.TXT";
    write_host_file(older, "older", 700000000);
    // With -m mcopy keeps the host file's time; otherwise the copy would be dated now and would
    // not be older than the source.
    ASSERT_EQ(testing_media::run_tool("mcopy",
                                      {"-i", protected_image, "-m", older.string(), "::/OLD.TXT"})
                  .exit_code,
              0);
    // Protected only after mcopy has written to it, and before the drive is mounted.
    ASSERT_EQ(chmod(protected_image.c_str(), 0444), 0);
    // Read after all preparation, so any difference found later comes from the run.
    const std::vector<uint8_t> image_before = testing_media::read_file(protected_image);
    if (c.floppy) {
      harness.mount_floppy('A', protected_image, media::FloppyType::k720K);
    } else {
      harness.mount_fixed_image('D', protected_image);
    }
    const HostTree before = snapshot(harness.root() / "drive_C");

    const testkit::JobRun run = harness.run(c.tail);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_tree(before, snapshot(harness.root() / "drive_C")));
    // Compared inside EXPECT_TRUE so that a failure shows the run's output rather than the bytes
    // of two images.
    EXPECT_TRUE(testing_media::read_file(protected_image) == image_before)
        << "the write-protected image was written\n"
        << run.output;
    EXPECT_TRUE(fsck_clean(protected_image));
    // The bytes alone would not reveal a run that counts a file it could not write.
    EXPECT_EQ(run.output.find("Files Copied  1"), std::string::npos) << run.output;
  }
}

TEST_F(ImageFaultTest, WriteProtectedImageGivesTheNotReadyLine) {
  source_file("A.TXT", 3000, 1);
  ASSERT_TRUE(testing_media::write_floppy(image("protected.img"), media::FloppyType::k720K));
  ASSERT_EQ(chmod(image("protected.img").c_str(), 0444), 0);
  harness_.mount_floppy('A', image("protected.img").string(), media::FloppyType::k720K);
  const testkit::JobRun run = harness_.run("C:\\DATA\\*.* A:");
  EXPECT_NE(run.output.find(kNotReady), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Files Copied  0 "), std::string::npos) << run.output;
}

TEST_F(ImageFaultTest, SourceThatFailsToReadMidFileLeavesNoPartialCopyOnAnImage) {
  source_file("A.TXT", 3000, 1);
  source_file("B.BIN", 20000, 2);
  source_file("C.TXT", 10, 3);
  ASSERT_TRUE(fixed_disk_at_d("fixed.img"));
  // Wraps a drive over the same host directory, so sources() still sees the files that the job
  // reads.
  auto c = std::make_unique<testkit::FaultDrive>(dos::make_host_drive(harness_.root() / "drive_C"));
  // Reads are counted across the drive: the first is A.TXT, the second the start of B.BIN, the
  // third fails. The fault is set before the drive is moved into the harness.
  c->fail_call(testkit::DriveOp::kRead, 3);  // A.TXT takes one read; B.BIN fails at its second
  harness_.mount('C', std::move(c));
  const HostTree before = sources();

  const testkit::JobRun run = harness_.run("C:\\DATA\\*.* D:\\");
  EXPECT_NE(run.output.find(kNotReady), std::string::npos) << run.output;
  EXPECT_TRUE(same_tree(before, sources()));
  EXPECT_EQ(image_files(image("fixed.img")), copies_of({"A.TXT"}));
  EXPECT_TRUE(fsck_clean(image("fixed.img")));
}

TEST_F(ImageFaultTest, ImageShorterThanItsVolumeIsNeverGrown) {
  source_file("A.TXT", 1000, 1);
  source_file("B.BIN", 300'000, 2);
  ASSERT_TRUE(testing_media::write_floppy(image("short.img"), media::FloppyType::k1440K));
  // Cuts the file to 102,400 bytes. The boot sector, FATs and root directory lie in the first 33
  // sectors, 16,896 bytes, and survive, so the volume still describes 1.44M and seems to have room
  // for B.BIN.
  fs::resize_file(image("short.img"), 100 * 1024);
  harness_.mount_fixed_image('D', image("short.img"));
  const HostTree before = sources();

  const testkit::JobRun run = harness_.run("C:\\DATA\\*.* D:\\");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find("Disk Near full Unable to Continue\r\n"), std::string::npos)
      << run.output;
  EXPECT_TRUE(same_tree(before, sources()));
  EXPECT_EQ(fs::file_size(image("short.img")), 100u * 1024) << "only a format grows an image";
}

TEST_F(ImageFaultTest, EmptyFloppyDriveWritesNothing) {
  struct Case {
    const char* what;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {"plain copy", "C:\\DATA\\*.* A:"},
      {"copy with a label", "C:\\DATA\\*.* A: /VBACKUP"},
      {"copy onto a disk to be formatted", "C:\\DATA\\*.* A: /F1440"},
      {"archive method", "C:\\DATA\\*.* A: /B"},
  };
  source_file("A.TXT", 3000, 1);
  source_file("B.TXT", 30, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Covers the whole harness root, not just drive_C, so a file made for the missing disk
    // anywhere below it would be noticed.
    const HostTree before = snapshot(harness_.root());
    const testkit::JobRun run = harness_.run(c.tail);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(same_tree(before, snapshot(harness_.root())));
    EXPECT_EQ(run.output.find("Files Copied  1"), std::string::npos) << run.output;
  }
  // Only the plain copy is held to this message; the loop asks of each case just that it ends with
  // status 0, changes nothing and does not report one copied file.
  EXPECT_NE(harness_.run("C:\\DATA\\*.* A:").output.find(kNotReady), std::string::npos);
}

}  // namespace
}  // namespace faults
