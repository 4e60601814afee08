/*
 * Passes command lines through parse_host_options and checks what dos_line_hints and
 * dos_line_refusal answer, without running a job. Each test is a table of cases over the same two
 * mounts: D: as a directory and a floppy letter whose image the test doesn't create. Hints are
 * compared as complete text in order, refusals only as present or absent. An unmounted destination
 * letter appears in both tables, because it must give a refusal and no hint.
 */
#include "app/dos_line_hints.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/host_options.h"
#include "testing/dos/temp_dir.h"

namespace app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct HintCase {
  const char* name;
  std::vector<std::string> dos_words;
  std::vector<std::string> hints;
};

// Repeats the wording of not_mounted, which sits in an unnamed namespace and can't be called from
// here, so a change of the message has to be made in both places.
std::string unmounted(char letter) {
  const std::string drive = std::string(1, letter) + ":";
  return "trasko: " + drive + " is not mounted; --drive " + drive +
         "=PATH mounts a directory or an image";
}

TEST(DosLineHintsTest, UnmountedDrivesAndSizesThatReadOtherwise) {
  testkit::TempDir tmp;
  const std::string dir = tmp.subdir("d").string();
  const std::string image = (tmp.path() / "a.img").string();
  const std::string sizes = "; sizes are 360, 720, 1200 or 1440 (write /F1440 for 1.44M)";
  const HintCase cases[] = {
      {"mounted drives", {"C:\\*.*", "D:"}, {}},
      {"no drive letters", {"*.*", "BACKUP"}, {}},
      {"the destination is refused before the start, not hinted", {"C:\\*.*", "E:\\SAVE"}, {}},
      {"the source, in lower case, once", {"f:*.*", "D:\\x", "/U"}, {unmounted('F')}},
      {"an empty floppy drive as the source", {"B:\\*.*", "D:"}, {unmounted('B')}},
      {"megabytes read as an index",
       {"C:\\*.*", "A:", "/F1.44M"},
       {"trasko: /F1.44M is read as size 1, 360K" + sizes}},
      {"forced, and a size past the table",
       {"C:\\*.*", "A:", "/FF2.88M"},
       {"trasko: /FF2.88M is read as size 3, 720K" + sizes}},
      {"a half rounds to the even size, as the program rounds it",
       {"C:\\*.*", "A:", "/F2.5M"},
       {"trasko: /F2.5M is read as size 2, 1.2M" + sizes}},
      {"a size that is no index",
       {"C:\\*.*", "A:", "/F5.5"},
       {"trasko: /F5.5 is read as size 6, no size" + sizes}},
      {"sizes read as they look", {"C:\\*.*", "A:", "/F1.2M", "/F1440K", "/F720", "/F1.4M"}, {}},
      {"the documented index and the drive's size", {"C:\\*.*", "A:", "/F2"}, {}},
      {"no size", {"C:\\*.*", "A:", "/F"}, {}},
      {"the about screen looks at nothing", {"Q:\\*.*", "/AUTHOR"}, {}},
  };
  for (const HintCase& c : cases) {
    // C: isn't mounted here although cases use it as a source without a hint, so they depend on
    // the parser supplying that drive.
    std::vector<std::string> args = {"--drive", "D:=" + dir, "--drive", "A:=" + image};
    args.insert(args.end(), c.dos_words.begin(), c.dos_words.end());
    const HostOptionsResult parsed = parse_host_options(args);
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(dos_line_hints(*parsed.options), c.hints) << c.name;
  }
}

// The missing image on B: is refused as a source but accepted as a destination. The about screen
// is let through before the operand words are counted, so its three words don't matter.
TEST(DosLineRefusalTest, WhatCannotWorkIsRefusedAndTheRestRuns) {
  testkit::TempDir tmp;
  const std::string dir = tmp.subdir("d").string();
  const std::string missing = (tmp.path() / "missing.img").string();
  struct Case {
    const char* name;
    std::vector<std::string> dos_words;
    bool refused;
  } cases[] = {
      {"two words", {"C:\\*.*", "D:\\"}, false},
      {"three words", {"A.TXT", "B.TXT", "D:\\"}, true},
      {"three words of the about screen", {"A", "B", "C", "/AUTHOR"}, false},
      {"a destination letter not mounted", {"C:\\*.*", "E:"}, true},
      {"a destination without a letter", {"C:\\*.*", "BACKUP"}, false},
      {"a source letter not mounted: the program says it", {"E:\\*.*", "D:"}, false},
      {"a source floppy image that does not exist", {"B:\\*.*", "D:"}, true},
      {"a destination floppy image that does not exist: a blank disk", {"C:\\*.*", "B:"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--drive", "D:=" + dir, "--drive", "B:=" + missing};
    args.insert(args.end(), c.dos_words.begin(), c.dos_words.end());
    const HostOptionsResult parsed = parse_host_options(args);
    ASSERT_TRUE(parsed.options) << parsed.message;
    // The wording isn't compared, so a refused case should have a single cause to show which rule
    // it exercises.
    EXPECT_EQ(dos_line_refusal(*parsed.options).has_value(), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace app
