/*
 * Checks the status, summary and lost-name note on outcomes filled in by hand, without running a
 * job.
 */
#include "trasko/job_outcome.h"

#include <gtest/gtest.h>

namespace trasko {
namespace {

TEST(JobOutcomeTest, LostLongNamesAreFailuresWithANoteOfTheirOwn) {
  JobOutcome outcome;
  EXPECT_EQ(lost_names_note(outcome), "");
  outcome.names_lost = 2;
  outcome.first_lost_name = "a:b.txt";
  EXPECT_EQ(status_exit_code(outcome), 1);
  EXPECT_EQ(lost_names_note(outcome),
            "trasko: 2 long names were not kept (a name FAT cannot hold, or no room for it in the "
            "directory), so the files have only the DOS name; the first: a:b.txt");
  EXPECT_EQ(failure_summary(outcome),
            "trasko: 2 failures; the first: a long name could not be kept");
  // The two lost names and this failure add up to 3, and its cause replaces the lost name as the
  // first.
  outcome.failures = 1;
  outcome.first_cause = "disk full: C:\\A.TXT to D:\\A.TXT";
  EXPECT_EQ(failure_summary(outcome),
            "trasko: 3 failures; the first: disk full: C:\\A.TXT to D:\\A.TXT");
  outcome.stopped = true;
  EXPECT_EQ(status_exit_code(outcome), 3);
}

// The note is UTF-8 whatever bytes the name had.
TEST(JobOutcomeTest, ALostNameShowsItsStrayBytesAndControlsEscaped) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // The first two names are valid UTF-8 and stay as they are. A lone E9 is no character, 07 is a
  // control, and C2 9B is valid UTF-8 but encodes the control 9B.
  const Case cases[] = {
      {"caf\xC3\xA9*.txt", "caf\xC3\xA9*.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC?", "\xE6\x97\xA5\xE6\x9C\xAC?"},
      {"caf\xE9.txt", "caf\\xE9.txt"},
      {"bell\x07|", "bell\\x07|"},
      {"csi\xC2\x9B", "csi\\xC2\\x9B"},
  };
  for (const Case& c : cases) {
    JobOutcome outcome;
    outcome.names_lost = 1;
    outcome.first_lost_name = c.name;
    const std::string note = lost_names_note(outcome);
    // Takes what follows the last colon and space, so no name here may contain that pair.
    EXPECT_EQ(note.substr(note.rfind(": ") + 2), c.shown) << c.name;
  }
}

}  // namespace
}  // namespace trasko
