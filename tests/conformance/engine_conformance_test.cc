// Whole runs of the copy engine, the format command and the volume label, each compared byte for
// byte with the report the program gives: the messages one file collects, the order of the
// stamp fields, the names a pass builds, the trace words, test mode, the questions and the floppy
// preparation of a plain job.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "media/floppy_type.h"
#include "testing/dos/fault_drive.h"
#include "testing/media/image_builder.h"
#include "testing/trasko/copy_job_fixture.h"

namespace trasko::copy_test {
namespace {

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> lines;
  for (const std::vector<std::string>& part : parts) {
    lines.insert(lines.end(), part.begin(), part.end());
  }
  return lines;
}

const std::string kSame = "Dest file D:\\BACKUP\\A.TXT is Same as orginal ";
const std::string kNewer = "Dest file D:\\BACKUP\\A.TXT is Newer then orginal ";
const std::string kReadOnly = "Dest file D:\\BACKUP\\A.TXT is read only ";
const std::string kNotAdded = "Dest file D:\\BACKUP\\A.TXT Not added ";
const std::string kHidden = "C:\\DATA\\A.TXT is Hidden or System Attribute not copying ";
const std::string kAsk = "Do you wish to Copy C:\\DATA\\A.TXT ? Y/N ";
const std::string kInterrupted = "Manual Interupted Do you wish to Continue Copying ? Y/N ";
const std::string kTestMode = "Test Mode no copy ";
const std::vector<std::string> kVirusWarning = {
    "VANTO TRASKO VER 1.7a", "", "Error After Copying The Source ",
    "File size Does Not match Destination's",
    "A virus may have appended its self to the destination file"};

// "Updating C:\DATA\A.TXT", STR(source size), " to ", "D:\BACKUP\A.TXT", STR(dest size).
std::string updating(int source_size, int dest_size) {
  return "Updating C:\\DATA\\A.TXT  " + std::to_string(source_size) + "  to D:\\BACKUP\\A.TXT  " +
         std::to_string(dest_size) + " ";
}

// One file C:\DATA\A.TXT (and D:\BACKUP\A.TXT when given) copied with the switches of the case.
struct FileCase {
  const char* name = "";
  std::string switches{};
  std::string keys{};
  std::string file = "A.TXT";
  std::string content = "hello";
  Stamp stamp = kNew;
  uint8_t attribute = dos::kAttrArchive;
  std::optional<std::string> dest{};
  Stamp dest_stamp = kOld;
  uint8_t dest_attribute = dos::kAttrArchive;
  std::vector<std::string> lines{};
  int copied = 0;
  std::optional<uint8_t> copy_attribute{};
  std::optional<uint8_t> source_attribute_after{};
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class FileOutcomeTest : public CopyJobTest, public testing::WithParamInterface<FileCase> {};

TEST_P(FileOutcomeTest, ReportsEveryFinding) {
  const FileCase& c = GetParam();
  const std::string source = "C:\\DATA\\" + c.file;
  const std::string dest = "D:\\BACKUP\\" + c.file;
  put_file(source, c.content, c.stamp, c.attribute);
  if (c.dest) put_file(dest, *c.dest, c.dest_stamp, c.dest_attribute);
  harness_.console().type(c.keys);

  EXPECT_EQ(run("C:\\DATA\\*.* D:\\BACKUP " + c.switches).output, job_output(c.lines, 1, c.copied));

  const std::optional<std::string> after = read_file(dest);
  if (c.copied == 1) {
    EXPECT_EQ(after, c.content);
    if (c.copy_attribute) {
      EXPECT_EQ(find(dest)->attribute, *c.copy_attribute);
    }
  } else {
    EXPECT_EQ(after, c.dest) << "a file not copied leaves the destination as it was";
    if (c.dest) {
      EXPECT_EQ(find(dest)->attribute, c.dest_attribute);
    }
  }
  if (c.source_attribute_after) {
    EXPECT_EQ(find(source)->attribute, *c.source_attribute_after);
  }
}

constexpr Stamp kLastOf1994{1994, 12, 31, 23, 59, 58};  // earlier year, every later field larger
constexpr Stamp kEndOfFebruary{1995, 2, 28, 23, 0, 0};  // earlier month, later day
constexpr Stamp kNewMinuteEarlier{1995, 3, 2, 8, 29, 58};
constexpr Stamp kNewTwoSecondsLater{1995, 3, 2, 8, 30, 12};
constexpr Stamp kNewHourLater{1995, 3, 2, 9, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Conformance, FileOutcomeTest,
    testing::Values(
        // The first stamp field that differs decides, in the order year to second.
        FileCase{.name = "YearDecidesOverTheLaterFields",
                 .dest = "old!",
                 .dest_stamp = kLastOf1994,
                 .lines = {updating(5, 4)},
                 .copied = 1},
        FileCase{.name = "MonthDecidesOverTheDay",
                 .dest = "old!",
                 .dest_stamp = kEndOfFebruary,
                 .lines = {updating(5, 4)},
                 .copied = 1},
        FileCase{.name = "MinuteDecidesOverTheSecond",
                 .dest = "old!",
                 .dest_stamp = kNewMinuteEarlier,
                 .lines = {updating(5, 4)},
                 .copied = 1},
        FileCase{.name = "TwoSecondsLaterIsNewer",
                 .dest = "new!",
                 .dest_stamp = kNewTwoSecondsLater,
                 .lines = {"Dest file D:\\BACKUP\\A.TXT is Newer then orginal "}},
        FileCase{.name = "HourDecidesOverTheMinute",
                 .dest = "new!",
                 .dest_stamp = kNewHourLater,
                 .lines = {kNewer}},
        // Every test of the verdict runs, so one file collects several messages.
        FileCase{.name = "NewerReadOnlyAndLarger",
                 .stamp = kOld,
                 .dest = "0123456789",
                 .dest_stamp = kNew,
                 .dest_attribute = 0x21,
                 .lines = {kNewer, kReadOnly, "", "Warning destination copy D:\\BACKUP\\A.TXT 10 ",
                           " Size is Larger then C:\\DATA\\A.TXT 5 ", ""}},
        FileCase{.name = "NotAddedAndHidden",
                 .switches = "/N /X",
                 .attribute = 0x22,
                 .lines = {kNotAdded, kHidden}},
        FileCase{.name = "SameCopiedWithAButSystemWithX",
                 .switches = "/A /X",
                 .attribute = 0x24,
                 .dest = "hello",
                 .dest_stamp = kNew,
                 .lines = {kHidden}},
        FileCase{.name = "OlderWithOButReadOnly",
                 .switches = "/O",
                 .stamp = kOld,
                 .dest = "newer",
                 .dest_stamp = kNew,
                 .dest_attribute = 0x21,
                 .lines = {kReadOnly}},
        FileCase{.name = "NewerAndLargerWithS",
                 .switches = "/S",
                 .stamp = kOld,
                 .dest = "0123456789",
                 .dest_stamp = kNew,
                 .lines = {kNewer}},
        // The system-file names come before the question of /P: no question is asked.
        FileCase{.name = "SystemFileIsNotOfferedUnderP",
                 .switches = "/P",
                 .keys = "Y",
                 .file = "IO.SYS",
                 .lines = {" Not Copying... C:\\DATA\\IO.SYS"}},
        // The question of /P comes before the archive test of /B.
        FileCase{.name = "ArchivedAlreadyAfterTheQuestion",
                 .switches = "/P /B",
                 .keys = "y",
                 .attribute = 0x00,
                 .lines = {"", kAsk, "Not Copying C:\\DATA\\A.TXT Archived Already..."},
                 .source_attribute_after = 0x00},
        // Test mode reads the destination back: its size shows in the trace, and under /N a
        // size that differs gets the warning.
        FileCase{.name = "TestModeTraceReadsTheDestinationBack",
                 .switches = "/E /T",
                 .dest = "old",
                 .lines = {"Header  95 = 94  3 = 7  2 = 1  8 = 12  30 = 0  10 = 0  5 = 3 ",
                           "        0 = 0  32 = 32 Name C:\\DATA\\A.TXT", "", updating(5, 3),
                           kTestMode, "", "Result code  0 = 0   5 = 3 ", ""}},
        FileCase{.name = "TestModeWithNWarnsOfTheSizeReadBack",
                 .switches = "/E /N",
                 .dest = "old",
                 .lines = joined({{updating(5, 3), kTestMode}, kVirusWarning})},
        FileCase{.name = "TestModeWithNAndWGivesNoWarning",
                 .switches = "/E /N /W",
                 .dest = "old",
                 .lines = {updating(5, 3), kTestMode}},
        // The dump shows the destination's own size; the announcement shows an empty destination
        // at the source's size.
        FileCase{.name = "TraceOfAnEmptyDestination",
                 .switches = "/T",
                 .dest = "",
                 .lines = {"Header  95 = 94  3 = 7  2 = 1  8 = 12  30 = 0  10 = 0  5 = 0 ",
                           "        0 = 0  32 = 32 Name C:\\DATA\\A.TXT", "", updating(5, 5), "",
                           "Result code  0 = 0   5 = 5 ", ""},
                 .copied = 1},
        FileCase{
            .name = "TraceBeforeTheReadOnlyOverride",
            .switches = "/T /R",
            .dest = "old!",
            .dest_attribute = 0x21,
            .lines = {"Header  95 = 94  3 = 7  2 = 1  8 = 12  30 = 0  10 = 0  5 = 4 ",
                      "        0 = 0  32 = 33 Name C:\\DATA\\A.TXT", "", "Read only override!! ",
                      updating(5, 4), "", "Result code  0 = 0   5 = 5 ", ""},
            .copied = 1},
        // /L sets /C as well: a read-only source gives a copy that is not read-only.
        FileCase{.name = "LDropsTheReadOnlyBitOfTheSource",
                 .switches = "/L",
                 .attribute = 0x21,
                 .lines = {"Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
                 .copied = 1,
                 .copy_attribute = 0x20},
        FileCase{.name = "HDropsHiddenAndSystemOnly",
                 .switches = "/H",
                 .attribute = 0x27,
                 .lines = {"Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
                 .copied = 1,
                 .copy_attribute = 0x21},
        // The stamp dump writes the two size words as signed numbers: 100000 is 1 and -31072.
        FileCase{.name = "TraceWritesSizeWordsSigned",
                 .switches = "/T",
                 .content = std::string(100000, 'x'),
                 .lines = {"Header  95 = 0  3 = 0  2 = 0  8 = 0  30 = 0  10 = 0 -31072 = 0 ",
                           "        1 = 0  32 = 0 Name C:\\DATA\\A.TXT", "",
                           "Copying C:\\DATA\\A.TXT  100000  to D:\\BACKUP\\A.TXT  100000 ", "",
                           "Result code  1 = 1  -31072 =-31072 ", ""},
                 .copied = 1}),
    [](const testing::TestParamInfo<FileCase>& param_info) {
      return std::string(param_info.param.name);
    });

TEST_F(CopyJobTest, QuestionsBeepAndAskAgain) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // A wrong key at the question, Escape, a wrong key at the interruption, Y, then Y.
  harness_.console().type("z\x1bqYY");
  const int bells = harness_.console().bells();
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /P").output,
            job_output({"", kAsk, kInterrupted, "", kAsk,
                        "Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
                       1, 1));
  // Each question, and each key that answers none.
  EXPECT_EQ(harness_.console().bells(), bells + 5);
}

// The names a pass builds from the operands, with C:\DATA the current directory of C:.
TEST_F(CopyJobTest, NamesFromTheOperands) {
  struct Case {
    const char* tail;
    std::vector<std::string> lines;
    int reviewed;
    const char* copy;  // nullptr: nothing copied
  };
  std::filesystem::create_directories(drive_d_ / "BACK.UP");
  harness_.set_current('C', "\\DATA");
  const std::vector<Case> cases = {
      {"*.TXT D:\\BACKUP", {"Copying A.TXT  5  to D:\\BACKUP\\A.TXT  5 "}, 1, "D:\\BACKUP\\A.TXT"},
      {"C:*.TXT D:\\BACKUP",
       {"Copying C:A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
       1,
       "D:\\BACKUP\\A.TXT"},
      {"c:\\data\\a?.txt d:\\backup",
       {"Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
       1,
       "D:\\BACKUP\\A.TXT"},
      {"C:\\DATA\\*.TXT D:", {"Copying C:\\DATA\\A.TXT  5  to D:\\A.TXT  5 "}, 1, "D:\\A.TXT"},
      {"C:\\DATA\\*.TXT D:\\BACKUP\\",
       {"Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 "},
       1,
       "D:\\BACKUP\\A.TXT"},
      // A directory with a dot in its name gets no backslash; the lookup finds it a directory.
      {"C:\\DATA\\*.TXT D:\\BACK.UP",
       {"Copying C:\\DATA\\A.TXT  5  to D:\\BACK.UP\\A.TXT  5 "},
       1,
       "D:\\BACK.UP\\A.TXT"},
      {"C:\\DATA\\A.TXT D:\\BACKUP\\B.TXT",
       {"Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\B.TXT  5 "},
       1,
       "D:\\BACKUP\\B.TXT"},
      {"A.TXT D:\\BACKUP", {"Copying A.TXT  5  to D:\\BACKUP\\A.TXT  5 "}, 1, "D:\\BACKUP\\A.TXT"},
      {"C:\\DATA\\NONE.TXT D:\\BACKUP", {}, 0, nullptr},
  };
  put_file("C:\\DATA\\A.TXT", "hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(run(c.tail).output, job_output(c.lines, c.reviewed, c.copy != nullptr ? 1 : 0));
    if (c.copy != nullptr) {
      EXPECT_EQ(read_file(c.copy), "hello");
      harness_.dos().delete_files(c.copy);
      harness_.dos().clear_error();
    }
  }
}

// A destination that is the source file under another name is never cut to nothing.
TEST_F(CopyJobTest, SourceReachedUnderAnotherNameIsLeftWhole) {
  struct Case {
    const char* tail;
    const char* same_line;
  };
  harness_.mount_host('E', drive_c_ / "DATA");
  const std::vector<Case> cases = {
      {"C:\\DATA\\*.TXT E: /A", "Dest file E:\\A.TXT is Same as orginal "},
      {"C:\\DATA\\*.TXT E:\\ /A /O", "Dest file E:\\A.TXT is Same as orginal "},
      {"C:\\DATA\\*.TXT C:\\DATA\\..\\DATA /A",
       "Dest file C:\\DATA\\..\\DATA\\A.TXT is Same as orginal "},
      {"C:\\DATA\\A.TXT C:\\DATA\\.\\A.TXT /A", "Dest file C:\\DATA\\.\\A.TXT is Same as orginal "},
  };
  put_file("C:\\DATA\\A.TXT", "hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(run(c.tail).output, job_output({c.same_line}, 1, 0));
    EXPECT_EQ(read_file("C:\\DATA\\A.TXT"), "hello");
  }
}

// An attribute call that fails only adds its line; the job goes on.
TEST_F(CopyJobTest, FailedAttributeCallsAreReported) {
  struct Case {
    const char* name;
    char fault_letter;
    const char* switches;
    bool read_only_destination;
    std::vector<std::string> lines;
    int copied;
  };
  const std::string copying = "Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ";
  const std::vector<Case> cases = {
      // The read-only bit stays, so the copy cannot create the file: access denied.
      {"override",
       'D',
       "/R",
       true,
       {"Unable to remove attribute on destination file ", "Read only override!! ", updating(5, 4),
        "", "< 175 > error has Occurred...", ""},
       0},
      {"copy",
       'D',
       "",
       false,
       {copying, "An error happen setting attributes on destination file "},
       1},
      // The source's line comes after the read-back and before the trace of the sizes.
      {"source under /B",
       'C',
       "/B /T",
       false,
       {"Header  95 = 0  3 = 0  2 = 0  8 = 0  30 = 0  10 = 0  5 = 0 ",
        "        0 = 0  32 = 0 Name C:\\DATA\\A.TXT", "", copying,
        "An error happen setting attributes on Source file ", "", "Result code  0 = 0   5 = 5 ",
        ""},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(drive_d_ / "BACKUP");
    std::filesystem::create_directories(drive_d_ / "BACKUP");
    put_file("C:\\DATA\\A.TXT", "hello");
    if (c.read_only_destination) put_file("D:\\BACKUP\\A.TXT", "old!", kOld, 0x21);
    testkit::FaultDrive& drive =
        fault_on(c.fault_letter, c.fault_letter == 'C' ? drive_c_ : drive_d_);
    drive.fail_call(testkit::DriveOp::kSetAttributes);
    EXPECT_EQ(run(std::string("C:\\DATA\\*.TXT D:\\BACKUP ") + c.switches).output,
              job_output(c.lines, 1, c.copied));
    if (c.read_only_destination) {
      EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "old!");
      EXPECT_EQ(find("D:\\BACKUP\\A.TXT")->attribute, 0x21);
    } else {
      EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "hello");
    }
    EXPECT_EQ(find("C:\\DATA\\A.TXT")->attribute, 0x20);
  }
}

const std::string k1440Name = "1.44M 3\xAB-inch drive";
const std::string k360Name = "360K 5\xAC -inch drive";
const std::vector<std::string> kComplete1440 = {"", "Formatting A: ... " + k1440Name, "",
                                                "Format Complete..."};
const std::vector<std::string> kComplete360 = {"", "Formatting A: ... " + k360Name, "",
                                               "Format Complete..."};

// A host source copied onto the floppy in A:, prepared by FORMAT and LABEL before the pass.
using FloppyJobTest = CopyJobTest;

TEST_F(FloppyJobTest, FormatAndLabelComeBeforeThePass) {
  put_file("C:\\DATA\\A.TXT", "hello");
  harness_.mount_floppy('A', "a.img");
  const std::string copy_line = "Copying C:\\DATA\\A.TXT  5  to A:\\A.TXT  5 ";

  EXPECT_EQ(run("C:\\DATA\\*.TXT A: /F /VBACKUP").output,
            job_output(joined({kComplete1440, {"Label Disk A:BACKUP", "", copy_line}}), 1, 1));
  EXPECT_EQ(harness_.dos().find_volume_label(1), "BACKUP     ");

  // The disk can be read now: /F leaves it alone, and LABEL shows the label as it is stored.
  EXPECT_EQ(run("C:\\DATA\\*.TXT A: /F /VBACKUP").output,
            job_output({"", "Drive A: Already Formatted...", "Disk Has Existing Volume BACKUP     ",
                        "", "Dest file A:\\A.TXT is Same as orginal "},
                       1, 0));

  // Forced, it is formatted again: the copy and the old label are gone.
  EXPECT_EQ(run("C:\\DATA\\*.TXT A: /FF /VNEW").output,
            job_output(joined({kComplete1440, {"Label Disk A:NEW", "", copy_line}}), 1, 1));
  EXPECT_EQ(harness_.dos().find_volume_label(1), "NEW        ");
}

TEST_F(FloppyJobTest, FailedFormatEndsTheJobWithoutTotals) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // Nothing mounted: A: is an empty drive.
  const testkit::JobRun result = run("C:\\DATA\\*.TXT A: /F /VBACKUP");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output,
            std::string(kBanner) + "\r\n" +
                text_lines({"", "Formatting A: ... " + k1440Name, "", "Drive not ready"}));
  EXPECT_FALSE(harness_.dos().critical_error_handler_installed());
}

TEST_F(FloppyJobTest, LabelForAnEmptyDriveIsAnnouncedAndTheCopyMeetsTheDrive) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // Nothing mounted: A: is an empty drive. The label is told and not written; the copy then gets
  // the error of the drive, not one left over from the label.
  EXPECT_EQ(run("C:\\DATA\\*.TXT A: /VBACKUP").output,
            job_output({"Label Disk A:BACKUP", "", "Copying C:\\DATA\\A.TXT  5  to A:\\A.TXT  5 ",
                        "", "Destination Drive is Not Ready or Disk is not Formatted. ", ""},
                       1, 0));
}

TEST_F(FloppyJobTest, SizeWithoutAMediumFormatsNothing) {
  put_file("C:\\DATA\\A.TXT", "hello");
  harness_.mount_floppy('A', "a.img");
  // FORMAT says nothing; the copy then meets a disk that is not formatted.
  EXPECT_EQ(run("C:\\DATA\\*.TXT A: /FF500K").output,
            job_output({"Copying C:\\DATA\\A.TXT  5  to A:\\A.TXT  5 ", "",
                        "Destination Drive is Not Ready or Disk is not Formatted. ", ""},
                       1, 0));
  EXPECT_FALSE(std::filesystem::exists(harness_.root() / "a.img"));
}

TEST_F(FloppyJobTest, NumberedLabelsAndThePromptForTheNextDisk) {
  for (const char* name : {"A.DAT", "B.DAT", "C.DAT"}) {
    put_file(std::string("C:\\DATA\\") + name, pattern(150000, name[0]));
  }
  harness_.mount_floppy('A', "disk#.img", media::FloppyType::k360K);
  // At the prompt: a key that is not Enter is passed over, Escape asks, and Y counts as Enter.
  harness_.console().type("x\x1bY");
  const int bells = harness_.console().bells();
  auto copying = [](const char* name) {
    return std::string("Copying C:\\DATA\\") + name + "  150000  to A:\\" + name + "  150000 ";
  };
  EXPECT_EQ(run("C:\\DATA\\*.DAT A: /F /V").output,
            job_output(joined({kComplete360,
                               {"Label Disk A:DISK NO 1", copying("A.DAT"), copying("B.DAT"),
                                copying("C.DAT"), "VANTO TRASKO VER 1.7a", "",
                                "Disk Near full please insert another and press return", "", "",
                                kInterrupted},
                               kComplete360,
                               {"Label Disk A:DISK NO 2", copying("C.DAT")}}),
                       3, 3));
  // The prompt and the interruption beep; the key passed over does not.
  EXPECT_EQ(harness_.console().bells(), bells + 2);
  EXPECT_EQ(harness_.dos().find_volume_label(1), "DISK NO 2  ");
  EXPECT_EQ(read_file("A:\\C.DAT"), pattern(150000, 'C'));
}

TEST_F(FloppyJobTest, NoNameTakesTheLabelOfTheSourceFloppy) {
  ASSERT_TRUE(testing_media::write_floppy(harness_.root() / "a.img", media::FloppyType::k1440K));
  ASSERT_TRUE(testing_media::write_floppy(harness_.root() / "b.img", media::FloppyType::k1440K));
  harness_.mount_floppy('A', "a.img");
  harness_.mount_floppy('B', "b.img");
  ASSERT_TRUE(harness_.dos().create_volume_label(2, "SRC        "));
  put_file("B:\\A.TXT", "hello");
  // The label as it is stored, eleven characters; a plain job from a floppy asks no question.
  EXPECT_EQ(
      run("B:*.* A: /V").output,
      job_output({"Label Disk A:SRC        ", "", "Copying B:A.TXT  5  to A:\\A.TXT  5 "}, 1, 1));
  EXPECT_EQ(harness_.dos().find_volume_label(1), "SRC        ");
}

// A host directory has no diskette drive behind it: it is never formatted, and a size that
// names a medium ends the job.
TEST_F(FloppyJobTest, FormatSwitchesOnAHostDestination) {
  struct Case {
    const char* switches;
    std::string output;
  };
  const std::string copy_line = "Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ";
  const std::vector<Case> cases = {
      {"/F", job_output({"", "Drive D: Already Formatted...", copy_line}, 1, 1)},
      {"/FF", job_output({copy_line}, 1, 1)},
      {"/FF1440K",
       std::string(kBanner) + "\r\n" +
           text_lines({"", "Formatting D: ... " + k1440Name, "", "Can't locate drive"})},
  };
  put_file("C:\\DATA\\A.TXT", "hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    harness_.dos().delete_files("D:\\BACKUP\\*.*");
    harness_.dos().clear_error();
    EXPECT_EQ(run(std::string("C:\\DATA\\*.TXT D:\\BACKUP ") + c.switches).output, c.output);
  }
  EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value()) << "the failed format ends the job first";
  EXPECT_TRUE(find("C:\\DATA\\A.TXT").has_value());
}

// Keys typed ahead on a terminal.
class TerminalJobTest : public CopyJobTest {
 protected:
  TerminalJobTest() : CopyJobTest(testkit::ScriptedConsole::Input::kTerminal) {
    // The interruption question is answered N.
    harness_.console().on_idle([](testkit::ScriptedConsole& console) {
      if (console.output().ends_with(kInterrupted)) console.type("N");
    });
  }
};

// A file left out by its name or by /B goes to the next file without looking at the keyboard; one
// left out by its stamps looks at it first.
TEST_F(TerminalJobTest, KeyboardCheckOnlyAfterTheVerdictsAndTheCopy) {
  struct Case {
    const char* name;
    const char* file;
    uint8_t attribute;
    bool destination;
    const char* switches;
    std::string output;
  };
  const std::vector<Case> cases = {
      {"system file", "IO.SYS", 0x20, false, "",
       job_output({" Not Copying... C:\\DATA\\IO.SYS"}, 1, 0)},
      {"archived already", "A.TXT", 0x00, false, "/B",
       job_output({"Not Copying C:\\DATA\\A.TXT Archived Already..."}, 1, 0)},
      {"same as the original", "A.TXT", 0x20, true, "",
       std::string(kBanner) + "\r\n" + kSame + "\r\n\r\n" + kInterrupted + totals(1, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness_.dos().delete_files("C:\\DATA\\*.*");
    harness_.dos().delete_files("D:\\BACKUP\\*.*");
    harness_.dos().clear_error();
    put_file(std::string("C:\\DATA\\") + c.file, "hello", kNew, c.attribute);
    if (c.destination) put_file(std::string("D:\\BACKUP\\") + c.file, "hello", kNew);
    harness_.console().type("\x1b");
    EXPECT_EQ(run(std::string("C:\\DATA\\*.* D:\\BACKUP ") + c.switches).output, c.output);
    // The Escape not looked at is still waiting.
    EXPECT_EQ(harness_.console().keys_queued(), c.destination ? 0U : 1U);
    while (harness_.console().keys_queued() > 0) harness_.console().read_key();
  }
}

TEST_F(TerminalJobTest, KeyAtTheSizeWarningIsLeftForTheKeyboardCheck) {
  put_file("C:\\DATA\\A.TXT", "hello", kNew);
  put_file("D:\\BACKUP\\A.TXT", "old", kOld);
  harness_.console().on_idle([](testkit::ScriptedConsole& console) {
    if (console.output().ends_with(
            "A virus may have appended its self to the destination file\r\n")) {
      console.type("\x1b");
    } else if (console.output().ends_with(kInterrupted)) {
      console.type("N");
    }
  });
  // Test mode with /N warns of the size read back and waits for a key.
  const testkit::JobRun result = run("C:\\DATA\\A.TXT D:\\BACKUP /E /N");
  EXPECT_EQ(result.output,
            std::string(kBanner) + "\r\n" +
                text_lines(joined({{updating(5, 3), kTestMode}, kVirusWarning, {""}})) +
                kInterrupted + totals(1, 0));
  EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "old");
}

TEST_F(TerminalJobTest, KeysTypedBeforeTheQuestionAreThrownAway) {
  put_file("C:\\DATA\\A.TXT", "hello");
  harness_.console().type("Y");
  harness_.console().on_idle([](testkit::ScriptedConsole& console) {
    if (console.output().ends_with(kAsk)) console.type("N");
  });
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /P").output, job_output({"", kAsk}, 1, 0));
  EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value());
}

}  // namespace
}  // namespace trasko::copy_test
