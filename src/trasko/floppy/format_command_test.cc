/*
 * Runs FORMAT against floppy drives backed by image files and checks the bytes it prints, the
 * result it leaves and the state of the image afterwards. The fixture puts the DOS front end and a
 * fault-injecting BIOS over the same image, so what the BIOS formats is what DOS reads later.
 * Tests that need a fresh machine for each case make their own harness instead. The last tests run
 * a whole job, from the switch on the command line down to the formatted disk.
 */
#include "trasko/floppy/format_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/image/image_drive.h"
#include "testing/bios/fault_injecting_bios.h"
#include "testing/dos/fault_drive.h"
#include "testing/job/job_harness.h"
#include "testing/media/image_builder.h"
#include "testing/test_names.h"
#include "trasko/program.h"

namespace trasko {
namespace {

using media::FloppyType;
using testkit::FaultInjectingBios;

// The lines FORMAT prints, CR LF after each.
std::string lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) out += text + "\r\n";
  return out;
}

// In code page 437 byte ACh is the one-quarter sign and ABh the one-half sign. The 5-inch names
// have a blank after the sign and the 3-inch names have none; the output is compared byte for
// byte, so the difference matters.
const std::string k360Name = "360K 5\xAC -inch drive";
const std::string k1200Name = "1.2M 5\xAC -inch drive";
const std::string k720Name = "720K 3\xAB-inch drive";
const std::string k1440Name = "1.44M 3\xAB-inch drive";

// What is in the drive before FORMAT runs.
enum class Disk { kBlank, kUnformatted, kFormatted1440, kFormatted360, kEmptyDrive };

// FORMAT called as the job driver calls it, on the platform the program runs on: the floppy
// drives over image files, the DOS front end with the critical-error handler installed, and the
// diskette BIOS over the same images (behind a fault-injecting BIOS).
class FormatCommandTest : public ::testing::Test {
 protected:
  // Writes the wanted image first and mounts drive A: over it afterwards. kBlank writes no file,
  // so an image the test has made itself stays in place. The function returns void because the
  // ASSERT macros need that.
  void set_up(FloppyType type, Disk disk) {
    if (disk != Disk::kEmptyDrive) {
      if (disk == Disk::kFormatted1440) {
        ASSERT_TRUE(testing_media::write_floppy(image(), FloppyType::k1440K));
      } else if (disk == Disk::kFormatted360) {
        ASSERT_TRUE(testing_media::write_floppy(image(), FloppyType::k360K));
      } else if (disk == Disk::kUnformatted) {
        // 1474560 bytes are 2880 sectors of 512, the full size of a 1.44M disk, but all zeros hold
        // no file system that DOS could read.
        ASSERT_TRUE(testing_media::write_file(image(), std::vector<uint8_t>(1474560, 0)));
      }
      harness_.mount_floppy('A', "a.img", type);
    } else {
      EXPECT_EQ(type, FloppyType::k1440K);  // A: is there and empty when nothing is mounted
    }
    faults_ = std::make_unique<FaultInjectingBios>(harness_.image_bios());
    harness_.dos().install_critical_error_handler();
  }
  // Runs FORMAT on drive_text with this size; the bytes it printed.
  std::string format(float size, std::string_view drive_text = "A:") {
    // Each call gets a new Program, while the DOS, the BIOS and result_ live on in the fixture.
    // FORMAT leaves result_ alone unless the status is above 0, so a test that calls this more
    // than once must set it back to 0 itself.
    Program program(Platform{harness_.dos(), *faults_, harness_.console()});
    harness_.console().clear_output();
    format_command(program, size, result_, drive_text);
    // The probe's open fails on a blank disk, and FORMAT must clear that error before it returns.
    EXPECT_EQ(harness_.dos().error_number(), 0);
    return harness_.console().output();
  }
  std::filesystem::path image() const { return harness_.root() / "a.img"; }
  // A missing file counts as 0 bytes, which is how the tables of cases write "no image".
  uint64_t image_size() const {
    std::error_code error;
    const auto size = std::filesystem::file_size(image(), error);
    return error ? 0 : size;
  }

  testkit::JobHarness harness_;
  std::unique_ptr<FaultInjectingBios> faults_;
  int16_t result_ = 0;
};

// One call of FORMAT on drive A:. The sign of size carries the switch: above 0 is /F, which leaves
// a readable disk alone, below 0 is /FF, which formats it anyway, and 0 asks for nothing. A
// magnitude of 1 means the size detected for the drive.
struct RequestCase {
  const char* name;
  FloppyType drive;
  Disk disk;
  float size;
  std::string output;
  int16_t result;
  uint64_t image_bytes;  // 0: no image file
};

// GoogleTest finds this overload by its name and prints the row's name instead of its raw bytes
// when a case fails.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const std::string kComplete = "Format Complete...";

// The order of FORMAT's checks shows in these rows. 500 matches no size, so a blank disk gets no
// output at all, yet with /F on a readable disk the "Already Formatted" test comes first and
// prints. A size that exists but does not suit the drive passes the table, so the "Formatting"
// line appears before the engine refuses it with status 7, and the result is -7. 1.44 selects the
// 360K medium, which a 1.44M drive refuses; 1.4 selects 1.44M.
const RequestCase kRequests[] = {
    {"/F on a blank disk detects the drive", FloppyType::k1440K, Disk::kBlank, 1.0F,
     lines({"", "Formatting A: ... " + k1440Name, "", kComplete}), 0, 1474560},
    {"/F on an unformatted disk", FloppyType::k1440K, Disk::kUnformatted, 1.0F,
     lines({"", "Formatting A: ... " + k1440Name, "", kComplete}), 0, 1474560},
    {"/F on a readable disk", FloppyType::k1440K, Disk::kFormatted360, 1.0F,
     lines({"", "Drive A: Already Formatted..."}), 0, 368640},
    {"/FF on a readable disk", FloppyType::k1440K, Disk::kFormatted1440, -1.0F,
     lines({"", "Formatting A: ... " + k1440Name, "", kComplete}), 0, 1474560},
    {"/F500K on a readable disk", FloppyType::k1440K, Disk::kFormatted1440, 500.0F,
     lines({"", "Drive A: Already Formatted..."}), 0, 1474560},
    {"/F500K on a blank disk", FloppyType::k1440K, Disk::kBlank, 500.0F, "", 0, 0},
    {"/FF500K", FloppyType::k1440K, Disk::kFormatted1440, -500.0F, "", 0, 1474560},
    {"no format asked", FloppyType::k1440K, Disk::kBlank, 0.0F, "", 0, 0},
    {"/FF720K in a 1.44M drive", FloppyType::k1440K, Disk::kFormatted1440, -720.0F,
     lines({"", "Formatting A: ... " + k720Name, "", kComplete}), 0, 737280},
    {"/FF720K in a 1.2M drive", FloppyType::k1200K, Disk::kBlank, -720.0F,
     lines({"", "Formatting A: ... " + k720Name, "", "Invalid Drive Size specified"}), -7, 0},
    {"/FF1200K", FloppyType::k1200K, Disk::kBlank, -1200.0F,
     lines({"", "Formatting A: ... " + k1200Name, "", kComplete}), 0, 1228800},
    {"/FF1.2M", FloppyType::k1200K, Disk::kBlank, -1.2F,
     lines({"", "Formatting A: ... " + k1200Name, "", kComplete}), 0, 1228800},
    {"/FF2", FloppyType::k1200K, Disk::kBlank, -2.0F,
     lines({"", "Formatting A: ... " + k1200Name, "", kComplete}), 0, 1228800},
    {"/FF360K in a 1.2M drive", FloppyType::k1200K, Disk::kBlank, -360.0F,
     lines({"", "Formatting A: ... " + k360Name, "", kComplete}), 0, 368640},
    {"/FF1.44M selects 360", FloppyType::k1440K, Disk::kBlank, -1.44F,
     lines({"", "Formatting A: ... " + k360Name, "", "Invalid Drive Size specified"}), -7, 0},
    {"/FF1.4M", FloppyType::k1440K, Disk::kBlank, -1.4F,
     lines({"", "Formatting A: ... " + k1440Name, "", kComplete}), 0, 1474560},
    {"/FF in a 720K drive", FloppyType::k720K, Disk::kBlank, -1.0F,
     lines({"", "Formatting A: ... " + k720Name, "", kComplete}), 0, 737280},
    {"/FF in a 360K drive", FloppyType::k360K, Disk::kBlank, -1.0F,
     lines({"", "Formatting A: ... " + k360Name, "", kComplete}), 0, 368640},
    {"an empty drive", FloppyType::k1440K, Disk::kEmptyDrive, 1.0F,
     lines({"", "Formatting A: ... " + k1440Name, "", "Drive not ready"}), -128, 0},
};

// The fixture already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class FormatRequestTest : public FormatCommandTest,
                          public ::testing::WithParamInterface<RequestCase> {};

TEST_P(FormatRequestTest, PrintsAndFormatsAsAsked) {
  const RequestCase& c = GetParam();
  set_up(c.drive, c.disk);
  EXPECT_EQ(format(c.size), c.output);
  EXPECT_EQ(result_, c.result);
  harness_.dos().prepare_exit();
  // The size tells which medium was laid down: /FF720K turns an image of 1474560 bytes into one of
  // 737280, and a refused format on a blank disk leaves no file.
  EXPECT_EQ(image_size(), c.image_bytes);
}

INSTANTIATE_TEST_SUITE_P(Requests, FormatRequestTest, ::testing::ValuesIn(kRequests),
                         testkit::named_by(&RequestCase::name));

TEST_F(FormatCommandTest, BadTracksReportTheUnusableBytes) {
  struct Case {
    FloppyType drive;
    float size;
    std::vector<std::pair<uint8_t, uint8_t>> tracks;
    std::string name;
    std::string count;
  };
  // The number is the count of clusters that are not free times the cluster size: 5 * 1024 = 5120,
  // 19 * 512 = 9728, 15 * 512 = 7680, and two tracks of 5 clusters each, 10 * 1024 = 10240. Its
  // blanks come from str, and the message follows on the same line.
  const Case cases[] = {
      {FloppyType::k360K, -360.0F, {{1, 0}}, k360Name, " 5120 "},      // clusters 5 to 9
      {FloppyType::k1440K, -1440.0F, {{40, 1}}, k1440Name, " 9728 "},  // 19 clusters
      {FloppyType::k1200K, -1200.0F, {{79, 1}}, k1200Name, " 7680 "},  // 2358 to 2372 on disk
      {FloppyType::k720K, -720.0F, {{1, 0}, {2, 1}}, k720Name, " 10240 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps the bad tracks and the image of one case out of the next.
    testkit::JobHarness harness;
    harness.mount_floppy('A', "a.img", c.drive);
    FaultInjectingBios faults(harness.image_bios());
    for (const auto& [cylinder, head] : c.tracks) {
      faults.add_bad_track({.cylinder = cylinder, .head = head});
    }
    harness.dos().install_critical_error_handler();
    Program program(Platform{harness.dos(), faults, harness.console()});
    int16_t result = 0;
    format_command(program, c.size, result, "A:");
    EXPECT_EQ(harness.console().output(), lines({"", "Formatting A: ... " + c.name, "",
                                                 c.count + "bytes were marked as being unusable"}));
    // Status 11 is negated like any other status above 0, although the disk has been formatted and
    // DOS can read its free space.
    EXPECT_EQ(result, -11);
  }
}

TEST_F(FormatCommandTest, WriteProtectedUnformattedDisk) {
  ASSERT_TRUE(testing_media::write_file(image(), std::vector<uint8_t>(1474560, 0)));
  // The host file loses its write permission before set_up mounts it, so the drive behaves like
  // one with a protected disk. The zeros make the probe fail, which lets /F get as far as the
  // engine.
  std::filesystem::permissions(image(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  set_up(FloppyType::k1440K, Disk::kBlank);  // the file made above stays
  EXPECT_EQ(format(1.0F), lines({"", "Formatting A: ... " + k1440Name, "", "Write protect error"}));
  EXPECT_EQ(result_, -3);
  // A refused format must not have changed a single byte.
  EXPECT_EQ(testing_media::read_file(image()), std::vector<uint8_t>(1474560, 0));
}

TEST_F(FormatCommandTest, AStatusWithoutAMessageStillEndsTheJob) {
  // A BIOS that cannot be told the medium, with a status FORMAT has no words for.
  class OddMedia final : public bios::DisketteBiosWrapper {
   public:
    using DisketteBiosWrapper::DisketteBiosWrapper;
    // 0Dh is 13, which gives the result -13. FORMAT has no message for it and returns right after
    // the blank line.
    uint8_t set_media_type(uint8_t, uint8_t, uint8_t) override { return 0x0D; }
  };
  set_up(FloppyType::k1440K, Disk::kBlank);
  // This BIOS wraps the image BIOS directly and takes the place of faults_, so FORMAT is called
  // here with its own Program and not through format().
  OddMedia odd(harness_.image_bios());
  Program program(Platform{harness_.dos(), odd, harness_.console()});
  format_command(program, -1440.0F, result_, "A:");
  EXPECT_EQ(harness_.console().output(), lines({"", "Formatting A: ... " + k1440Name, ""}));
  EXPECT_EQ(result_, -13);
}

TEST_F(FormatCommandTest, DrivesWithoutABiosFloppyAreNeverFormatted) {
  struct Case {
    const char* drive_text;
    float size;
    std::string output;
    int16_t result;
  };
  // With a magnitude of 1 the drive type is detected; B: and C: yield none, the size is 0 and
  // FORMAT returns without a word. An explicit size skips detection, so the "Formatting" line is
  // printed and the engine then answers status 5 for BIOS drive 1, 2 or 25. The plain /F on C:
  // stops at the probe, since a host directory can be read.
  const Case cases[] = {
      {"B:", -1.0F, "", 0},  // no drive B: at all: no size can be detected
      {"B:", -1440.0F, lines({"", "Formatting B: ... " + k1440Name, "", "Can't locate drive"}), -5},
      {"C:", -1.0F, "", 0},  // a host directory
      {"C:", -1440.0F, lines({"", "Formatting C: ... " + k1440Name, "", "Can't locate drive"}), -5},
      {"C:", 1.0F, lines({"", "Drive C: Already Formatted..."}), 0},
      {"Z:", -360.0F, lines({"", "Formatting Z: ... " + k360Name, "", "Can't locate drive"}), -5},
  };
  set_up(FloppyType::k1440K, Disk::kBlank);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.drive_text) + " " + std::to_string(c.size));
    // Rows that expect 0 would otherwise see the -5 of the row before.
    result_ = 0;
    EXPECT_EQ(format(c.size, c.drive_text), c.output);
    EXPECT_EQ(result_, c.result);
  }
  // BIOS function 05h formats a track and 03h writes sectors; neither may have been called for any
  // of these drives.
  EXPECT_EQ(faults_->count(0x05), 0);
  EXPECT_EQ(faults_->count(0x03), 0);
  EXPECT_TRUE(std::filesystem::is_empty(harness_.root() / "drive_C"));
}

// The disk is properly formatted in each case, so only the error given to the probe's open can
// make it look unreadable. Access denied, path not found and too many open files are answers about
// a file or a handle and must not lead to a format, which would destroy the data on the disk.
TEST_F(FormatCommandTest, OnlyACriticalErrorMakesTheDiskUnreadable) {
  struct Case {
    dos::DosError probe_error;
    bool formats;
  };
  const Case cases[] = {
      {dos::DosError::kCriticalError, true},
      {dos::DosError::kAccessDenied, false},
      {dos::DosError::kPathNotFound, false},
      {dos::DosError::kTooManyOpenFiles, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.probe_error));
    testkit::JobHarness harness;
    ASSERT_TRUE(testing_media::write_floppy(harness.root() / "a.img", FloppyType::k1440K));
    harness.mount_floppy('A', "a.img");
    // The fault drive replaces only what DOS sees as A:. It works on the same floppy that the BIOS
    // formats, so the format itself can still succeed.
    auto drive =
        std::make_unique<testkit::FaultDrive>(dos::make_floppy_drive(*harness.floppy('A')));
    drive->fail_call(testkit::DriveOp::kOpen, 1, c.probe_error);
    harness.mount('A', std::move(drive));
    harness.dos().install_critical_error_handler();
    Program program(Platform{harness.dos(), harness.image_bios(), harness.console()});
    int16_t result = 0;
    format_command(program, 1.0F, result, "A:");
    EXPECT_EQ(harness.console().output(),
              c.formats ? lines({"", "Formatting A: ... " + k1440Name, "", "Format Complete..."})
                        : lines({"", "Drive A: Already Formatted..."}));
    EXPECT_EQ(harness.dos().error_number(), 0);  // the probe leaves no error behind
  }
}

// Fills part of a disk through DOS, formats it through the BIOS and asks DOS again. Free space or
// directory entries remembered from the old disk would show up here.
TEST_F(FormatCommandTest, DosSeesTheFreshDisk) {
  set_up(FloppyType::k1440K, Disk::kFormatted1440);
  dos::DosServices& dos = harness_.dos();
  const dos::FileHandle handle = dos.create("A:\\OLD.TXT", 0x20);
  ASSERT_NE(handle, dos::kNoHandle);
  const std::vector<uint8_t> data(5000, 'x');
  EXPECT_EQ(dos.write(handle, data), data.size());
  ASSERT_TRUE(dos.close(handle));
  const dos::DiskFree before = dos.free_space(1);

  EXPECT_EQ(format(-1440.0F), lines({"", "Formatting A: ... " + k1440Name, "", kComplete}));
  dos::FindData area;
  // 27h takes in read-only, hidden, system and archive files, so a leftover file of any of these
  // kinds would be found.
  EXPECT_FALSE(dos.find_first("A:\\*.*", 0x27, area));
  const dos::DiskFree after = dos.free_space(1);
  // 2880 sectors less 1 boot, 18 FAT and 14 root directory sectors leave 2847 clusters of one
  // sector each.
  EXPECT_EQ(after.total_clusters, 2847);
  EXPECT_EQ(after.free_clusters, after.total_clusters);
  // The 5000 bytes of OLD.TXT took 10 clusters of 512, since 9 hold only 4608.
  EXPECT_EQ(before.free_clusters + 10, after.free_clusters);
}

TEST_F(FormatCommandTest, AnEmptyDriveTextMeansTheCurrentDrive) {
  set_up(FloppyType::k720K, Disk::kBlank);
  // With no drive text FORMAT asks DOS for the current drive, so A: has to be selected first.
  harness_.dos().select_drive('A');
  EXPECT_EQ(format(-1.0F, ""), lines({"", "Formatting A: ... " + k720Name, "", kComplete}));
  harness_.dos().prepare_exit();
  EXPECT_EQ(image_size(), 737280U);
}

// Runs the whole job on a blank disk. Finding ONE.TXT on A: afterwards shows that the format came
// before the copy, as the file would not have outlived it.
TEST(FormatJobTest, SwitchOnTheCommandLineFormatsTheDestination) {
  testkit::JobHarness harness;
  harness.mount_floppy('A', "a.img");
  const std::filesystem::path source = harness.root() / "drive_C";
  ASSERT_TRUE(testing_media::write_file(source / "ONE.TXT", std::vector<uint8_t>(100, 'a')));
  const testkit::JobRun run = harness.run("C:\\*.* A:\\ /F");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.output.find(lines({"", "Formatting A: ... " + k1440Name, "", kComplete})),
            std::string::npos)
      << run.output;
  dos::FindData area;
  EXPECT_TRUE(harness.dos().find_first("A:\\ONE.TXT", 0x27, area));
}

// One run of the whole job with a format switch. Here the size is text on the command line,
// whereas RequestCase hands FORMAT the number directly.
struct SwitchCase {
  const char* switches;
  FloppyType drive;
  std::string lines;  // what FORMAT prints
  uint64_t image_bytes;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.switches; }

// The /FF1.44M row ends with the 360K medium refused, just as -1.44 does in kRequests, so the
// parser must pass the number on unrounded: 1.4 would format the disk.
const SwitchCase kSwitches[] = {
    {"/FF1200K", FloppyType::k1200K, lines({"", "Formatting A: ... " + k1200Name, "", kComplete}),
     1228800},
    {"/FF1.2M", FloppyType::k1200K, lines({"", "Formatting A: ... " + k1200Name, "", kComplete}),
     1228800},
    {"/FF2", FloppyType::k1200K, lines({"", "Formatting A: ... " + k1200Name, "", kComplete}),
     1228800},
    {"/FF720K", FloppyType::k1440K, lines({"", "Formatting A: ... " + k720Name, "", kComplete}),
     737280},
    {"/FF1.44M", FloppyType::k1440K,
     lines({"", "Formatting A: ... " + k360Name, "", "Invalid Drive Size specified"}), 0},
    {"/FF", FloppyType::k720K, lines({"", "Formatting A: ... " + k720Name, "", kComplete}), 737280},
};

class FormatSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FormatSwitchTest, CommandLineSwitchReachesFormat) {
  const SwitchCase& c = GetParam();
  testkit::JobHarness harness;
  harness.mount_floppy('A', "a.img", c.drive);
  ASSERT_TRUE(testing_media::write_file(harness.root() / "drive_C" / "ONE.TXT",
                                        std::vector<uint8_t>(100, 'a')));
  const testkit::JobRun run = harness.run(std::string("C:\\*.* A:\\ ") + c.switches);
  // The status is 0 even in the row where the format is refused; that failure shows only in the
  // printed lines and the absent image.
  EXPECT_EQ(run.status, 0);
  // FORMAT's lines are searched for as one unbroken block, so whatever else the job prints around
  // them does not matter.
  EXPECT_NE(run.output.find(c.lines), std::string::npos) << run.output;
  std::error_code error;
  const uint64_t bytes = std::filesystem::file_size(harness.root() / "a.img", error);
  EXPECT_EQ(error ? 0 : bytes, c.image_bytes);
}

INSTANTIATE_TEST_SUITE_P(Switches, FormatSwitchTest, ::testing::ValuesIn(kSwitches),
                         testkit::numbered_by(&SwitchCase::switches));

}  // namespace
}  // namespace trasko
