/*
 * Runs show_help once for each row of a table and compares the complete console output and the way
 * the call ended. Ending the program shows up as a dos::ProgramExit exception, which the test
 * catches and turns into an optional status; a normal return leaves that empty. Expected screens
 * are put together from shared text pieces, so a row states only which pieces appear and in what
 * order.
 */
#include "trasko/help/help_screens.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "dos/dos_services.h"
#include "testing/job/job_harness.h"
#include "testing/trasko/job_text.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// These strings must stay above kHelpCases: objects in one source file are initialized in the
// order of their definitions, and the table copies their contents while it is built.
const std::string kUsage{job_text::kUsageLines};
const std::string kAbout{job_text::kAboutLines};

// Three printed lines, the first and last empty, each closed by CR LF.
const std::string kDestinationError = "\r\nError in Destination Spec\r\n\r\n";

using job_text::banner;
using job_text::usage_line;

struct HelpCase {
  const char* title;
  std::string source;
  std::string destination;
  int16_t about;
  std::string name;
  std::optional<int> exit_status;  // nothing when SHOWHELP returns
  std::string output;
};

// Failures name the case by its title.
void PrintTo(const HelpCase& c, std::ostream* os) { *os << c.title; }

// The rows cover each missing specification, both values of about and both wildcard characters.
// Two of them show precedence: about set to 1 does not replace the destination error, nor does it
// stop a usable call from returning. MYCOPY shows that the name is taken from the argument.
const HelpCase kHelpCases[] = {
    {"no operands", "", "", 0, "TRASKO", 0, banner("TRASKO") + usage_line("TRASKO") + kUsage},
    {"only a source", "A:*.*", "", 0, "TRASKO", 0,
     banner("TRASKO") + usage_line("TRASKO") + kUsage},
    {"only a destination", "", "B:", 0, "MYCOPY", 0,
     banner("MYCOPY") + usage_line("MYCOPY") + kUsage},
    {"about with no operands", "", "", 1, "TRASKO", 0, banner("TRASKO") + kAbout},
    {"about with only a source", "A:", "", 1, "TRASKO", 0, banner("TRASKO") + kAbout},
    {"destination with a star", "C:\\*.*", "A:*.*", 0, "TRASKO", 0,
     banner("TRASKO") + usage_line("TRASKO") + kDestinationError},
    {"destination with a question mark", "C:\\*.*", "B:FILE?.TXT", 0, "TRASKO", 0,
     banner("TRASKO") + usage_line("TRASKO") + kDestinationError},
    {"about does not hide a destination error", "C:", "A:*", 1, "TRASKO", 0,
     banner("TRASKO") + usage_line("TRASKO") + kDestinationError},
    {"usable operands: banner only", "C:\\*.*", "A:", 0, "TRASKO", std::nullopt, banner("TRASKO")},
    {"wildcards in the source are usable", "*.?XT", "A:\\DIR", 1, "TRASKO", std::nullopt,
     banner("TRASKO")},
    {"empty name in the banner and the usage line", "", "", 0, "", 0,
     "VANTO  VER 1.7a\r\nUsage: [path and name(s)]  [path {and name}]\r\n" + kUsage},
};

class ShowHelpTest : public testing::TestWithParam<HelpCase> {};

TEST_P(ShowHelpTest, PrintsItsScreenByteForByte) {
  const HelpCase& c = GetParam();
  // A new harness for each case keeps the captured output free of text from earlier cases.
  testkit::JobHarness harness;
  harness.mount_host('C');
  Program program(Platform{harness.dos(), harness.image_bios(), harness.console()});

  // Stays empty unless the exception arrives, which keeps a normal return apart from an exit with
  // status 0.
  std::optional<int> status;
  try {
    show_help(program, c.source, c.destination, c.about, c.name);
  } catch (const dos::ProgramExit& exit) {
    status = exit.status;
  }
  // Comparing the optionals checks both things at once: whether the program ended and, if so, with
  // which status.
  EXPECT_EQ(status, c.exit_status);
  // The whole output is compared, so extra text after the expected screen fails as well.
  EXPECT_EQ(harness.console().output(), c.output);
}

INSTANTIATE_TEST_SUITE_P(Screens, ShowHelpTest, testing::ValuesIn(kHelpCases),
                         [](const testing::TestParamInfo<HelpCase>& case_info) {
                           std::string name;
                           for (const char* p = case_info.param.title; *p != '\0'; ++p) {
                             // Everything but lowercase letters becomes an underscore, since
                             // GoogleTest allows no spaces or punctuation in names: "usable
                             // operands: banner only" turns into usable_operands__banner_only.
                             // Titles must still differ after this replacement, because test names
                             // have to be unique.
                             name += (*p >= 'a' && *p <= 'z') ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace trasko
