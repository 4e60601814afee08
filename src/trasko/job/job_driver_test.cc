#include "trasko/job/job_driver.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_names.h"
#include "testing/trasko/fake_job_steps.h"
#include "testing/trasko/image_platform.h"
#include "testing/trasko/job_text.h"

namespace trasko {
namespace {

using job_text::dir_lines;
using job_text::totals;
using testing::ElementsAre;
using testing::IsEmpty;

// Home is the root of C:, a fixed drive; A: and B: are floppies. Tests that need another current
// directory change to it before run(), because the operands are resolved against it there.
class JobDriverTest : public testing::Test {
 protected:
  // The capacity bounds the list of directories the walk can keep; 1000 is far more than these
  // trees need, and OverflowTest passes 2 to go past it.
  explicit JobDriverTest(int16_t capacity = 1000) : platform_(capacity) {
    // job_steps() is reached through a free function and outlives the fixture, so it is reset
    // here; otherwise the passes and results set by one test would show up in the next.
    job_steps() = JobSteps{};
    platform().add_drive('C');
    // The second argument makes the drive removable, which decides whether the job asks for
    // another floppy when the drive is the source.
    platform().add_drive('A', true);
    platform().add_drive('B', true);
  }

  // The tree of C:\SRC: A.TXT, X (no .TXT file; Y with B.TXT) and Z with C.TXT and D.TXT.
  void add_example_tree() {
    // For *.TXT this gives four files in three directories, hence three marks, three passes and
    // totals(4, 4). X has only a .DOC file of its own, so it is listed only when empty directories
    // are taken.
    platform().add_file("C:\\SRC\\A.TXT");
    platform().add_file("C:\\SRC\\X\\NOTE.DOC");
    platform().add_file("C:\\SRC\\X\\Y\\B.TXT");
    platform().add_file("C:\\SRC\\Z\\C.TXT");
    platform().add_file("C:\\SRC\\Z\\D.TXT");
  }

  // Runs the job on these operands, as start-up leaves them.
  void run(const std::string& source, const std::string& dest) {
    program().job.source_spec = source;
    program().job.dest_spec = dest;
    // The driver does not return, so the end of the program arrives as an exception; catching it
    // lets the test look at the state left behind.
    try {
      run_copy_job(program());
      ADD_FAILURE() << "the job returned";
    } catch (const dos::ProgramExit& exit) {
      // Error exits and a failed format come through here as well, so they too must end with
      // status 0.
      EXPECT_EQ(exit.status, 0);
    }
  }

  // Gives the passes as "source > destination" in the order they ran, so one comparison checks
  // both the pairing and the order.
  std::vector<std::string> pass_specs() const {
    std::vector<std::string> specs;
    for (const PassCall& call : job_steps().passes) {
      specs.push_back(call.source_spec + " > " + call.dest_spec);
    }
    return specs;
  }

  ImagePlatform& platform() { return platform_; }
  testkit::RecordingDos& dos() { return platform_.dos; }
  Program& program() { return platform_.program; }
  OptionFlags& options() { return platform_.program.options; }
  const std::vector<std::string>& console_log() const { return platform_.console.log(); }

  ImagePlatform platform_;
};

// Without the subdirectory option nothing is walked or rebuilt: both operands reach the single
// pass exactly as typed.
TEST_F(JobDriverTest, PlainJobRunsOnePassThenTheTotals) {
  platform().add_file("C:\\DATA\\A.TXT");
  platform().add_file("C:\\DATA\\B.TXT");
  run("C:\\DATA\\*.TXT", "A:\\BACKUP");
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\DATA\\*.TXT > A:\\BACKUP"));
  // Recorded during the pass, this shows that the handler is in place while files are copied; the
  // log below shows it is taken out again before the end.
  EXPECT_TRUE(job_steps().passes[0].handler_installed);
  EXPECT_EQ(platform().output(), "PASS C:\\DATA\\*.TXT > A:\\BACKUP\r\n" + totals(2, 2));
  EXPECT_THAT(dos().handler_log(), ElementsAre("install", "restore"));
  EXPECT_THAT(job_steps().formats, ElementsAre("A:"));
  EXPECT_THAT(job_steps().labels, ElementsAre("A:"));
  EXPECT_EQ(program().job.disk_prepared, 1);
  EXPECT_EQ(program().job.source_removable, 0);
}

// No key is queued: a removable source alone does not bring the question, which the tests below
// get with the subdirectory option set.
TEST_F(JobDriverTest, PlainJobFromAFloppyAsksNothing) {
  platform().add_file("A:\\A.TXT");
  options().label_name = "WORK";
  run("A:*.*", "B:");
  EXPECT_EQ(platform().output(), "PASS A:*.* > B:\r\n" + totals(1, 1));
  // The label step gets the drive and the label name in one string; with no name set it gets just
  // the drive, as in "A:" above.
  EXPECT_THAT(job_steps().labels, ElementsAre("B:WORK"));
  // The flag is -1 for a removable source and 0 for a fixed one, so code that tests it must not
  // compare with 1.
  EXPECT_EQ(program().job.source_removable, -1);
}

TEST_F(JobDriverTest, DestinationWithoutADriveIsPreparedOnTheCurrentDrive) {
  run("C:\\*.*", "BACKUP");
  EXPECT_THAT(job_steps().formats, ElementsAre("C:"));
}

// A relative path after a drive letter lies below that drive's current directory, as DOS resolves
// it: the tree is rebuilt there, never from the drive's root over the files in it.
TEST_F(JobDriverTest, ARelativePathAfterADriveLetterIsBelowThatDrivesCurrentDirectory) {
  add_example_tree();
  options().subdirs = 1;
  // The current directory of A: is its root here, so A:BACKUP becomes A:\BACKUP, and the source's
  // own directory SRC is rebuilt below that.
  run("C:\\SRC\\*.TXT", "A:BACKUP");
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\SRC\\*.TXT > A:\\BACKUP\\SRC",
                                        "C:\\SRC\\X\\Y\\*.TXT > A:\\BACKUP\\SRC\\X\\Y",
                                        "C:\\SRC\\Z\\*.TXT > A:\\BACKUP\\SRC\\Z"));
}

TEST_F(JobDriverTest, WholeDiskWithoutASourceDriveStopsBeforeAnything) {
  options().whole_disk = 1;
  options().subdirs = 1;
  run("*.*", "A:");
  EXPECT_EQ(platform().output(), "\r\nError /I Option Requires a Source Drive Spec \r\n\r\n");
  // The beep comes after the lines.
  EXPECT_THAT(console_log(), ElementsAre("bell@" + std::to_string(platform().output().size())));
  // This check comes before the handler is installed, so there is nothing to restore; the source
  // path errors further down come later and show both calls.
  EXPECT_THAT(dos().handler_log(), IsEmpty());
  EXPECT_THAT(job_steps().formats, IsEmpty());
  EXPECT_THAT(job_steps().passes, IsEmpty());
}

TEST_F(JobDriverTest, FailedFormatEndsTheJobWithTheHandlerRestored) {
  // The failing result ends the job between the format and the label, so neither a pass nor the
  // totals follow, but the handler still has to be restored.
  job_steps().format_result = -3;
  run("C:\\*.*", "A:");
  EXPECT_EQ(platform().output(), "");
  EXPECT_THAT(dos().handler_log(), ElementsAre("install", "restore"));
  EXPECT_THAT(job_steps().labels, IsEmpty());
  EXPECT_THAT(job_steps().passes, IsEmpty());
}

TEST_F(JobDriverTest, TestModeNeitherFormatsNorLabels) {
  options().test_scan = 1;
  run("C:\\*.*", "A:");
  EXPECT_THAT(job_steps().formats, IsEmpty());
  EXPECT_THAT(job_steps().labels, IsEmpty());
  // The flag is set even though nothing was formatted or labelled, so it cannot be read as proof
  // that a format took place.
  EXPECT_EQ(program().job.disk_prepared, 1);
}

// The walk prints one mark for each directory it lists: SRC, X\Y and Z give "***". The directory
// lines follow, and the passes start only after the targets have been made.
TEST_F(JobDriverTest, TreeJobWalksMakesTheTargetsAndRunsOnePassPerEntry) {
  add_example_tree();
  options().subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:");
  EXPECT_EQ(platform().output(), "***" + dir_lines("A:") +
                                     "PASS C:\\SRC\\*.TXT > A:\\SRC\r\n"
                                     "PASS C:\\SRC\\X\\Y\\*.TXT > A:\\SRC\\X\\Y\r\n"
                                     "PASS C:\\SRC\\Z\\*.TXT > A:\\SRC\\Z\r\n" +
                                     totals(4, 4));
  // The cursor goes back over the marks.
  EXPECT_THAT(console_log(), ElementsAre("save@0", "hide@0", "restore@3", "show@3"));
  // X has no entry of its own, yet A:\SRC\X has to be made on the way to Y.
  EXPECT_TRUE(platform().is_dir("A:\\SRC\\X\\Y"));
  EXPECT_TRUE(platform().is_dir("A:\\SRC\\Z"));
  // The home drive and directory are current again for the passes.
  EXPECT_EQ(job_steps().passes[0].current, "C:\\");
  EXPECT_EQ(program().job.files_reviewed, 4);
  EXPECT_EQ(program().job.files_copied, 4);
}

TEST_F(JobDriverTest, EmptyDirectoriesAreTakenAndNotAnnouncedAsLeftOut) {
  add_example_tree();
  options().subdirs = 1;
  options().empty_dirs = 1;
  run("C:\\SRC\\*.TXT", "A:\\BACKUP");
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\SRC\\*.TXT > A:\\BACKUP\\SRC",
                                        "C:\\SRC\\X\\*.TXT > A:\\BACKUP\\SRC\\X",
                                        "C:\\SRC\\X\\Y\\*.TXT > A:\\BACKUP\\SRC\\X\\Y",
                                        "C:\\SRC\\Z\\*.TXT > A:\\BACKUP\\SRC\\Z"));
  // X now counts, which makes four marks. The text runs from the target drive line straight to the
  // first PASS, so the line saying that only directories with matching files will be made must be
  // absent.
  EXPECT_NE(
      platform().output().find("****\r\nCreating Directory(s) on Target Drive A:\r\n\r\nPASS"),
      std::string::npos);
}

// MAKETREE pairs each entry's target with its source directory, and so does the driver again
// before the entry's pass, which writes into that target; /G writes into the operand and pairs
// nothing.
TEST_F(JobDriverTest, EveryPassIntoARebuiltDirectoryIsPairedWithItsSourceDirectory) {
  add_example_tree();
  options().subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:\\BACKUP");
  // Three pairings come from making the targets and the same three again from the passes. The last
  // number equals the count of directories in the source path: SRC gives 1, SRC\Z gives 2 and
  // SRC\X\Y gives 3.
  EXPECT_THAT(
      dos().carry_calls(),
      ElementsAre("C:\\SRC > A:\\BACKUP\\SRC 1", "C:\\SRC\\X\\Y > A:\\BACKUP\\SRC\\X\\Y 3",
                  "C:\\SRC\\Z > A:\\BACKUP\\SRC\\Z 2", "C:\\SRC > A:\\BACKUP\\SRC 1",
                  "C:\\SRC\\X\\Y > A:\\BACKUP\\SRC\\X\\Y 3", "C:\\SRC\\Z > A:\\BACKUP\\SRC\\Z 2"));

  // A second platform starts with an empty log, so the six pairings above cannot hide one made
  // under strip_subdirs.
  ImagePlatform stripped;
  stripped.add_drive('C');
  stripped.add_drive('A', true);
  stripped.add_file("C:\\SRC\\X\\B.TXT");
  stripped.program.options.subdirs = 1;
  stripped.program.options.strip_subdirs = 1;
  stripped.program.job.source_spec = "C:\\SRC\\*.TXT";
  stripped.program.job.dest_spec = "A:\\ALL";
  EXPECT_THROW(run_copy_job(stripped.program), dos::ProgramExit);
  EXPECT_THAT(stripped.dos.carry_calls(), IsEmpty());
}

TEST_F(JobDriverTest, NothingMatchingPrintsTheLinesRunsNoPassAndCountsZero) {
  platform().add_file("C:\\SRC\\X\\A.DOC");
  options().subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:");
  // With no entry there is no mark, but the directory lines and the totals are still printed.
  EXPECT_EQ(platform().output(), dir_lines("A:") + totals(0, 0));
  EXPECT_THAT(job_steps().passes, IsEmpty());
}

// With no tree to rebuild, the directory lines are left out and the driver makes no directory, not
// even A:\ALL; files from different directories all go to that one target.
TEST_F(JobDriverTest, StripSubdirsSendsEveryPassToTheDestinationOperand) {
  add_example_tree();
  options().subdirs = 1;
  options().strip_subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:\\ALL");
  EXPECT_EQ(platform().output(), std::string("***") +
                                     "PASS C:\\SRC\\*.TXT > A:\\ALL\r\n"
                                     "PASS C:\\SRC\\X\\Y\\*.TXT > A:\\ALL\r\n"
                                     "PASS C:\\SRC\\Z\\*.TXT > A:\\ALL\r\n" +
                                     totals(4, 4));
  EXPECT_THAT(dos().make_calls(), IsEmpty());
}

TEST_F(JobDriverTest, TestModePrintsTheLinesAndComputesTargetsWithoutMakingThem) {
  add_example_tree();
  options().subdirs = 1;
  options().test_scan = 1;
  run("C:\\SRC\\*.TXT", "A:");
  // The targets are worked out as in a real run, so the output differs only in the totals: four
  // files reviewed, none copied.
  EXPECT_EQ(platform().output(), "***" + dir_lines("A:") +
                                     "PASS C:\\SRC\\*.TXT > A:\\SRC\r\n"
                                     "PASS C:\\SRC\\X\\Y\\*.TXT > A:\\SRC\\X\\Y\r\n"
                                     "PASS C:\\SRC\\Z\\*.TXT > A:\\SRC\\Z\r\n" +
                                     totals(4, 0));
  EXPECT_THAT(dos().make_calls(), IsEmpty());
}

TEST_F(JobDriverTest, RootEntryPassLooksAtTheRootsFiles) {
  platform().add_file("C:\\ROOT.TXT");
  platform().add_file("C:\\DOC\\D.TXT");
  options().subdirs = 1;
  run("C:\\*.TXT", "A:");
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\*.TXT > A:\\", "C:\\DOC\\*.TXT > A:\\DOC"));
}

// The source as typed and the specification that the pass over the root files must receive.
struct WholeDiskCase {
  const char* source;
  const char* root_spec;
};

class WholeDiskTest : public JobDriverTest, public testing::WithParamInterface<WholeDiskCase> {};

// The two marks stand for the root and DOC, so the walk comes before the root files are copied.
// The root entry is then dropped from the list; if it stayed, ROOT.TXT would be passed twice and
// the totals would not be 2.
TEST_P(WholeDiskTest, RootFilesFirstThenTheListWithoutTheRootEntry) {
  platform().add_file("A:\\ROOT.TXT");
  platform().add_file("A:\\DOC\\D.TXT");
  options().whole_disk = 1;
  options().subdirs = 1;
  // The source is a floppy and the tree option is on, so the job ends with the question and needs
  // this answer.
  platform().type("N");
  run(GetParam().source, "B:");
  const std::string root_spec = GetParam().root_spec;
  EXPECT_EQ(platform().output(),
            "**Copying Root Files...\r\n\r\n"
            "PASS " +
                root_spec +
                " > B:\r\n"
                "\r\nCreating Directory(s) on Target Drive B:\r\n"
                "Only Directorys With Files that match Filespec will Be Made.\r\n\r\n"
                "PASS A:\\DOC\\*.* > B:\\DOC\r\n" +
                totals(2, 2) +
                "\r\nDo you have another floppy Disk to copy to Destination "
                "(Y/N)? N\r\n");
  EXPECT_TRUE(platform().is_dir("B:\\DOC"));
}

// With or without the backslash, the root pass must get the same rooted specification.
INSTANTIATE_TEST_SUITE_P(Sources, WholeDiskTest,
                         testing::Values(WholeDiskCase{"A:*.*", "A:\\*.*"},
                                         WholeDiskCase{"A:\\*.*", "A:\\*.*"}),
                         testkit::numbered_by(&WholeDiskCase::source));

// How the source operand is split, seen through the passes or the error exits. Home is C:\WORK.
struct SourceCase {
  const char* source;
  const char* outcome;  // the first pass's source_spec, or the error line
};

class SourceResolutionTest : public JobDriverTest,
                             public testing::WithParamInterface<SourceCase> {};

TEST_P(SourceResolutionTest, SourceGivesTheWalksStart) {
  platform().add_file("C:\\WORK\\W.TXT");
  platform().add_file("C:\\DATA\\D.TXT");
  platform().add_file("C:\\C.TXT");
  platform().add_file("A:\\DATA\\F.TXT");
  platform().add_file("A:\\R.TXT");
  // Standing in C:\WORK separates relative sources from rooted ones: *.TXT must start in C:\WORK
  // and \*.TXT in C:\.
  ASSERT_TRUE(dos().change_directory("C:\\WORK"));
  options().subdirs = 1;
  // Directories without a match stay in the list, so the first pass can stand for the place where
  // the walk starts.
  options().empty_dirs = 1;
  // Read only when the source is the floppy; sources on C: and the error exits leave the key
  // waiting.
  platform().type("N");
  run(GetParam().source, "B:");
  const std::string outcome = GetParam().outcome;
  if (outcome.rfind("Error", 0) == 0) {
    EXPECT_EQ(platform().output(), "\r\n" + outcome + "\r\n\r\n");
    // By the time the source is looked up the handler is installed, so these exits have to restore
    // it.
    EXPECT_THAT(dos().handler_log(), ElementsAre("install", "restore"));
    EXPECT_THAT(job_steps().passes, IsEmpty());
  } else {
    ASSERT_FALSE(job_steps().passes.empty());
    EXPECT_EQ(job_steps().passes[0].source_spec, outcome);
  }
}

// DATA\*.TXT fails because it is looked for below C:\WORK, although C:\DATA exists. A bare
// directory is accepted without a drive, as \DATA, but C:\DATA is an error. The message names the
// path without its drive for C:\NONE\*.* but keeps the drive for C:\DATA.
INSTANTIATE_TEST_SUITE_P(
    Sources, SourceResolutionTest,
    testing::Values(SourceCase{"A:\\DATA\\*.*", "A:\\DATA\\*.*"}, SourceCase{"A:*.*", "A:\\*.*"},
                    SourceCase{"A:\\*.*", "A:\\*.*"}, SourceCase{"*.TXT", "C:\\WORK\\*.TXT"},
                    SourceCase{"\\*.TXT", "C:\\*.TXT"}, SourceCase{"\\DATA", "C:\\DATA\\"},
                    SourceCase{"DATA\\*.TXT", "Error Finding Source Path DATA"},
                    SourceCase{"C:\\DATA", "Error Finding Source Path C:\\DATA"},
                    SourceCase{"C:\\NONE\\*.*", "Error Finding Source Path \\NONE"},
                    SourceCase{"Q:\\*.*", "Error Finding Source Drive Q:"}),
    testkit::numbered_by(&SourceCase::source));

TEST_F(JobDriverTest, ErrorExitLeavesTheDriveAsItIs) {
  platform().add_dir("A:\\OTHER");
  options().subdirs = 1;
  run("A:\\NONE\\*.*", "B:");
  // The source drive is made current before its path is looked up, and the error exit does not go
  // back to C:.
  EXPECT_EQ(dos().current_drive(), 'A');
}

TEST_F(JobDriverTest, DestinationWithoutADriveIsRebuiltBelowTheCurrentDirectory) {
  add_example_tree();
  platform().add_dir("C:\\WORK");
  ASSERT_TRUE(dos().change_directory("C:\\WORK"));
  options().subdirs = 1;
  run("C:\\SRC\\*.TXT", "BACKUP");
  // The resolved destination is written back into the job: BACKUP typed in C:\WORK is held as
  // drive C: and path \WORK\BACKUP, and the targets are built from these.
  EXPECT_EQ(program().job.dest_drive, "C:");
  EXPECT_EQ(program().job.dest_path, "\\WORK\\BACKUP");
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\SRC\\*.TXT > C:\\WORK\\BACKUP\\SRC",
                                        "C:\\SRC\\X\\Y\\*.TXT > C:\\WORK\\BACKUP\\SRC\\X\\Y",
                                        "C:\\SRC\\Z\\*.TXT > C:\\WORK\\BACKUP\\SRC\\Z"));
  EXPECT_TRUE(platform().is_dir("C:\\WORK\\BACKUP\\SRC\\X\\Y"));
  EXPECT_NE(platform().output().find("Creating Directory(s) on Target Drive C:\r\n"),
            std::string::npos);
}

TEST_F(JobDriverTest, AbsoluteDestinationWithoutADriveStaysOnTheCurrentDrive) {
  add_example_tree();
  options().subdirs = 1;
  run("C:\\SRC\\Z\\*.TXT", "\\OUT");
  // The source path is rebuilt from its root, not from the directory where the walk starts: the
  // target is \OUT\SRC\Z, not \OUT\Z.
  EXPECT_THAT(pass_specs(), ElementsAre("C:\\SRC\\Z\\*.TXT > C:\\OUT\\SRC\\Z"));
}

TEST_F(JobDriverTest, StopRequestLeavesTheLoopButTheQuestionFollows) {
  platform().add_file("A:\\ONE\\A.TXT");
  platform().add_file("A:\\TWO\\B.TXT");
  options().subdirs = 1;
  // The request is raised after the first pass, so TWO is listed but never copied, and the totals
  // show the one file of ONE.
  job_steps().after_pass = [](Program& program) { program.job.stop_job = 1; };
  platform().type("N");
  run("A:\\*.TXT", "C:");
  EXPECT_THAT(pass_specs(), ElementsAre("A:\\ONE\\*.TXT > C:\\ONE"));
  EXPECT_TRUE(platform().output().ends_with(totals(1, 1) +
                                            "\r\nDo you have another floppy Disk to copy to "
                                            "Destination (Y/N)? N\r\n"));
}

TEST_F(JobDriverTest, StopRequestInTheRootFilesPassSkipsTheList) {
  platform().add_file("A:\\R.TXT");
  platform().add_file("A:\\ONE\\A.TXT");
  options().whole_disk = 1;
  options().subdirs = 1;
  // Here the request comes from the pass over the root files, before the directories are
  // announced, so the driver must check it there as well as in the loop.
  job_steps().after_pass = [](Program& program) { program.job.stop_job = 1; };
  run("A:\\*.*", "C:");
  EXPECT_THAT(pass_specs(), ElementsAre("A:\\*.* > C:"));
  EXPECT_EQ(platform().output().find("Creating"), std::string::npos);
}

TEST_F(JobDriverTest, FixedSourceAsksNoQuestion) {
  add_example_tree();
  options().subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:");
  EXPECT_TRUE(platform().output().ends_with(totals(4, 4)));
  // The log has no bell, the sound that goes with the question.
  EXPECT_THAT(console_log(), ElementsAre("save@0", "hide@0", "restore@3", "show@3"));
}

// Keys typed at the question and the stop_job value they leave. The keys are a std::string so that
// they can hold a zero byte.
struct AnswerCase {
  std::string keys;
  int16_t stop_job;
};

class AnotherFloppyTest : public JobDriverTest, public testing::WithParamInterface<AnswerCase> {};

// Whatever key is taken as a no, the echo is N; only stop_job tells a plain no from the keys that
// also request a stop.
TEST_P(AnotherFloppyTest, NoEndsTheProgram) {
  platform().add_file("A:\\DOC\\A.TXT");
  options().subdirs = 1;
  platform().type(GetParam().keys);
  run("A:\\*.TXT", "C:");
  const std::string question = "Do you have another floppy Disk to copy to Destination (Y/N)? ";
  EXPECT_TRUE(platform().output().ends_with(totals(1, 1) + "\r\n" + question + "N\r\n"));
  EXPECT_EQ(program().job.stop_job, GetParam().stop_job);
  EXPECT_THAT(dos().disk_changes(), IsEmpty());
  // One beep, right before the question's empty line.
  const size_t asked = platform().output().size() - question.size() - 5;
  // Only DOC has a match, so there is one mark and the cursor is restored at 1.
  EXPECT_THAT(console_log(), ElementsAre("save@0", "hide@0", "restore@1", "show@1",
                                         "bell@" + std::to_string(asked)));
  EXPECT_THAT(dos().handler_log(), ElementsAre("install", "restore"));
}

// Upper and lower case N leave stop_job at 0, while escape and the two-byte key set it to 1. In
// "x5\rN" the first three keys are passed over until N arrives. The explicit length 2 is needed
// because a plain literal would end at its zero byte.
INSTANTIATE_TEST_SUITE_P(Answers, AnotherFloppyTest,
                         testing::Values(AnswerCase{"N", 0}, AnswerCase{"n", 0},
                                         AnswerCase{"\x1b", 1}, AnswerCase{"x5\rN", 0},
                                         AnswerCase{std::string("\0H", 2), 1}),
                         testkit::numbered_by(&AnswerCase::keys));

TEST_F(JobDriverTest, YesWalksTheNewDiskAndCopiesIntoTheSameDestination) {
  platform().add_file("A:\\DOC\\A.TXT");
  options().subdirs = 1;
  options().whole_disk = 1;
  // Runs when the job asks for the new disk: the old files are cleared first, so a pass over DOC
  // in the second round would mean that the old list was still in use.
  dos().on_change_disk([this](char letter) {
    platform().clear_drive(letter);
    platform().add_file("A:\\R.TXT");
    platform().add_file("A:\\PICS\\P.TXT");
    platform().add_file("A:\\PICS\\Q.TXT");
  });
  // Y starts the second round and N answers the question at its end.
  platform().type("YN");
  run("A:\\*.TXT", "C:\\BAK");
  EXPECT_THAT(dos().disk_changes(), ElementsAre('A'));
  // The root pass runs for the first disk even though it has no .TXT file in its root: with
  // whole_disk it does not depend on a match.
  EXPECT_THAT(pass_specs(), ElementsAre("A:\\*.TXT > C:\\BAK", "A:\\DOC\\*.TXT > C:\\BAK\\DOC",
                                        "A:\\*.TXT > C:\\BAK", "A:\\PICS\\*.TXT > C:\\BAK\\PICS"));
  // Pass 2 is the first one for the new disk; the handler was restored after the first round and
  // has to be installed again.
  EXPECT_TRUE(job_steps().passes[2].handler_installed);
  EXPECT_TRUE(platform().is_dir("C:\\BAK\\PICS"));
  const std::string question = "\r\nDo you have another floppy Disk to copy to Destination (Y/N)? ";
  // The counts start over with each disk: the second totals are 3 for R, P and Q, not 4 with the
  // first disk's file added.
  EXPECT_TRUE(platform().output().ends_with(totals(1, 1) + question +
                                            "Y\r\n**Copying Root Files...\r\n"
                                            "\r\nPASS A:\\*.TXT > C:\\BAK\r\n" +
                                            dir_lines("C:") +
                                            "PASS A:\\PICS\\*.TXT > C:\\BAK\\PICS\r\n" +
                                            totals(3, 3) + question + "N\r\n"));
  EXPECT_THAT(dos().handler_log(), ElementsAre("install", "restore", "install", "restore"));
}

class OverflowTest : public JobDriverTest {
 protected:
  // Room for two directories, so that a small tree is enough to overflow the list.
  OverflowTest() : JobDriverTest(2) {}
};

TEST_F(OverflowTest, DirectoriesPastTheCapacityAreReportedOnceTheCursorIsBack) {
  // SRC itself has no matching file, so just these four directories compete for two places: A and
  // B are kept, and C and D are left out.
  for (const char* name : {"A", "B", "C", "D"}) {
    platform().add_file(std::string("C:\\SRC\\") + name + "\\F.TXT");
  }
  options().subdirs = 1;
  options().strip_subdirs = 1;
  run("C:\\SRC\\*.TXT", "A:");
  // The two marks belong to the kept directories. The 1000 is fixed wording that does not follow
  // the capacity of 2, while the 2 left out is counted. Files in the dropped directories are
  // missing from the totals as well.
  EXPECT_EQ(platform().output(),
            "**Warning more than 1000 SubDirectory(s), 2 left out\r\n"
            "PASS C:\\SRC\\A\\*.TXT > A:\r\nPASS C:\\SRC\\B\\*.TXT > A:\r\n" +
                totals(2, 2));
  EXPECT_THAT(console_log(), ElementsAre("save@0", "hide@0", "restore@2", "show@2"));
}

}  // namespace
}  // namespace trasko
