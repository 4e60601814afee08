// The errors of the copy and the checks after it, in whole plain jobs.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dos/host/host_drive.h"
#include "testing/dos/drive_wrapper.h"
#include "testing/dos/fault_drive.h"
#include "testing/trasko/copy_job_fixture.h"

namespace trasko::copy_test {
namespace {

// Holds only for a five-byte A.TXT copied to D:\BACKUP. The double blanks come from str(), which
// puts a blank before and after the number.
const std::string kAnnounceA = "Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ";
const std::string kInterrupted = "Manual Interupted Do you wish to Continue Copying ? Y/N ";
// What check_copy prints when the sizes differ: the banner, an empty line, then the three warning
// lines. Tests append it to the lines printed before the check.
const std::vector<std::string> kSizeWarning = {
    "VANTO TRASKO VER 1.7a", "", "Error After Copying The Source ",
    "File size Does Not match Destination's",
    "A virus may have appended its self to the destination file"};

using CopyErrorTest = CopyJobTest;

// Each case reaches stop_with by a different result code. The job ends on A.TXT, so the totals
// show one file reached and none copied, and B.TXT gets no line.
TEST_F(CopyErrorTest, ErrorsThatStopTheJob) {
  struct Case {
    const char* what;
    std::string dest;
    std::vector<std::string> lines;
  };
  // A directory where the file should go: access denied, error 75.
  std::filesystem::create_directories(drive_d_ / "BACKUP" / "A.TXT");
  // The access error has no message of its own, so after_copy adds 100 to the number: 75 becomes
  // str(175), shown as "< 175 >". The other two cases have a fixed text. In each case stop_with
  // puts an empty line before and after the message.
  const std::vector<Case> cases = {
      {"access denied",
       "D:\\BACKUP /O",
       {"Updating C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ", "",
        "< 175 > error has Occurred...", ""}},
      {"path not found",
       "D:\\NOPE\\SUB",
       {"Copying C:\\DATA\\A.TXT  5  to D:\\NOPE\\SUB\\A.TXT  5 ", "",
        "Error Directory Path or Drive Not Found ", ""}},
      {"empty floppy drive",
       "A:",
       {"Copying C:\\DATA\\A.TXT  5  to A:\\A.TXT  5 ", "",
        "Destination Drive is Not Ready or Disk is not Formatted. ", ""}},
  };
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "never looked at");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The console goes on counting through the whole loop, so each case compares with the count
    // before its own run. stop_with rings once.
    const int bells = harness_.console().bells();
    EXPECT_EQ(run("C:\\DATA\\*.TXT " + c.dest).output, job_output(c.lines, 1, 0));
    EXPECT_EQ(harness_.console().bells(), bells + 1);
  }
  // When create fails, copy_file returns before a FileTransfer exists, so nothing is deleted at
  // the destination path and the directory is still there.
  EXPECT_TRUE(std::filesystem::is_directory(drive_d_ / "BACKUP" / "A.TXT"));
}

// D: has no floppy letter, so disk_full offers no exchange: it sets stop_job and ends the pass.
// With 10000 bytes to write and a limit of 6000, the failure comes after the destination was
// created.
TEST_F(CopyErrorTest, FullHardDiskDeletesThePartialCopyAndStops) {
  put_file("C:\\DATA\\A.TXT", pattern(10000));
  put_file("C:\\DATA\\B.TXT", "never looked at");
  testkit::FaultDrive& d = fault_on('D', drive_d_);
  d.short_write_after(6000);
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            job_output({"Copying C:\\DATA\\A.TXT  10000  to D:\\BACKUP\\A.TXT  10000 ",
                        "VANTO TRASKO VER 1.7a", "", "Disk Near full Unable to Continue"},
                       1, 0));
  // FileTransfer::failure closes both handles before it deletes the file, so the partial copy is
  // gone before after_copy prints anything.
  EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value());
}

// All bytes have been moved when these calls fail, yet finish still treats the copy as incomplete
// and deletes it. The result code is then that of a full disk, so both runs print the same lines.
TEST_F(CopyErrorTest, FailedStampOrCloseIsAFailedCopy) {
  for (const testkit::DriveOp op : {testkit::DriveOp::kSetStamp, testkit::DriveOp::kClose}) {
    SCOPED_TRACE(static_cast<int>(op));
    put_file("C:\\DATA\\A.TXT", "hello");
    testkit::FaultDrive& d = fault_on('D', drive_d_);
    // The source is closed on C:, so the first close counted on D: is that of the copy.
    d.fail_call(op, 1, dos::DosError::kDiskFull);
    EXPECT_EQ(
        run("C:\\DATA\\*.TXT D:\\BACKUP").output,
        job_output({kAnnounceA, "VANTO TRASKO VER 1.7a", "", "Disk Near full Unable to Continue"},
                   1, 0));
    EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value()) << "a short copy is never kept";
  }
}

// The first read succeeds and the second fails, so a destination with some data exists by then and
// must be deleted. The expected text is the one after_copy gives for kCriticalError, which is the
// same whichever drive raised it.
TEST_F(CopyErrorTest, ReadErrorDeletesThePartialCopy) {
  put_file("C:\\DATA\\A.TXT", pattern(9000));
  testkit::FaultDrive& c = fault_on('C', drive_c_);
  c.fail_call(testkit::DriveOp::kRead, 2);
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            job_output({"Copying C:\\DATA\\A.TXT  9000  to D:\\BACKUP\\A.TXT  9000 ", "",
                        "Destination Drive is Not Ready or Disk is not Formatted. ", ""},
                       1, 0));
  EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value());
}

// Without /Z a failed open returns before create is called. That order protects the existing copy,
// because create would cut it to 0 bytes.
TEST_F(CopyErrorTest, SourceThatCannotBeOpenedLeavesTheDestinationAlone) {
  put_file("C:\\DATA\\A.TXT", "hello", kNew);
  put_file("D:\\BACKUP\\A.TXT", "older", kOld);
  testkit::FaultDrive& c = fault_on('C', drive_c_);
  c.fail_call(testkit::DriveOp::kOpen, 1, dos::DosError::kFileNotFound);
  // File not found is number 53 and takes the general message: 53 + 100 gives "< 153 >".
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            job_output({"Updating C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ", "",
                        "< 153 > error has Occurred...", ""},
                       1, 0));
  EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "older");
}

// With /Z the missing source is not an error: copy_file clears it, creates an empty file and skips
// move_bytes. The result code is 0, so check_copy runs, finds 0 bytes against 5 and warns, and the
// file still counts as copied.
TEST_F(CopyErrorTest, ZeroByteCopyOfAVanishedSource) {
  put_file("C:\\DATA\\A.TXT", "hello", kOld);
  testkit::FaultDrive& c = fault_on('C', drive_c_);
  c.fail_call(testkit::DriveOp::kOpen, 1, dos::DosError::kFileNotFound);
  std::vector<std::string> lines = {kAnnounceA};
  lines.insert(lines.end(), kSizeWarning.begin(), kSizeWarning.end());
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /Z").output, job_output(lines, 1, 1));
  EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "");
  const std::optional<dos::FindData> copy = find("D:\\BACKUP\\A.TXT");
  ASSERT_TRUE(copy.has_value());
  // The stamp comes from the find result taken before the open failed, so the empty copy can still
  // carry the source's date and time.
  EXPECT_EQ(copy->date, dos_date(kOld));
  EXPECT_EQ(copy->time, dos_time(kOld));
}

// The open error is cleared under /Z, so the number reported is the one create leaves. No file
// exists, and the total copied stays 0.
TEST_F(CopyErrorTest, ZeroByteCopyThatCannotBeCreatedIsNotCounted) {
  put_file("C:\\DATA\\A.TXT", "hello");
  testkit::FaultDrive& c = fault_on('C', drive_c_);
  c.fail_call(testkit::DriveOp::kOpen, 1, dos::DosError::kFileNotFound);
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\NOPE\\ /Z").output,
            job_output({"Copying C:\\DATA\\A.TXT  5  to D:\\NOPE\\A.TXT  5 ", "",
                        "Error Directory Path or Drive Not Found ", ""},
                       1, 0));
}

// A drive that shows every file named A.TXT seven bytes longer than it is: a copy that grew.
class GrowingDrive final : public testkit::DriveWrapper {
 public:
  using DriveWrapper::DriveWrapper;

  // The entries are copied before they are grown, so the listing handed over by the wrapped drive
  // keeps its true sizes. An error is passed on as it is.
  dos::Result<dos::Listing> list(const dos::DrivePath& dir) override {
    dos::Result<dos::Listing> listing = DriveWrapper::list(dir);
    if (!listing) return listing;
    auto entries = std::make_shared<std::vector<dos::DirEntry>>(**listing);
    for (dos::DirEntry& entry : *entries) grow(entry);
    return dos::Listing(entries);
  }
  dos::Result<dos::DirEntry> stat(const dos::DrivePath& path) override {
    dos::Result<dos::DirEntry> entry = DriveWrapper::stat(path);
    if (entry) grow(*entry);
    return entry;
  }
  // The copy finds its destination by the long name it carries: that look-up sees the same size.
  dos::Result<dos::DirEntry> find_long_name(const dos::DrivePath& dir,
                                            std::string_view long_name) override {
    dos::Result<dos::DirEntry> entry = DriveWrapper::find_long_name(dir, long_name);
    if (entry) grow(*entry);
    return entry;
  }

 private:
  // Changes only the reported size, never the bytes on the disk: a five-byte A.TXT is shown as 12.
  // Other names, such as the BACKUP directory, keep their size.
  static void grow(dos::DirEntry& entry) {
    if (entry.name == "A.TXT") entry.size += 7;
  }
};

// /T adds the trace lines, where "5 = 12" is the source's size against the size read back. A
// mismatch leaves the result code at 0, so the file is kept and counted as copied.
TEST_F(CopyErrorTest, SizeWarningWaitsForAKeyAndKeepsTheCopy) {
  put_file("C:\\DATA\\A.TXT", "hello");
  harness_.mount('D', std::make_unique<GrowingDrive>(dos::make_host_drive(drive_d_)));
  std::vector<std::string> lines = {"Header  95 = 0  3 = 0  2 = 0  8 = 0  30 = 0  10 = 0  5 = 0 ",
                                    "        0 = 0  32 = 0 Name C:\\DATA\\A.TXT",
                                    "",
                                    kAnnounceA,
                                    "",
                                    "Result code  0 = 0   5 = 12 ",
                                    ""};
  lines.insert(lines.end(), kSizeWarning.begin(), kSizeWarning.end());
  const int waits = harness_.console().waits();
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /B /T").output, job_output(lines, 1, 1));
  // The one wait is wait_for_key at the end of the warning.
  EXPECT_EQ(harness_.console().waits(), waits + 1);
  EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "hello");
  // The copy failed its check, so the next /B run copies it again.
  EXPECT_EQ(find("C:\\DATA\\A.TXT")->attribute, 0x20);
}

// The drive reports the wrong size here too, but with /W after_copy never calls check_copy, so
// there is neither a warning nor a wait.
TEST_F(CopyErrorTest, NoVerifyGivesNoSizeWarning) {
  put_file("C:\\DATA\\A.TXT", "hello");
  harness_.mount('D', std::make_unique<GrowingDrive>(dos::make_host_drive(drive_d_)));
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /W").output, job_output({kAnnounceA}, 1, 1));
}

// Keys typed ahead on a terminal: Escape during a copy is seen after that file.
class TypedAheadTest : public CopyJobTest {
 protected:
  TypedAheadTest() : CopyJobTest(testkit::ScriptedConsole::Input::kTerminal) {}
};

TEST_F(TypedAheadTest, EscapeDuringACopyAsksAfterThatFile) {
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "world");
  harness_.console().type("\x1b");
  // The answer is typed only once the question is the last text on the screen. Typed ahead, it
  // could be thrown away with the other keys between files.
  harness_.console().on_idle([](testkit::ScriptedConsole& console) {
    if (console.output().ends_with(kInterrupted)) console.type("Y");
  });
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            job_output({kAnnounceA, "", kInterrupted,
                        "Copying C:\\DATA\\B.TXT  5  to D:\\BACKUP\\B.TXT  5 "},
                       2, 2));
}

TEST_F(TypedAheadTest, EscapeThenNoStopsAfterThatFile) {
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "world");
  harness_.console().type("\x1b");
  harness_.console().on_idle([](testkit::ScriptedConsole& console) {
    if (console.output().ends_with(kInterrupted)) console.type("n");
  });
  // The totals follow the question directly, so the text is joined by hand instead of giving
  // job_output a list of whole lines. The lower-case n counts as N.
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            std::string(kBanner) + "\r\n" + kAnnounceA + "\r\n\r\n" + kInterrupted + totals(1, 1));
  EXPECT_FALSE(find("D:\\BACKUP\\B.TXT").has_value());
}

// Neither a plain nor an extended key brings up the question, and both files are copied.
TEST_F(TypedAheadTest, OtherKeysBetweenFilesAreThrownAway) {
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "world");
  harness_.console().type("q");
  harness_.console().type_extended(0x48);
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            job_output({kAnnounceA, "Copying C:\\DATA\\B.TXT  5  to D:\\BACKUP\\B.TXT  5 "}, 2, 2));
}

TEST_F(TypedAheadTest, TestModeWaitEndsOnAKeyLeftForTheCheck) {
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "world");
  // The key pressed during the first wait is Escape: the question follows that file.
  bool typed = false;
  // The flag makes sure Escape is typed once, even if the handler is called again while the same
  // line is still the last one. The next key must be the answer to the question.
  harness_.console().on_idle([&typed](testkit::ScriptedConsole& console) {
    if (!typed && console.output().ends_with("Test Mode no copy \r\n")) {
      typed = true;
      console.type("\x1b");
    } else if (console.output().ends_with(kInterrupted)) {
      console.type("N");
    }
  });
  // A.TXT counts as reached but not as copied, since after_copy adds to files_copied only outside
  // test mode.
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /E").output,
            std::string(kBanner) + "\r\n" + kAnnounceA + "\r\nTest Mode no copy \r\n\r\n" +
                kInterrupted + totals(1, 0));
}

}  // namespace
}  // namespace trasko::copy_test
