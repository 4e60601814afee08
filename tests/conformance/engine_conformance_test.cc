// Whole runs of the copy engine, the format command and the volume label, each compared byte for
// byte with the report the program owes: the messages one file collects, the order of the
// stamp fields, the names a pass builds, the trace words, test mode, the questions and the floppy
// preparation of a plain job.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "media/floppy_type.h"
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

}  // namespace
}  // namespace trasko::copy_test
