/*
 * Runs label_command, read_label and write_label on floppy images and a host directory, with a
 * test harness standing in for the machine. A fixture writes and mounts the disks; the tests set
 * and check labels straight through DosServices, so the code under test is not its own witness.
 * The case table covers a single label_command call from a given state. The later tests cover what
 * lasts between calls or lies outside the label: disk_number carried over a series, create against
 * rename, the failure count and the DOS error number.
 */
#include "trasko/label/volume_label.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "trasko/program.h"

namespace trasko {
namespace {

uint8_t drive_number(char letter) { return static_cast<uint8_t>(letter - 'A' + 1); }

// Destination disks in A: (a series of three formatted 1.44M images), a source floppy in B:, and
// C: as a host directory.
class LabelTest : public testing::Test {
 protected:
  // The images are written before they are mounted, because a mounted image whose file is missing
  // acts as an unformatted disk; two tests below use that on purpose.
  LabelTest() {
    for (const char* name : {"dest1.img", "dest2.img", "dest3.img", "source.img"}) {
      // A constructor cannot hold an ASSERT, which returns from the function it is in, so a failed
      // write is reported and set-up goes on.
      EXPECT_TRUE(testing_media::write_floppy(harness_.root() / name, media::FloppyType::k1440K));
    }
    harness_.mount_host('C');
    // The list puts three disks on one drive: the first is in it now, and change_disk('A') brings
    // in the next.
    harness_.mount_floppy('A', "dest1.img,dest2.img,dest3.img");
    harness_.mount_floppy('B', "source.img");
  }

  // Built at the first call and then kept for the whole test, so outcome.failures adds up over
  // several label calls. The reference members of Platform rule out assignment, hence emplace.
  Program& program() {
    if (!program_) {
      program_.emplace(Platform{harness_.dos(), harness_.image_bios(), harness_.console()});
    }
    return *program_;
  }
  dos::DosServices& dos() { return harness_.dos(); }
  std::string label_of(char letter) {
    return dos().find_volume_label(drive_number(letter)).value_or("");
  }
  // The caller pads the text to eleven bytes. A failed ASSERT leaves only this helper, and the
  // calling test goes on.
  void give_label(char letter, const std::string& label11) {
    ASSERT_TRUE(dos().create_volume_label(drive_number(letter), label11));
  }
  // Holds everything printed since the test began, not just the last call's text.
  const std::string& output() { return harness_.console().output(); }

  // Declared before program_ so that it is destroyed after it: Program keeps references to the
  // harness's objects.
  testkit::JobHarness harness_;
  std::optional<Program> program_;
};

// The rows below fill this by position, so a field added in the middle shifts every value after
// it.
struct LabelCase {
  const char* title;
  int16_t pending;
  std::string dest_label;    // the label A: has before, "" for none
  std::string source_label;  // the label of the floppy in B:, "" for none
  std::string source_spec;
  // label_command asks DOS about the source drive itself, so this value must not affect any
  // result.
  int16_t source_removable;  // as the driver found it for the source
  std::string drive_and_name;
  // 0 means no numbered series has begun; above 0 it is the last number given out.
  int16_t disk_number;
  // After the call:
  std::string output;
  // Compared byte for byte: eleven characters with trailing blanks, or "" when the disk has no
  // label.
  std::string label;  // A:'s label
  int16_t want_disk_number;
  // -1 after the unnumbered path, -2 after a numbered label, and unchanged when nothing was
  // pending.
  int16_t want_pending;
};

// Failures name the case by its title.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.title; }

// The cut comes before the trim: "  ABCDEFGHIJKLMN" is cut to "  ABCDEFGHI", trimmed to nine
// letters, then padded with two blanks on the disk. A series starting at 0 goes through -1 and
// back to 0 before it is raised to 1, while 41 is simply raised to 42. "DISK NO 1000" has twelve
// characters, so the screen shows it whole and the disk gets eleven. Only the unnumbered path
// prints an empty line after its message.
const LabelCase kLabelCases[] = {
    {"named label on an unlabelled disk", 1, "", "", "B:*.*", -1, "A:BACKUP", 0,
     "Label Disk A:BACKUP\r\n\r\n", "BACKUP     ", 0, -1},
    {"named label over an existing one", 1, "OLD        ", "", "B:*.*", -1, "A:BACKUP", 0,
     "Disk Has Existing Volume OLD        \r\n\r\n", "BACKUP     ", 0, -1},
    {"name cut to eleven", 1, "", "", "B:*.*", -1, "A:ABCDEFGHIJKLMN", 0,
     "Label Disk A:ABCDEFGHIJK\r\n\r\n", "ABCDEFGHIJK", 0, -1},
    {"name cut before its blanks are trimmed", 1, "", "", "B:*.*", -1, "A:  ABCDEFGHIJKLMN", 0,
     "Label Disk A:ABCDEFGHI\r\n\r\n", "ABCDEFGHI  ", 0, -1},
    {"label refused by DOS keeps the disk as it was", 1, "OLD        ", "", "B:*.*", -1,
     "A:MY.DISK", 0, "Disk Has Existing Volume OLD        \r\n\r\n", "OLD        ", 0, -1},
    {"no name: the removable source's label", 1, "", "SRC        ", "B:\\DATA\\*.*", -1, "A:", 0,
     "Label Disk A:SRC        \r\n\r\n", "SRC        ", 0, -1},
    {"blanks-only name: the removable source's label", 1, "", "SRC        ", "B:*.*", -1,
     "A:    ", 0, "Label Disk A:SRC        \r\n\r\n", "SRC        ", 0, -1},
    {"no name, unlabelled removable source: eleven blanks refused", 1, "", "", "B:*.*", -1, "A:", 0,
     "Label Disk A:\r\n\r\n", "", 0, -1},
    {"no name, source on a drive DOS does not know: taken as removable", 1, "", "", "Q:*.*", 14,
     "A:", 0, "Label Disk A:\r\n\r\n", "", 0, -1},
    {"no name, host source: numbered", 1, "", "", "C:\\DATA\\*.*", 0, "A:", 0,
     "Label Disk A:DISK NO 1\r\n", "DISK NO 1  ", 1, -2},
    {"blanks-only name, host source: numbered", 1, "", "", "C:*.*", 0, "A:   ", 0,
     "Label Disk A:DISK NO 1\r\n", "DISK NO 1  ", 1, -2},
    {"no name, source without a drive: numbered", 1, "", "", "*.*", -1, "A:", 0,
     "Label Disk A:DISK NO 1\r\n", "DISK NO 1  ", 1, -2},
    {"host source and a name", 1, "", "", "C:\\*.*", 0, "A:BACKUP", 0,
     "Label Disk A:BACKUP\r\n\r\n", "BACKUP     ", 0, -1},
    {"numbered labels go on from the last number", 1, "", "", "C:*.*", 0, "A:", 41,
     "Label Disk A:DISK NO 42\r\n", "DISK NO 42 ", 42, -2},
    {"DISK NO 100 is eleven characters", 1, "", "", "C:*.*", 0, "A:", 99,
     "Label Disk A:DISK NO 100\r\n", "DISK NO 100", 100, -2},
    {"DISK NO 1000 is written as DISK NO 100", 1, "", "", "C:*.*", 0, "A:", 999,
     "Label Disk A:DISK NO 1000\r\n", "DISK NO 100", 1000, -2},
    {"numbered label over an existing one counts", 1, "OLD        ", "", "C:*.*", 0, "A:", 4,
     "Disk Has Existing Volume OLD        \r\n", "DISK NO 5  ", 5, -2},
    {"nothing pending", 0, "OLD        ", "SRC        ", "B:*.*", -1, "A:BACKUP", 0, "",
     "OLD        ", 0, 0},
    {"label already written", -2, "", "", "C:*.*", 0, "A:", 3, "", "", 3, -2},
};

class LabelCommandTest : public LabelTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelCommandTest, WritesAndReports) {
  const LabelCase& c = GetParam();
  if (!c.dest_label.empty()) give_label('A', c.dest_label);
  if (!c.source_label.empty()) give_label('B', c.source_label);

  // Copies, because label_command changes both through references and the case is const.
  int16_t pending = c.pending;
  int16_t disk_number = c.disk_number;
  label_command(program(), pending, c.drive_and_name, c.source_spec, c.source_removable,
                disk_number);

  EXPECT_EQ(output(), c.output);
  EXPECT_EQ(label_of('A'), c.label);
  EXPECT_EQ(disk_number, c.want_disk_number);
  EXPECT_EQ(pending, c.want_pending);
  EXPECT_EQ(label_of('B'), c.source_label);  // the source disk is never changed
}

INSTANTIATE_TEST_SUITE_P(Label, LabelCommandTest, testing::ValuesIn(kLabelCases),
                         [](const testing::TestParamInfo<LabelCase>& case_info) {
                           // Test names must be unique and free of blanks and punctuation, so two
                           // titles that differ only in such characters would clash.
                           std::string name;
                           for (const char* p = case_info.param.title; *p != '\0'; ++p) {
                             const bool keep = (*p >= 'a' && *p <= 'z') ||
                                               (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
                             name += keep ? *p : '_';
                           }
                           return name;
                         });

TEST_F(LabelTest, NumberedLabelsRunAcrossTheDisksOfASeries) {
  // Outside the loop, unlike pending: the number must survive from disk to disk, while a pending
  // of -2 would make the next call return at once.
  int16_t disk_number = 0;
  for (int disk = 1; disk <= 3; ++disk) {
    if (disk > 1) dos().change_disk('A');
    int16_t pending = 1;  // the copy engine asks again for each new disk
    label_command(program(), pending, "A:", "C:\\*.*", 0, disk_number);
    EXPECT_EQ(pending, -2);
    EXPECT_EQ(disk_number, disk);
  }
  // "Label Disk" three times also shows that each disk change took effect; a disk already labelled
  // would give "Disk Has Existing Volume".
  EXPECT_EQ(output(),
            "Label Disk A:DISK NO 1\r\nLabel Disk A:DISK NO 2\r\nLabel Disk A:DISK NO 3\r\n");

  // mlabel reads the image files themselves, so the labels must have reached them first.
  dos().prepare_exit();  // every disk written out
  const std::string missing = testing_media::missing_tools_message();
  // The skip comes after the checks above, which therefore count even on a host without the tools.
  if (!missing.empty()) GTEST_SKIP() << missing;
  for (int disk = 1; disk <= 3; ++disk) {
    const std::string image = (harness_.root() / ("dest" + std::to_string(disk) + ".img")).string();
    const testing_media::ToolRun run = testing_media::run_tool("mlabel", {"-s", "-i", image, "::"});
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("DISK NO " + std::to_string(disk)), std::string::npos) << run.output;
  }
}

TEST_F(LabelTest, ReadLabelGivesElevenBytesOrNothing) {
  give_label('A', "MY DISK    ");
  EXPECT_EQ(read_label(program(), "A:"), "MY DISK    ");
  // Only the first character is used, in either case, and no colon is needed.
  EXPECT_EQ(read_label(program(), "a"), "MY DISK    ");
  EXPECT_EQ(read_label(program(), "B:"), "");  // no label
  EXPECT_EQ(read_label(program(), "C:"), "");  // a host directory holds none
  EXPECT_EQ(read_label(program(), "Q:"), "");  // no such drive
  EXPECT_EQ(read_label(program(), "1:"), "");  // no drive letter
  EXPECT_EQ(read_label(program(), ""), "");    // the current drive, C:
}

TEST_F(LabelTest, WriteLabelCreatesThenRenames) {
  write_label(program(), "A:", "FIRST");
  EXPECT_EQ(label_of('A'), "FIRST      ");
  // The disk now has a label, so this takes the rename path; the first eleven characters are
  // "SECOND NAME".
  write_label(program(), "A:", "SECOND NAME IS LONG");
  EXPECT_EQ(label_of('A'), "SECOND NAME");
  write_label(program(), "A:", "");  // blanks only: refused
  EXPECT_EQ(label_of('A'), "SECOND NAME");
  write_label(program(), "Q:", "OTHER");  // no such drive: nothing happens
  EXPECT_EQ(label_of('A'), "SECOND NAME");
  // Checked before the refused names, since the count covers the whole test: a blank label and an
  // unusable drive add nothing to it.
  EXPECT_EQ(program().outcome.failures, 0);
  // A label with a character DOS refuses is not written, and the job counts it as a failure.
  for (const char* refused : {"BAD.X", "A*B", "Q\"Q"}) {
    write_label(program(), "A:", refused);
    EXPECT_EQ(label_of('A'), "SECOND NAME") << refused;
  }
  EXPECT_EQ(program().outcome.failures, 3);
}

TEST_F(LabelTest, LabelCallsKeepTheErrorNumber) {
  harness_.mount_floppy('A', "blank.img");  // not there yet: an unformatted disk
  for (const char* drive : {"A:", "Q:", "B:", ""}) {
    // Set again for each drive, so that a change made in one round cannot carry into the next.
    dos().set_error_number(53);
    EXPECT_EQ(read_label(program(), drive), "") << drive;
    EXPECT_EQ(dos().error_number(), 53) << drive;
    write_label(program(), drive, "NAME");
    EXPECT_EQ(dos().error_number(), 53) << drive;
  }
  // Shows that the error number was also kept across a write that succeeded, not just across
  // failed ones.
  EXPECT_EQ(label_of('B'), "NAME       ");
}

TEST_F(LabelTest, UnreadableDestinationIsReportedAndLeftAlone) {
  harness_.mount_floppy('A', "blank.img");
  dos().install_critical_error_handler();
  int16_t pending = 1;
  int16_t disk_number = 0;
  // An unreadable disk reads as "", the same as an unlabelled one, so the message is "Label Disk".
  // It is printed before the write, and pending becomes -1 whatever the write does, because
  // write_label returns no result.
  label_command(program(), pending, "A:BACKUP", "C:\\*.*", 0, disk_number);
  dos().restore_critical_error_handler();
  EXPECT_EQ(output(), "Label Disk A:BACKUP\r\n\r\n");
  EXPECT_EQ(pending, -1);
  // The failed write must not bring the image file into being.
  EXPECT_FALSE(std::filesystem::exists(harness_.root() / "blank.img"));
}

}  // namespace
}  // namespace trasko
