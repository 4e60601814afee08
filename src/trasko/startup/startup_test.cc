/*
 * Runs the whole program in a job harness and checks its exit status and console text. The help
 * cases compare a full run with the text that a direct show_help call prints in a harness of its
 * own, so they pin which arguments reach the screen and not its wording. The remaining tests check
 * the first printed lines when the operands can be used.
 */
#include "trasko/startup/startup.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dos/dos_services.h"
#include "testing/job/job_harness.h"
#include "trasko/help/help_screens.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// What SHOWHELP alone prints for these arguments.
std::string help_output(std::string_view source, std::string_view destination, int16_t about,
                        std::string_view name) {
  testkit::JobHarness harness;
  harness.mount_host('C');
  Program program(Platform{harness.dos(), harness.image_bios(), harness.console()});
  try {
    // The exit that show_help may throw is swallowed, since only the text printed before it is
    // wanted.
    show_help(program, source, destination, about, name);
  } catch (const dos::ProgramExit&) {
  }
  return harness.console().output();
}

// The tail and own_path are the input of a run; the fields from source on are the show_help
// arguments expected from it. For "a: b: /author /u" both operands are expected empty and about is
// 1.
struct HelpRunCase {
  const char* title;
  std::string tail;
  std::string own_path;
  // The SHOWHELP call whose screen the run shows.
  std::string source;
  std::string destination;
  int16_t about;
  std::string name;
};

// Failures name the case by its title.
void PrintTo(const HelpRunCase& c, std::ostream* os) { *os << c.title; }

const HelpRunCase kHelpRunCases[] = {
    {"no operands", "", "C:\\TRASKO.EXE", "", "", 0, "TRASKO"},
    {"blanks and tabs only", " \t  ", "C:\\TRASKO.EXE", "", "", 0, "TRASKO"},
    {"switches only", "/U /F720K /VX", "C:\\TRASKO.EXE", "", "", 0, "TRASKO"},
    {"one operand", "c:\\data\\*.txt", "C:\\TRASKO.EXE", "C:\\DATA\\*.TXT", "", 0, "TRASKO"},
    {"about with one operand", "C:\\*.* /AUTHOR", "C:\\TRASKO.EXE", "", "", 1, "TRASKO"},
    {"about with both operands", "a: b: /author /u", "C:\\TRASKO.EXE", "", "", 1, "TRASKO"},
    {"wildcard destination", "C:\\*.* A:*.*", "C:\\TRASKO.EXE", "C:\\*.*", "A:*.*", 0, "TRASKO"},
    {"question mark destination", "C:\\*.* b:file?.txt", "C:\\TRASKO.EXE", "C:\\*.*", "B:FILE?.TXT",
     0, "TRASKO"},
    {"name from the own path", "", "C:\\TOOLS.V2\\MYCOPY.EXE", "", "", 0, "MYCOPY"},
    {"own path without a dot", "A:", "C:\\TRASKO", "", "", 0, ""},
};

class RunHelpTest : public testing::TestWithParam<HelpRunCase> {};

// A help screen is a normal end, so the status is 0 even for operands that cannot be used.
TEST_P(RunHelpTest, ShowsTheScreenAndEndsWithZero) {
  const HelpRunCase& c = GetParam();
  testkit::JobHarness harness;
  harness.set_own_path(c.own_path);
  const testkit::JobRun run = harness.run(c.tail);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, help_output(c.source, c.destination, c.about, c.name));
}

INSTANTIATE_TEST_SUITE_P(StartUp, RunHelpTest, testing::ValuesIn(kHelpRunCases),
                         [](const testing::TestParamInfo<HelpRunCase>& case_info) {
                           // GoogleTest takes only letters, digits and underscores in a case name,
                           // so "no operands" becomes "no_operands". Titles must still differ
                           // after this, because case names have to be unique.
                           std::string name;
                           for (const char* p = case_info.param.title; *p != '\0'; ++p) {
                             name += (*p >= 'a' && *p <= 'z') ? *p : '_';
                           }
                           return name;
                         });

TEST(RunTest, UsableOperandsPrintTheBannerAndAnEmptyLine) {
  testkit::JobHarness harness;
  harness.mount_host('C');
  harness.set_own_path("C:\\TOOLS.V2\\MYCOPY.EXE");
  const testkit::JobRun run = harness.run("C:\\*.* A:");
  EXPECT_EQ(run.status, 0);
  // The banner has 21 characters and the two line ends add 4, which makes the 25 compared; what
  // the job prints afterwards is left open.
  EXPECT_EQ(run.output.substr(0, 25), "VANTO MYCOPY VER 1.7a\r\n\r\n");
}

TEST(RunTest, TailPastTheDosLengthIsCut) {
  // The 128th character would make the destination a wildcard.
  const std::string tail = "C:\\*.* A:\\" + std::string(117, 'X');
  // The part before the X run has 10 characters, and 10 + 117 = 127. The "*" added below is
  // therefore the first character past the limit.
  ASSERT_EQ(tail.size(), 127U);
  testkit::JobHarness harness;
  const testkit::JobRun run = harness.run(tail + "*");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output.substr(0, 25), "VANTO TRASKO VER 1.7a\r\n\r\n");
}

}  // namespace
}  // namespace trasko
