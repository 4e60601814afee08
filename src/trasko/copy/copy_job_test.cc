// Whole plain jobs through the program's entry point, output compared byte for byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "testing/trasko/copy_job_fixture.h"

namespace trasko::copy_test {
namespace {

// Runs the whole program with a command tail and compares its output, and the files it leaves,
// with what is expected. A test first puts files with chosen content, stamps and attributes on the
// drives, types keys where a question will come, then calls run and checks the result. job_output
// takes the lines between the banner and the totals, then the number reviewed and the number
// copied. A table of cases covers the verdict on a single file; the tests around it cover
// questions, tracing, chunk sizes, destination forms and the search limit. Doubled and trailing
// spaces in the messages are part of the comparison.
constexpr char kAnnounceNew[] = "Copying C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ";

TEST_F(CopyJobTest, RoadOfOnePlainCopy) {
  put_file("C:\\DATA\\A.TXT", "hello", kNew);
  put_file("C:\\DATA\\B.TXT", "second file", kOld, 0x21);
  put_file("C:\\DATA\\C.DOC", "not matched", kOld);

  const testkit::JobRun first = run("C:\\DATA\\*.TXT D:\\BACKUP");
  EXPECT_EQ(first.status, 0);
  // Both destinations are missing, and judge then takes the source's size for the destination's,
  // so a line shows the same size twice: 5 and 5, 11 and 11. C.DOC does not match the search and
  // is not counted as reviewed.
  EXPECT_EQ(
      first.output,
      job_output({kAnnounceNew, "Copying C:\\DATA\\B.TXT  11  to D:\\BACKUP\\B.TXT  11 "}, 2, 2));
  EXPECT_EQ(read_file("D:\\BACKUP\\A.TXT"), "hello");
  EXPECT_EQ(read_file("D:\\BACKUP\\B.TXT"), "second file");
  EXPECT_FALSE(find("D:\\BACKUP\\C.DOC").has_value());
  // The copies carry their source's date, time and attributes.
  const std::optional<dos::FindData> b = find("D:\\BACKUP\\B.TXT");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->date, dos_date(kOld));
  EXPECT_EQ(b->time, dos_time(kOld));
  // 0x21 is read-only plus archive. The second run below depends on the copy having kept the
  // read-only bit.
  EXPECT_EQ(b->attribute, 0x21);

  // Every copy has the source's stamp, so a second run finds them all the same.
  const testkit::JobRun second = run("C:\\DATA\\*.TXT D:\\BACKUP");
  // B.TXT gets two lines because judge goes on to its read-only test after equal stamps have set
  // the verdict to 0. A.TXT was put without that bit and gets one.
  EXPECT_EQ(second.output, job_output({"Dest file D:\\BACKUP\\A.TXT is Same as orginal ",
                                       "Dest file D:\\BACKUP\\B.TXT is Same as orginal ",
                                       "Dest file D:\\BACKUP\\B.TXT is read only "},
                                      2, 0));
}

TEST_F(CopyJobTest, EmptySourceDirectoryReviewsNothing) {
  // The first search fails before take_names can count anything, so both totals stay at 0 and no
  // message comes between banner and totals.
  EXPECT_EQ(run("C:\\DATA\\*.* D:\\BACKUP").output, job_output({}, 0, 0));
}

// One file C:\DATA\<name> against D:\BACKUP\<name>, with the switches of the case.
struct OutcomeCase {
  // Becomes the last part of the test's name, so it has to be unique in the table and free of
  // spaces and punctuation.
  const char* name = "";
  std::string switches{};
  std::string keys{};  // typed before the run
  // The name alone can decide the outcome: for RADIO.SYS and MSDOS.SYS judge says copy, and the
  // system file check in copy_turn then skips them.
  std::string file = "A.TXT";
  std::string content = "hello";
  Stamp stamp = kNew;
  // The archive bit is set by default, so a case with /B gets past the archive check unless it
  // clears the bit, as ArchiveBitClearWithB does with 0x00.
  uint8_t attribute = dos::kAttrArchive;
  // An empty string is a destination of 0 bytes, which is not the same as no destination. The
  // length matters as well: 10 bytes against a source of 5 stop the copy with a warning. Lengths 0
  // and 1 are first replaced by the source's size, so "x" against an empty source is copied over
  // while "xy" is not.
  std::optional<std::string> dest{};  // the destination's content; nothing: no destination
  // Older than the default source stamp, so a case that sets neither stamp gets the verdict to
  // update.
  Stamp dest_stamp = kOld;
  uint8_t dest_attribute = dos::kAttrArchive;
  std::vector<std::string> lines{};
  // Also selects the branch of checks in the test body: with 1 the destination must match the
  // source, with 0 it must be unchanged or still absent.
  int copied = 0;
  std::optional<uint8_t> copy_attribute{};    // of the destination afterwards, when copied
  std::optional<uint8_t> source_attribute{};  // of the source afterwards
};

// CopyJobTest already brings in testing::Test, so the parameter comes through WithParamInterface;
// TestWithParam would add a second Test base.
class OutcomeTest : public CopyJobTest, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(OutcomeTest, DecidesAndReports) {
  const OutcomeCase& c = GetParam();
  const std::string source = "C:\\DATA\\" + c.file;
  const std::string dest = "D:\\BACKUP\\" + c.file;
  put_file(source, c.content, c.stamp, c.attribute);
  // With no destination put here, the lookup sets dest_missing, which gives the verb "Copying"
  // instead of "Updating" and lets /N refuse the file.
  if (c.dest) put_file(dest, *c.dest, c.dest_stamp, c.dest_attribute);
  harness_.console().type(c.keys);

  const testkit::JobRun result = run("C:\\DATA\\*.* D:\\BACKUP " + c.switches);
  // The reviewed count is 1 in every case, because take_names counts the file before any verdict.
  // That holds for hidden and system files too, since the source search asks for attributes 0x27.
  EXPECT_EQ(result.output, job_output(c.lines, 1, c.copied));

  const std::optional<dos::FindData> after = find(dest);
  if (c.copied == 1) {
    EXPECT_EQ(read_file(dest), c.content);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->date, dos_date(c.stamp));
    EXPECT_EQ(after->time, dos_time(c.stamp));
    // Left unset, the attribute is not checked. With /R and /H a source of 0x26 loses its hidden
    // and system bits, giving 0x20, and the read-only bit put back after the override makes 0x21.
    // With /H and /C a source of 0x27 ends as 0x20.
    if (c.copy_attribute) {
      EXPECT_EQ(after->attribute, *c.copy_attribute);
    }
  } else if (c.dest) {
    EXPECT_EQ(read_file(dest), *c.dest) << "an uncopied destination is left alone";
    ASSERT_TRUE(after.has_value());
    // Catches a read-only bit cleared for a file that is then skipped. copy_turn calls
    // override_read_only only after the question of /P and the system file and archive checks, and
    // the override does nothing in a test run, so 0x21 must still be there.
    EXPECT_EQ(after->attribute, c.dest_attribute);
  } else {
    EXPECT_FALSE(after.has_value());
  }
  // Tells whether the source was marked as archived: 0x20 must become 0x00 after a copy with /B,
  // but stay 0x20 when /W is added or when /E copies nothing.
  if (c.source_attribute) {
    const std::optional<dos::FindData> source_after = find(source);
    ASSERT_TRUE(source_after.has_value());
    EXPECT_EQ(source_after->attribute, *c.source_attribute);
  }
}

// The destination size shown is the old file's, so a case that uses this line needs a destination
// of 5 bytes, such as "old!!", "HELLO" or "newer". SourceLater has "old!" and spells out its own
// line with 4.
const std::string kUpdate = "Updating C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  5 ";
const std::string kSame = "Dest file D:\\BACKUP\\A.TXT is Same as orginal ";
const std::string kNewer = "Dest file D:\\BACKUP\\A.TXT is Newer then orginal ";
// Follows kSame when both apply, because judge compares the stamps before it looks at the
// read-only bit.
const std::string kReadOnly = "Dest file D:\\BACKUP\\A.TXT is read only ";

// A case names only the fields that differ from the defaults, in the order the struct declares
// them, as designated initializers require. The order within lines matters: it is the order in
// which judge, and then copy_turn, print. Where judge refuses the file, copy_turn does not run and
// no "Copying" or "Updating" line may appear.
INSTANTIATE_TEST_SUITE_P(
    PerFile, OutcomeTest,
    testing::Values(
        OutcomeCase{
            .name = "Missing", .lines = {kAnnounceNew}, .copied = 1, .copy_attribute = 0x20},
        OutcomeCase{.name = "SourceLater",
                    .dest = "old!",
                    .lines = {"Updating C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  4 "},
                    .copied = 1},
        OutcomeCase{.name = "StampsEqual", .dest = "hello", .dest_stamp = kNew, .lines = {kSame}},
        OutcomeCase{.name = "StampsEqualWithA",
                    .switches = "/A",
                    .dest = "HELLO",
                    .dest_stamp = kNew,
                    .lines = {kUpdate},
                    .copied = 1},
        OutcomeCase{.name = "SourceEarlier",
                    .stamp = kOld,
                    .dest = "newer",
                    .dest_stamp = kNew,
                    .lines = {kNewer}},
        OutcomeCase{.name = "TwoSecondsEarlier",
                    .stamp = kOld,
                    .dest = "newer",
                    .dest_stamp = kOldPlus2s,
                    .lines = {kNewer}},
        OutcomeCase{.name = "SourceEarlierWithO",
                    .switches = "/O",
                    .stamp = kOld,
                    .dest = "newer",
                    .dest_stamp = kNew,
                    .lines = {kUpdate},
                    .copied = 1},
        OutcomeCase{.name = "MissingWithN",
                    .switches = "/N",
                    .lines = {"Dest file D:\\BACKUP\\A.TXT Not added "}},
        OutcomeCase{.name = "OlderDestinationWithN",
                    .switches = "/N",
                    .dest = "old!!",
                    .lines = {kUpdate},
                    .copied = 1},
        OutcomeCase{.name = "HiddenWithX",
                    .switches = "/X",
                    .attribute = 0x22,
                    .lines = {"C:\\DATA\\A.TXT is Hidden or System Attribute not copying "}},
        OutcomeCase{.name = "SystemWithX",
                    .switches = "/X",
                    .attribute = 0x24,
                    .lines = {"C:\\DATA\\A.TXT is Hidden or System Attribute not copying "}},
        OutcomeCase{.name = "HiddenCarriedWithoutX",
                    .attribute = 0x22,
                    .lines = {kAnnounceNew},
                    .copied = 1,
                    .copy_attribute = 0x22},
        OutcomeCase{.name = "ReadOnlyDestination",
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {kReadOnly}},
        OutcomeCase{.name = "ReadOnlyDestinationWithR",
                    .switches = "/R",
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {"Read only override!! ", kUpdate},
                    .copied = 1,
                    .copy_attribute = 0x21},
        OutcomeCase{.name = "ReadOnlyDestinationWithL",
                    .switches = "/L",
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {"Read only override!!  Copy will not be read only ", kUpdate},
                    .copied = 1,
                    .copy_attribute = 0x20},
        OutcomeCase{.name = "ReadOnlyOverrideWithHKeepsReadOnly",
                    .switches = "/R /H",
                    .attribute = 0x26,
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {"Read only override!! ", kUpdate},
                    .copied = 1,
                    .copy_attribute = 0x21},
        OutcomeCase{.name = "HAndCDropEveryBit",
                    .switches = "/H /C",
                    .attribute = 0x27,
                    .lines = {kAnnounceNew},
                    .copied = 1,
                    .copy_attribute = 0x20},
        OutcomeCase{.name = "SameAndReadOnly",
                    .dest = "hello",
                    .dest_stamp = kNew,
                    .dest_attribute = 0x21,
                    .lines = {kSame, kReadOnly}},
        OutcomeCase{.name = "LargerDestination",
                    .dest = "0123456789",
                    .lines = {"", "Warning destination copy D:\\BACKUP\\A.TXT 10 ",
                              " Size is Larger then C:\\DATA\\A.TXT 5 ", ""}},
        OutcomeCase{.name = "LargerDestinationWithS",
                    .switches = "/S",
                    .dest = "0123456789",
                    .lines = {"Updating C:\\DATA\\A.TXT  5  to D:\\BACKUP\\A.TXT  10 "},
                    .copied = 1},
        OutcomeCase{.name = "SameAndLarger",
                    .dest = "0123456789",
                    .dest_stamp = kNew,
                    .lines = {kSame, "", "Warning destination copy D:\\BACKUP\\A.TXT 10 ",
                              " Size is Larger then C:\\DATA\\A.TXT 5 ", ""}},
        OutcomeCase{.name = "OneByteDestinationNeverWarned",
                    .content = "",
                    .dest = "x",
                    .lines = {"Updating C:\\DATA\\A.TXT  0  to D:\\BACKUP\\A.TXT  0 "},
                    .copied = 1},
        OutcomeCase{.name = "ZeroByteDestinationNeverWarned",
                    .content = "",
                    .dest = "",
                    .lines = {"Updating C:\\DATA\\A.TXT  0  to D:\\BACKUP\\A.TXT  0 "},
                    .copied = 1},
        OutcomeCase{.name = "TwoByteDestinationWarned",
                    .content = "",
                    .dest = "xy",
                    .lines = {"", "Warning destination copy D:\\BACKUP\\A.TXT 2 ",
                              " Size is Larger then C:\\DATA\\A.TXT 0 ", ""}},
        OutcomeCase{.name = "SystemFileName",
                    .file = "RADIO.SYS",
                    .lines = {" Not Copying... C:\\DATA\\RADIO.SYS"}},
        OutcomeCase{.name = "DosSystemFile",
                    .file = "MSDOS.SYS",
                    .attribute = 0x27,
                    .lines = {" Not Copying... C:\\DATA\\MSDOS.SYS"}},
        OutcomeCase{.name = "ArchiveBitClearWithB",
                    .switches = "/B",
                    .attribute = 0x00,
                    .lines = {"Not Copying C:\\DATA\\A.TXT Archived Already..."},
                    .source_attribute = 0x00},
        OutcomeCase{.name = "ArchiveBitSetWithB",
                    .switches = "/B",
                    .lines = {kAnnounceNew},
                    .copied = 1,
                    .copy_attribute = 0x20,
                    .source_attribute = 0x00},
        OutcomeCase{.name = "NoVerifyKeepsArchiveBit",
                    .switches = "/B /W",
                    .lines = {kAnnounceNew},
                    .copied = 1,
                    .source_attribute = 0x20},
        OutcomeCase{.name = "TestModeCopiesNothing",
                    .switches = "/E",
                    .lines = {kAnnounceNew, "Test Mode no copy "}},
        OutcomeCase{.name = "TestModeLeavesArchiveBit",
                    .switches = "/E /B",
                    .dest = "old!!",
                    .lines = {kUpdate, "Test Mode no copy "},
                    .source_attribute = 0x20},
        OutcomeCase{.name = "TestModeMakesNoOverride",
                    .switches = "/E /R",
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {kUpdate, "Test Mode no copy "}},
        OutcomeCase{.name = "ConfirmNoLeavesReadOnlyDestination",
                    .switches = "/R /P",
                    .keys = "N",
                    .dest = "old!!",
                    .dest_attribute = 0x21,
                    .lines = {"", "Do you wish to Copy C:\\DATA\\A.TXT ? Y/N "}}),
    [](const testing::TestParamInfo<OutcomeCase>& param_info) {
      // Without this function the cases would be numbered, and a failure would not show which
      // outcome broke.
      return std::string(param_info.param.name);
    });

TEST_F(CopyJobTest, ConfirmAnswers) {
  struct Case {
    const char* keys;
    std::vector<std::string> lines;
    int reviewed;
    int copied;
  };
  // The question is printed without a line end, and confirm ends the line once Y or N is read. An
  // empty line goes before it each time it is asked, hence the "" in front of ask in the cases.
  const std::string ask = "Do you wish to Copy C:\\DATA\\A.TXT ? Y/N ";
  const std::string interrupted = "Manual Interupted Do you wish to Continue Copying ? Y/N ";
  // In the third case x is no answer and only beeps, Escape brings up the second question, the
  // first Y continues, and the second Y answers the file's question when it is asked again. The
  // escape \x1b ends before Y, which is no hex digit. confirm compares with capitals, so the case
  // "n" rests on read_key folding the letter.
  const std::vector<Case> cases = {
      {"Y", {"", ask, kAnnounceNew}, 1, 1},
      {"n", {"", ask}, 1, 0},
      {"x\x1bYY", {"", ask, interrupted, "", ask, kAnnounceNew}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // A copy left by the case before would have the source's stamp, and judge would report it as
    // the same without asking anything.
    harness_.dos().delete_files("D:\\BACKUP\\*.*");
    // An error number that the delete may have left must not be taken for one of the run's own.
    harness_.dos().clear_error();
    put_file("C:\\DATA\\A.TXT", "hello");
    harness_.console().type(c.keys);
    EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /P").output,
              job_output(c.lines, c.reviewed, c.copied));
    // The reported count and the disk have to agree: the copy exists exactly when the totals say
    // 1.
    EXPECT_EQ(find("D:\\BACKUP\\A.TXT").has_value(), c.copied == 1);
  }
}

TEST_F(CopyJobTest, ConfirmEscapeThenNoEndsTheJob) {
  put_file("C:\\DATA\\A.TXT", "hello");
  put_file("C:\\DATA\\B.TXT", "world");
  // Escape goes to the file's question and N to the one about continuing, which sets stop_job.
  // confirm then returns kStop and the pass ends, so B.TXT is not reached and the totals show 1
  // reviewed, not 2.
  harness_.console().type("\x1bN");
  // N leaves the question's line open; the totals begin with its end.
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /P").output,
            std::string(kBanner) + "\r\n\r\nDo you wish to Copy C:\\DATA\\A.TXT ? Y/N \r\n" +
                "Manual Interupted Do you wish to Continue Copying ? Y/N " + totals(1, 0));
  EXPECT_FALSE(find("D:\\BACKUP\\A.TXT").has_value());
}

TEST_F(CopyJobTest, ConfirmAtTheEndOfInputStopsTheJob) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // confirm leaves its key loop on Y, N or Escape alone and beeps at anything else, so the end of
  // input has to arrive as keys that lead out of both questions.
  harness_.console().end_input();
  // Escape first, then N: the job stops instead of waiting for ever.
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /P").output,
            std::string(kBanner) + "\r\n\r\nDo you wish to Copy C:\\DATA\\A.TXT ? Y/N \r\n" +
                "Manual Interupted Do you wish to Continue Copying ? Y/N " + totals(1, 0));
}

TEST_F(CopyJobTest, TraceShowsTheStampsAndTheSizesReadBack) {
  put_file("C:\\DATA\\A.TXT", "hello", kNew);
  put_file("C:\\DATA\\B.TXT", "bee", kNew);
  put_file("D:\\BACKUP\\B.TXT", "bee", kNew, 0x21);
  // A pair in the dump is source = destination. A.TXT has no destination, so its right-hand values
  // are 0 and its size pair is 5 = 0. For B.TXT the attributes 0x20 and 0x21 show as 32 = 33. The
  // dump comes after the messages on stamps and read-only but before the copy line, because judge
  // prints it and copy_turn runs later. B.TXT is not copied and so has no result line.
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /T").output,
            job_output({"Header  95 = 0  3 = 0  2 = 0  8 = 0  30 = 0  10 = 0  5 = 0 ",
                        "        0 = 0  32 = 0 Name C:\\DATA\\A.TXT", "", kAnnounceNew, "",
                        "Result code  0 = 0   5 = 5 ", "",
                        "Dest file D:\\BACKUP\\B.TXT is Same as orginal ",
                        "Dest file D:\\BACKUP\\B.TXT is read only ",
                        "Header  95 = 95  3 = 3  2 = 2  8 = 8  30 = 30  10 = 10  3 = 3 ",
                        "        0 = 0  32 = 33 Name C:\\DATA\\B.TXT", ""},
                       2, 1));
}

TEST_F(CopyJobTest, TestModeWritesNothingAnywhere) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // /F and /VDISK ask for a format and a label, yet neither may show up: prepare_new_disk returns
  // at once in a test run, and the pending label does not end the pass as it would in a real one.
  EXPECT_EQ(
      run("C:\\DATA\\*.TXT A: /E /F /VDISK /B").output,
      job_output({"Copying C:\\DATA\\A.TXT  5  to A:\\A.TXT  5 ", "Test Mode no copy "}, 1, 0));
  EXPECT_EQ(find("C:\\DATA\\A.TXT")->attribute, 0x20);
}

TEST_F(CopyJobTest, ArchiveMethodCopiesOnlyWhatChanged) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // An assertion, since the second run proves something only if this one copied the file and
  // cleared its archive bit.
  ASSERT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /B").output, job_output({kAnnounceNew}, 1, 1));
  // With the copy still there judge would report it as the same. Once it is gone the verdict is to
  // copy, and the file gets as far as the archive check.
  harness_.dos().delete_files("D:\\BACKUP\\A.TXT");
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /B").output,
            job_output({"Not Copying C:\\DATA\\A.TXT Archived Already..."}, 1, 0));
}

TEST_F(CopyJobTest, TransfersWholeChunksAndTheRest) {
  // The sizes lie on and around multiples of 4096; 100000 is 24 whole chunks (98304 bytes) and a
  // rest of 1696.
  const std::vector<size_t> sizes = {0, 1, 4095, 4096, 4097, 8192, 100000};
  for (size_t i = 0; i < sizes.size(); ++i) {
    put_file("C:\\DATA\\F" + std::to_string(i) + ".BIN", pattern(sizes[i], static_cast<int>(i)));
  }
  const testkit::JobRun result = run("C:\\DATA\\*.BIN D:\\BACKUP");
  // Compares just the end of the output, so the order of the seven copy lines does not matter. The
  // output must be at least as long as the totals for substr to work.
  EXPECT_EQ(result.output.substr(result.output.size() - totals(7, 7).size()), totals(7, 7));
  for (size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    const std::string name = "F" + std::to_string(i) + ".BIN";
    EXPECT_EQ(read_file("D:\\BACKUP\\" + name), pattern(sizes[i], static_cast<int>(i)));
    const std::optional<dos::FindData> copy = find("D:\\BACKUP\\" + name);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->date, dos_date(kNew));
    EXPECT_EQ(copy->time, dos_time(kNew));
  }
}

TEST_F(CopyJobTest, ReadsAndWritesInChunksOf4096Bytes) {
  struct Case {
    size_t size;
    int chunks;
  };
  // A size that is an exact multiple takes no extra call to discover the end of the file: 8192
  // bytes are 2 reads and not 3, and an empty file needs none. One byte over, 4097, costs a second
  // read and a second write.
  const std::vector<Case> cases = {{0, 0}, {4096, 1}, {4097, 2}, {8192, 2}};
  testkit::FaultDrive& source = fault_on('C', drive_c_);
  testkit::FaultDrive& dest = fault_on('D', drive_d_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    put_file("C:\\DATA\\X.BIN", pattern(c.size));
    // Without the delete, the copy from the case before would have an equal stamp, the file would
    // be skipped and both counts would be 0.
    harness_.dos().delete_files("D:\\BACKUP\\*.*");
    // The counters run on from case to case, so the calls of one run are a difference. Both are
    // read after the set-up, which keeps its own calls out.
    const int reads = source.calls(testkit::DriveOp::kRead);
    const int writes = dest.calls(testkit::DriveOp::kWrite);
    run("C:\\DATA\\X.BIN D:\\BACKUP");
    EXPECT_EQ(source.calls(testkit::DriveOp::kRead) - reads, c.chunks);
    EXPECT_EQ(dest.calls(testkit::DriveOp::kWrite) - writes, c.chunks);
    EXPECT_EQ(read_file("D:\\BACKUP\\X.BIN"), pattern(c.size));
  }
}

TEST_F(CopyJobTest, DestinationForms) {
  struct Case {
    const char* tail;
    std::string line;
    const char* copy;
  };
  // Has to exist before the last case runs: the lookup of D:NEWDIR must find a directory entry,
  // and only then does the file go into it instead of taking that name.
  std::filesystem::create_directories(drive_d_ / "NEWDIR");
  // The four copies land on four different paths, so no case meets another's copy and all of them
  // report a new file without any clean-up. In the last case the message keeps the path as typed,
  // relative to the drive, while the copy is looked for under its full path.
  const std::vector<Case> cases = {
      // A source without wildcards names one file; the destination gets its name only.
      {"C:\\DATA\\A.TXT D:", "Copying C:\\DATA\\A.TXT  5  to D:\\A.TXT  5 ", "D:\\A.TXT"},
      {"C:\\DATA\\A.TXT D:\\BACKUP", kAnnounceNew, "D:\\BACKUP\\A.TXT"},
      {"C:\\DATA\\*.TXT D:\\NEW.TXT", "Copying C:\\DATA\\A.TXT  5  to D:\\NEW.TXT  5 ",
       "D:\\NEW.TXT"},
      // A destination that names a directory without a backslash is found as one.
      {"C:\\DATA\\*.TXT D:NEWDIR", "Copying C:\\DATA\\A.TXT  5  to D:NEWDIR\\A.TXT  5 ",
       "D:\\NEWDIR\\A.TXT"},
  };
  put_file("C:\\DATA\\A.TXT", "hello");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    EXPECT_EQ(run(c.tail).output, job_output({c.line}, 1, 1));
    EXPECT_EQ(read_file(c.copy), "hello");
  }
}

TEST_F(CopyJobTest, SourceItselfIsNeverWrittenOver) {
  put_file("C:\\DATA\\A.TXT", "hello");
  // /A turns equal stamps into a copy, so here the check for the same stored file is what sets the
  // verdict back to 0. Without it the copy would open its own source for writing and cut it to
  // nothing.
  for (const char* tail : {"C:\\DATA\\A.TXT C:\\DATA\\A.TXT /A /O", "C:\\DATA\\*.TXT C:\\DATA /A",
                           "C:\\DATA\\*.TXT C:\\DATA\\ /A"}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(run(tail).output,
              job_output({"Dest file C:\\DATA\\A.TXT is Same as orginal "}, 1, 0));
    EXPECT_EQ(read_file("C:\\DATA\\A.TXT"), "hello");
  }
  // The same directory through another drive: the stored file decides, not the letters.
  harness_.mount_host('E', drive_c_ / "DATA");
  for (const char* tail : {"C:\\DATA\\*.TXT E:\\ /A", "E:\\A.TXT C:\\DATA /A /O"}) {
    SCOPED_TRACE(tail);
    // The message names the destination as the job sees it, so the expected letter is the one the
    // tail does not start with.
    const std::string dest = tail[0] == 'C' ? "E:\\A.TXT" : "C:\\DATA\\A.TXT";
    EXPECT_EQ(run(tail).output, job_output({"Dest file " + dest + " is Same as orginal "}, 1, 0));
    EXPECT_EQ(read_file("C:\\DATA\\A.TXT"), "hello");
  }
}

TEST_F(CopyJobTest, SearchLimitWarnsOfTheFilesLeft) {
  // One file more than the limit: F0000 to F1499 are reviewed and F1500 is left over. They are
  // empty, since /N refuses them before their content matters.
  for (int i = 0; i < 1501; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.TXT", i);
    std::FILE* file = std::fopen((drive_c_ / "DATA" / name).c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  // DOS as it was looks at 1,500; /N keeps it to one line a file.
  harness_.set_strict_dos();
  // Needs the files to come in the order of their names, which the four-digit padding keeps equal
  // to the order of their numbers.
  std::string expected = std::string(kBanner) + "\r\n";
  for (int i = 0; i < 1500; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Dest file D:\\BACKUP\\F%04d.TXT Not added \r\n", i);
    expected += line;
  }
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP /N").output,
            expected + "Warning more than 1500 files in C:\\DATA\\ the rest were not reviewed\r\n" +
                totals(1500, 0));

  // A source without a directory has no prefix to show, so the warning builds the place from the
  // current drive and directory. That gives C:\DATA without the closing backslash that the full
  // path above has.
  harness_.set_current('C', "\\DATA");
  const testkit::JobRun relative = run("*.TXT D:\\BACKUP /N");
  EXPECT_NE(relative.output.find(
                "Warning more than 1500 files in C:\\DATA the rest were not reviewed\r\n"),
            std::string::npos);

  // 1500 files are all reviewed, and nothing is said.
  std::filesystem::remove(drive_c_ / "DATA" / "F1500.TXT");
  // The limit is reached here too, but the probe for one more entry finds none, so the pass ends
  // without a warning.
  const testkit::JobRun exact = run("C:\\DATA\\*.TXT D:\\BACKUP /N");
  EXPECT_EQ(exact.output.find("Warning"), std::string::npos);
  EXPECT_NE(exact.output.find(totals(1500, 0)), std::string::npos);
}

}  // namespace
}  // namespace trasko::copy_test
