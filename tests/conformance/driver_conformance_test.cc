// Whole runs of the program driver and the directory tree, compared byte for byte with the output
// each run must give: start-up and the help screens, the command-line forms of one job, the walk of
// a tree and where its directories are made, the source forms of a tree job, the another-floppy
// question, and the critical-error handler left restored on every end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "testing/job/job_harness.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"
#include "testing/test_names.h"
#include "testing/trasko/job_text.h"

namespace trasko {
namespace {

namespace fs = std::filesystem;

const std::string kUsageTail = " [path and name(s)]  [path {and name}]\r\n";

const std::string kUsageLines{job_text::kUsageLines};
const std::string kAboutLines{job_text::kAboutLines};

const std::string kQuestion = "Do you have another floppy Disk to copy to Destination (Y/N)? ";

std::string banner(const std::string& name = "TRASKO") { return job_text::banner(name); }

// The banner and the empty line of a run whose operands can be used.
std::string start() { return banner() + "\r\n"; }

using job_text::copying;
using job_text::dir_lines;
using job_text::totals;
using testing_media::read_text;

// A host file with an even-minute time a month ago, so DOS stamps hold it exactly.
void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(path, std::chrono::floor<std::chrono::minutes>(when));
}

// Names a parameterised case by its title.
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& param_info) {
  std::string name;
  for (const char* p = param_info.param.title; *p != '\0'; ++p) {
    name += (*p >= 'a' && *p <= 'z') ? *p : '_';
  }
  return name;
}

class DriverConformanceTest : public testing::Test {
 protected:
  explicit DriverConformanceTest(
      testkit::ScriptedConsole::Input input = testkit::ScriptedConsole::Input::kPipe)
      : harness_(input), c_(harness_.mount_host('C')), d_(harness_.mount_host('D')) {}

  testkit::JobRun run(std::string_view tail) {
    testkit::JobRun result = harness_.run(tail);
    EXPECT_EQ(result.status, 0);
    // Every end of the program leaves the critical-error vector as it found it.
    EXPECT_FALSE(harness_.dos().critical_error_handler_installed());
    return result;
  }

  testkit::JobHarness harness_;
  fs::path c_;
  fs::path d_;
};

// --- Start-up and the help screens

struct ScreenCase {
  const char* title;
  std::string own_path;
  std::string tail;
  std::string output;
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.title; }

const ScreenCase kScreenCases[] = {
    {"no operands", "C:\\TOOLS.V2\\MYCOPY.EXE", "",
     banner("MYCOPY") + "Usage:MYCOPY" + kUsageTail + kUsageLines},
    {"no name without a dot", "C:\\BIN\\TRASKO", "C:\\SRC\\*.TXT",
     banner("") + "Usage:" + kUsageTail + kUsageLines},
    {"name keeps the last eight letters before the dot", "C:\\BIN\\longername.exe", "/U",
     banner("NGERNAME") + "Usage:NGERNAME" + kUsageTail + kUsageLines},
    {"name upper-cased", "c:\\bin\\mycopy.exe", "",
     banner("MYCOPY") + "Usage:MYCOPY" + kUsageTail + kUsageLines},
    {"dot only in a directory", "C:\\TOOLS.V2\\MYCOPY", "",
     banner("") + "Usage:" + kUsageTail + kUsageLines},
    {"author with both operands", "C:\\TRASKO.EXE", "c:\\src\\*.txt d:\\out /u /author",
     banner() + kAboutLines},
    {"author inside an operand", "C:\\TRASKO.EXE", "C:\\SRC/AUTHORS D:", banner() + kAboutLines},
    {"author with one operand", "C:\\TRASKO.EXE", "C:\\SRC\\*.TXT /Author", banner() + kAboutLines},
    {"wildcard destination", "C:\\TRASKO.EXE", "C:\\SRC\\*.TXT D:\\OUT\\*.*",
     banner() + "Usage:TRASKO" + kUsageTail + "\r\nError in Destination Spec\r\n\r\n"},
    {"question mark destination", "C:\\TRASKO.EXE", "c:\\src\\*.txt b:file?.txt /u",
     banner() + "Usage:TRASKO" + kUsageTail + "\r\nError in Destination Spec\r\n\r\n"},
    // The blank after /V is the name's own end: D: becomes the label, no destination is left.
    {"label name eats the destination", "C:\\TRASKO.EXE",
     "C:\\SRC\\*.TXT /V D:", banner() + "Usage:TRASKO" + kUsageTail + kUsageLines},
    // A "/" that ends the line ends the scan; nothing is left for the destination.
    {"slash at the end", "C:\\TRASKO.EXE", "C:\\SRC\\*.TXT /",
     banner() + "Usage:TRASKO" + kUsageTail + kUsageLines},
};

class ScreenTest : public DriverConformanceTest, public testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenTest, ShowsTheScreenAndTouchesNothing) {
  const ScreenCase& c = GetParam();
  put(c_ / "SRC" / "A.TXT", "hello");
  harness_.set_own_path(c.own_path);
  EXPECT_EQ(run(c.tail).output, c.output);
  EXPECT_TRUE(fs::is_empty(d_));
  EXPECT_EQ(harness_.console().bells(), 0);
}

INSTANTIATE_TEST_SUITE_P(StartUp, ScreenTest, testing::ValuesIn(kScreenCases),
                         case_name<ScreenCase>);

// --- Forms of the command line that give the same job

struct TailCase {
  const char* title;
  std::string tail;
  bool tree;  // the tree job below C:\SRC, or else one pass over C:\SRC
};

void PrintTo(const TailCase& c, std::ostream* os) { *os << c.title; }

const TailCase kTailCases[] = {
    {"upper case", "C:\\SRC\\*.TXT D:\\OUT /U", true},
    {"lower case", "c:\\src\\*.txt d:\\out /u", true},
    {"switch against an operand", "C:\\SRC\\*.TXT D:\\OUT/U", true},
    {"switch first", "/U C:\\SRC\\*.TXT D:\\OUT", true},
    {"letters after a switch go to the operands", "C:\\SRC\\*.TXT D:\\OUT /US", true},
    {"third word ignored", "C:\\SRC\\*.TXT D:\\OUT EXTRA /U", true},
    {"unknown switches dropped", "C:\\SRC\\*.TXT/Q /9 D:\\OUT /U", true},
    {"leading tab and blanks", "\t  C:\\SRC\\*.TXT D:\\OUT /U", true},
    {"repeated switch acts once", "C:\\SRC\\*.TXT D:\\OUT /U /U", true},
    {"NUL after the source trimmed", std::string("C:\\SRC\\*.TXT") + '\0' + " D:\\OUT /U", true},
    {"no switch", "C:\\SRC\\*.TXT D:\\OUT", false},
    // The second "/" is dropped with the first; the U is an operand word of its own.
    {"double slash is no switch", "C:\\SRC\\*.TXT D:\\OUT //U", false},
};

class TailTest : public DriverConformanceTest, public testing::WithParamInterface<TailCase> {};

TEST_P(TailTest, RunsTheJobTheTailNames) {
  const TailCase& c = GetParam();
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "SUB" / "B.TXT", "abc");
  fs::create_directories(d_ / "OUT");
  const testkit::JobRun result = run(c.tail);
  if (c.tree) {
    EXPECT_EQ(result.output, start() + "**" + dir_lines("D:") +
                                 copying("C:\\SRC\\A.TXT", "D:\\OUT\\SRC\\A.TXT", 5) +
                                 copying("C:\\SRC\\SUB\\B.TXT", "D:\\OUT\\SRC\\SUB\\B.TXT", 3) +
                                 totals(2, 2));
    EXPECT_EQ(read_text(d_ / "OUT" / "SRC" / "SUB" / "B.TXT"), "abc");
  } else {
    EXPECT_EQ(result.output,
              start() + copying("C:\\SRC\\A.TXT", "D:\\OUT\\A.TXT", 5) + totals(1, 1));
    EXPECT_EQ(read_text(d_ / "OUT" / "A.TXT"), "hello");
    EXPECT_FALSE(fs::exists(d_ / "OUT" / "SRC"));
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, TailTest, testing::ValuesIn(kTailCases), case_name<TailCase>);

// --- The road of one plain copy, and the same job run again

TEST_F(DriverConformanceTest, PlainCopyThenASecondRunFindsEveryFileTheSame) {
  put(c_ / "DATA" / "A.TXT", "alpha");
  put(c_ / "DATA" / "B.TXT", std::string(4097, 'b'));
  put(c_ / "DATA" / "C.DOC", "not this");
  fs::create_directories(d_ / "BACKUP");
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            start() + copying("C:\\DATA\\A.TXT", "D:\\BACKUP\\A.TXT", 5) +
                copying("C:\\DATA\\B.TXT", "D:\\BACKUP\\B.TXT", 4097) + totals(2, 2));
  EXPECT_EQ(read_text(d_ / "BACKUP" / "B.TXT"), std::string(4097, 'b'));
  EXPECT_EQ(fs::last_write_time(d_ / "BACKUP" / "A.TXT"),
            fs::last_write_time(c_ / "DATA" / "A.TXT"));
  EXPECT_FALSE(fs::exists(d_ / "BACKUP" / "C.DOC"));

  harness_.console().clear_output();
  EXPECT_EQ(run("C:\\DATA\\*.TXT D:\\BACKUP").output,
            start() + "Dest file D:\\BACKUP\\A.TXT is Same as orginal \r\n" +
                "Dest file D:\\BACKUP\\B.TXT is Same as orginal \r\n" + totals(2, 0));
}

// --- Plain jobs: the sources a tree job refuses go to the one pass as they are

struct PlainCase {
  const char* title;
  std::string tail;
  std::string body;  // between the empty line after the banner and the totals
  int reviewed;
  int copied;
};

void PrintTo(const PlainCase& c, std::ostream* os) { *os << c.title; }

const PlainCase kPlainCases[] = {
    {"missing drive", "Q:\\SRC\\*.TXT D:", "", 0, 0},
    {"missing directory", "C:\\NONE\\*.TXT D:", "", 0, 0},
    {"relative directory", "SRC\\*.TXT D:", copying("SRC\\A.TXT", "D:\\A.TXT", 5), 1, 1},
    {"one file named", "C:\\SRC\\A.TXT D:", copying("C:\\SRC\\A.TXT", "D:\\A.TXT", 5), 1, 1},
    {"source of a NUL alone", std::string(1, '\0') + " D:", "", 0, 0},
};

class PlainSourceTest : public DriverConformanceTest,
                        public testing::WithParamInterface<PlainCase> {};

TEST_P(PlainSourceTest, OnePassThenTheTotals) {
  const PlainCase& c = GetParam();
  put(c_ / "SRC" / "A.TXT", "hello");
  EXPECT_EQ(run(c.tail).output, start() + c.body + totals(c.reviewed, c.copied));
  EXPECT_EQ(harness_.console().bells(), 0);
  EXPECT_TRUE(harness_.console().cursor_events().empty());
}

INSTANTIATE_TEST_SUITE_P(Sources, PlainSourceTest, testing::ValuesIn(kPlainCases),
                         case_name<PlainCase>);

// --- The walk of a tree and the directories made for it

// C:\SRC holds A.TXT and the directories X and Z; X holds no .TXT file and the directory Y; Y holds
// B.TXT; Z holds C.TXT.
class ExampleTreeTest : public DriverConformanceTest {
 protected:
  ExampleTreeTest() {
    put(c_ / "SRC" / "A.TXT", "a");
    put(c_ / "SRC" / "X" / "NOTE.DOC", "not this");
    put(c_ / "SRC" / "X" / "Y" / "B.TXT", "bb");
    put(c_ / "SRC" / "Z" / "C.TXT", "ccc");
  }

  std::string copies(const std::string& target) {
    return copying("C:\\SRC\\A.TXT", target + "\\SRC\\A.TXT", 1) +
           copying("C:\\SRC\\X\\Y\\B.TXT", target + "\\SRC\\X\\Y\\B.TXT", 2) +
           copying("C:\\SRC\\Z\\C.TXT", target + "\\SRC\\Z\\C.TXT", 3);
  }
};

TEST_F(ExampleTreeTest, DirectoriesWithMatchingFilesGetPassesAndTheirParentsAreMade) {
  EXPECT_EQ(run("C:\\SRC\\*.TXT D: /U").output,
            start() + "***" + dir_lines("D:") + copies("D:") + totals(3, 3));
  // X has no entry of its own, but Y below it makes it.
  EXPECT_TRUE(fs::is_directory(d_ / "SRC" / "X"));
  EXPECT_FALSE(fs::exists(d_ / "SRC" / "X" / "NOTE.DOC"));
  EXPECT_EQ(read_text(d_ / "SRC" / "X" / "Y" / "B.TXT"), "bb");
}

TEST_F(ExampleTreeTest, EmptyDirectoriesOptionTakesEveryDirectory) {
  EXPECT_EQ(run("C:\\SRC\\*.TXT D: /Y").output,
            start() + "****" + dir_lines("D:", false) + copies("D:") + totals(3, 3));
}

TEST_F(ExampleTreeTest, StripSubdirsWithEmptyDirectoriesMakesNoDirectory) {
  EXPECT_EQ(run("C:\\SRC\\*.TXT D: /G /Y").output,
            start() + "****" + copying("C:\\SRC\\A.TXT", "D:\\A.TXT", 1) +
                copying("C:\\SRC\\X\\Y\\B.TXT", "D:\\B.TXT", 2) +
                copying("C:\\SRC\\Z\\C.TXT", "D:\\C.TXT", 3) + totals(3, 3));
  EXPECT_FALSE(fs::exists(d_ / "SRC"));
}

TEST_F(ExampleTreeTest, StripSubdirsMakesNotEvenTheDestinationOperand) {
  EXPECT_EQ(run("C:\\SRC\\*.TXT D:\\ALL /G").output,
            start() + "***" + copying("C:\\SRC\\A.TXT", "D:\\ALL\\A.TXT", 1) +
                "\r\nError Directory Path or Drive Not Found \r\n\r\n" + totals(1, 0));
  EXPECT_EQ(harness_.console().bells(), 1);
  EXPECT_TRUE(fs::is_empty(d_));
}

TEST_F(ExampleTreeTest, TestScanReportsEveryCopyAndWritesNothing) {
  const std::string test_mode = "Test Mode no copy \r\n";
  EXPECT_EQ(run("C:\\SRC\\*.TXT D: /U /E").output,
            start() + "***" + dir_lines("D:") + copying("C:\\SRC\\A.TXT", "D:\\SRC\\A.TXT", 1) +
                test_mode + copying("C:\\SRC\\X\\Y\\B.TXT", "D:\\SRC\\X\\Y\\B.TXT", 2) + test_mode +
                copying("C:\\SRC\\Z\\C.TXT", "D:\\SRC\\Z\\C.TXT", 3) + test_mode + totals(3, 0));
  EXPECT_TRUE(fs::is_empty(d_));
}

struct TargetCase {
  const char* dest;
  const char* drive;   // as the directory lines name it
  const char* target;  // what the tree is rebuilt below
  const char* made;    // that directory on the host drive D, below its root
};

class TargetTest : public ExampleTreeTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(TargetTest, TreeIsRebuiltWithItsWholeSourcePath) {
  const TargetCase& c = GetParam();
  EXPECT_EQ(run(std::string("C:\\SRC\\*.TXT ") + c.dest + " /U").output,
            start() + "***" + dir_lines(c.drive) + copies(c.target) + totals(3, 3));
  EXPECT_EQ(read_text(d_ / c.made / "SRC" / "Z" / "C.TXT"), "ccc");
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, TargetTest,
    testing::Values(TargetCase{"D:\\", "D:", "D:", ""},
                    TargetCase{"D:\\OUT", "D:", "D:\\OUT", "OUT"},
                    TargetCase{"D:\\OUT\\", "D:", "D:\\OUT", "OUT"},
                    TargetCase{"D:\\OUT\\DEEP", "D:", "D:\\OUT\\DEEP", "OUT/DEEP"},
                    // A path without a leading backslash lies below the drive's current
                    // directory (its root here), never left out of the targets.
                    TargetCase{"D:BACKUP", "D:", "D:\\BACKUP", "BACKUP"}),
    testkit::numbered_by(&TargetCase::dest));

struct ClimbCase {
  const char* dest;
  const char* drive;
  const char* target;  // as the destination is joined, ".." kept
  const char* landed;  // where the copy is on the host, below the harness root
};

class ClimbTest : public DriverConformanceTest, public testing::WithParamInterface<ClimbCase> {};

TEST_P(ClimbTest, ParentDirectoriesStopAtTheRootOfTheDrive) {
  const ClimbCase& c = GetParam();
  put(c_ / "SRC" / "A.TXT", "hello");
  fs::create_directories(c_ / "WORK");
  harness_.set_current('C', "\\WORK");
  EXPECT_EQ(run(std::string("C:\\SRC\\*.TXT ") + c.dest + " /U").output,
            start() + "*" + dir_lines(c.drive) +
                copying("C:\\SRC\\A.TXT", std::string(c.target) + "\\SRC\\A.TXT", 5) +
                totals(1, 1));
  EXPECT_EQ(read_text(harness_.root() / c.landed / "SRC" / "A.TXT"), "hello");
  // Nothing was written beside the drives' own directories.
  std::vector<std::string> top;
  for (const auto& entry : fs::directory_iterator(harness_.root())) {
    top.push_back(entry.path().filename().string());
  }
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, std::vector<std::string>({"drive_C", "drive_D"}));
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, ClimbTest,
    testing::Values(ClimbCase{"..\\..\\..\\OUT", "C:", "C:\\WORK\\..\\..\\..\\OUT", "drive_C/OUT"},
                    ClimbCase{"D:\\..\\..\\X", "D:", "D:\\..\\..\\X", "drive_D/X"}),
    testkit::numbered_by(&ClimbCase::dest));

// A file copied out of an image with mtools ("" when it is not there).
std::string image_file(const fs::path& image, const std::string& dos_path,
                       const fs::path& scratch) {
  const fs::path out = scratch / "out";
  fs::remove(out);
  const testing_media::ToolRun copied =
      testing_media::run_tool("mcopy", {"-n", "-i", image.string(), "::" + dos_path, out.string()});
  return copied.exit_code == 0 ? read_text(out) : std::string();
}

TEST_F(DriverConformanceTest, ReplacedFloppyGetsTheTreeAgainAndTheSameFile) {
  const std::string missing = testing_media::missing_tools_message();
  if (!missing.empty()) GTEST_SKIP() << missing;
  testing_media::ScratchDir scratch;
  const fs::path first = harness_.root() / "a1.img";
  const fs::path second = harness_.root() / "a2.img";
  ASSERT_TRUE(testing_media::write_floppy(first, media::FloppyType::k360K));
  ASSERT_TRUE(testing_media::write_floppy(second, media::FloppyType::k360K));
  harness_.mount_floppy('A', first.string() + "," + second.string(), media::FloppyType::k360K);
  const std::string one(200000, '1');
  const std::string two(200000, '2');
  put(c_ / "SRC" / "X" / "BIG1.BIN", one);
  put(c_ / "SRC" / "Y" / "BIG2.BIN", two);
  harness_.console().type("\n");

  EXPECT_EQ(run("C:\\SRC\\*.BIN A: /U").output,
            start() + "**" + dir_lines("A:") +
                copying("C:\\SRC\\X\\BIG1.BIN", "A:\\SRC\\X\\BIG1.BIN", 200000) +
                copying("C:\\SRC\\Y\\BIG2.BIN", "A:\\SRC\\Y\\BIG2.BIN", 200000) + banner() +
                "\r\nDisk Near full please insert another and press return\r\n\r\n" +
                "Creating Directory(s) on Target Drive A:\r\n" +
                copying("C:\\SRC\\Y\\BIG2.BIN", "A:\\SRC\\Y\\BIG2.BIN", 200000) + totals(2, 2));
  EXPECT_EQ(image_file(first, "SRC/X/BIG1.BIN", scratch.path()), one);
  EXPECT_EQ(image_file(first, "SRC/Y/BIG2.BIN", scratch.path()), "");
  EXPECT_EQ(image_file(second, "SRC/Y/BIG2.BIN", scratch.path()), two);
  EXPECT_EQ(harness_.console().bells(), 1);
  // Every target is made on the new disk, also the one whose file stayed on the first.
  EXPECT_EQ(testing_media::run_tool("mdir", {"-i", second.string(), "::SRC/X"}).exit_code, 0);
}

struct CapacityCase {
  int children;  // directories below C:\\MANY, which takes the first entry itself
  bool strict;   // --strict-dos: the list holds 1,000 entries
  int marks;
  std::string warning;
};

class CapacityTest : public DriverConformanceTest,
                     public testing::WithParamInterface<CapacityCase> {};

TEST_P(CapacityTest, ListGrowsOrHoldsAThousandEntriesForDosAsItWas) {
  for (int i = 1; i <= GetParam().children; ++i) {
    fs::create_directories(c_ / "MANY" / ("D" + std::to_string(i)));
  }
  if (GetParam().strict) harness_.set_strict_dos();
  const testkit::JobRun result = run("C:\\MANY\\*.TXT D: /Y /G /E");
  EXPECT_EQ(result.output, start() + std::string(static_cast<size_t>(GetParam().marks), '*') +
                               GetParam().warning + totals(0, 0));
  EXPECT_EQ(result.outcome.failures, GetParam().warning.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, CapacityTest,
    testing::Values(CapacityCase{999, true, 1000, ""},
                    CapacityCase{1000, true, 1000,
                                 "Warning more than 1000 SubDirectory(s), 1 left out\r\n"},
                    CapacityCase{1100, false, 1101, ""}),
    testkit::named_with<CapacityCase>([](const CapacityCase& c) {
      return std::to_string(c.children) + "_children" + (c.strict ? "_strict" : "");
    }));

// --- Source forms of a tree job

TEST_F(DriverConformanceTest, SourceFromTheRootWithoutAPatternTakesDirectoriesOnlyWithY) {
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "SUB" / "B.TXT", "abc");
  // An empty pattern matches no file: the entries come from /Y alone and their passes find none.
  EXPECT_EQ(run("\\SRC D: /Y").output, start() + "**" + dir_lines("D:", false) + totals(0, 0));
  EXPECT_TRUE(fs::is_directory(d_ / "SRC" / "SUB"));
  EXPECT_FALSE(fs::exists(d_ / "SRC" / "A.TXT"));
}

TEST_F(DriverConformanceTest, SourceFromTheRootWithoutAPatternAndWithoutYTakesNothing) {
  put(c_ / "SRC" / "A.TXT", "hello");
  EXPECT_EQ(run("\\SRC D: /U").output, start() + dir_lines("D:") + totals(0, 0));
  EXPECT_TRUE(fs::is_empty(d_));
}

TEST_F(DriverConformanceTest, PatternAloneWalksFromTheCurrentDirectory) {
  put(c_ / "SRC" / "A.TXT", "hello");
  put(c_ / "SRC" / "SUB" / "B.TXT", "abc");
  put(c_ / "OTHER.TXT", "not below");
  harness_.set_current('C', "\\SRC");
  EXPECT_EQ(run("*.TXT D: /U").output,
            start() + "**" + dir_lines("D:") + copying("C:\\SRC\\A.TXT", "D:\\SRC\\A.TXT", 5) +
                copying("C:\\SRC\\SUB\\B.TXT", "D:\\SRC\\SUB\\B.TXT", 3) + totals(2, 2));
  EXPECT_FALSE(fs::exists(d_ / "OTHER.TXT"));
}

TEST_F(DriverConformanceTest, DriveWithAPatternWalksFromItsRoot) {
  put(c_ / "ROOT.TXT", "root");
  put(c_ / "SRC" / "A.TXT", "hello");
  harness_.set_current('C', "\\SRC");
  EXPECT_EQ(run("C:*.TXT D:\\OUT /U").output,
            start() + "**" + dir_lines("D:") + copying("C:\\ROOT.TXT", "D:\\OUT\\ROOT.TXT", 4) +
                copying("C:\\SRC\\A.TXT", "D:\\OUT\\SRC\\A.TXT", 5) + totals(2, 2));
}

struct ExitCase {
  const char* tail;
  const char* message;  // between two empty lines
  int bells;
};

class ExitTest : public DriverConformanceTest, public testing::WithParamInterface<ExitCase> {};

TEST_P(ExitTest, EndsWithTheMessageOnly) {
  put(c_ / "SRC" / "A.TXT", "hello");
  const ExitCase& c = GetParam();
  EXPECT_EQ(run(c.tail).output, start() + "\r\n" + c.message + "\r\n\r\n");
  EXPECT_EQ(harness_.console().bells(), c.bells);
  EXPECT_TRUE(fs::is_empty(d_));
}

INSTANTIATE_TEST_SUITE_P(
    Exits, ExitTest,
    testing::Values(
        ExitCase{"*.* D: /I", "Error /I Option Requires a Source Drive Spec ", 1},
        ExitCase{"\\SRC\\*.TXT D:\\OUT /I", "Error /I Option Requires a Source Drive Spec ", 1},
        ExitCase{"q:*.* D: /U", "Error Finding Source Drive Q:", 0},
        ExitCase{"C:\\SRC\\NONE\\*.TXT D: /Y", "Error Finding Source Path \\SRC\\NONE", 0},
        ExitCase{"SRC\\*.TXT D: /U", "Error Finding Source Path SRC", 0},
        ExitCase{"SRC D: /U", "Error Finding Source Path SRC", 0},
        ExitCase{"C:\\SRC\\ D: /U", "Error Finding Source Path C:\\SRC\\", 0},
        // A drive alone has no "." and is taken as a directory of the current drive.
        ExitCase{"A: D: /U", "Error Finding Source Path A:", 0},
        ExitCase{": D: /I", "Error Finding Source Path :", 0},
        ExitCase{":*.* D: /I", "Error Finding Source Drive :*", 0}),
    testkit::numbered_by(&ExitCase::tail));

// --- The another-floppy question

class FloppySourceTest : public DriverConformanceTest {
 protected:
  explicit FloppySourceTest(
      testkit::ScriptedConsole::Input input = testkit::ScriptedConsole::Input::kPipe)
      : DriverConformanceTest(input) {}

  using Disk = std::map<std::string, std::string>;

  // Formatted 1.44M images, one per disk, in drive A, holding these files (DOS paths such as
  // DOC/A.TXT); the first is in the drive.
  void insert_series(const std::vector<Disk>& disks) {
    std::string series;
    for (size_t i = 0; i < disks.size(); ++i) {
      const fs::path image = harness_.root() / ("source" + std::to_string(i + 1) + ".img");
      make_disk(image, disks[i]);
      series += (i == 0 ? "" : ",") + image.string();
    }
    harness_.mount_floppy('A', series);
  }
  void insert(const Disk& files) { insert_series({files}); }

  void make_disk(const fs::path& image, const Disk& files) {
    ASSERT_TRUE(testing_media::write_floppy(image, media::FloppyType::k1440K));
    for (const auto& [name, content] : files) {
      const size_t slash = name.rfind('/');
      if (slash != std::string::npos) {
        // An existing directory is fine.
        testing_media::run_tool("mmd",
                                {"-D", "s", "-i", image.string(), "::" + name.substr(0, slash)});
      }
      const fs::path host = scratch_.path() / "content";
      put(host, content);
      const testing_media::ToolRun copied = testing_media::run_tool(
          "mcopy", {"-m", "-i", image.string(), host.string(), "::" + name});
      ASSERT_EQ(copied.exit_code, 0) << copied.output;
    }
  }

  testing_media::ScratchDir scratch_;
};

struct KeyCase {
  const char* title;
  std::string keys;
  const char* answer;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.title; }

class AnotherFloppyKeyTest : public FloppySourceTest,
                             public testing::WithParamInterface<KeyCase> {};

TEST_P(AnotherFloppyKeyTest, OnlyYNAndEscapeAnswer) {
  insert({{"DOC/A.TXT", "first"}});
  harness_.console().type(GetParam().keys);
  EXPECT_EQ(run("A:\\*.TXT D: /U").output,
            start() + "*" + dir_lines("D:") + copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) +
                totals(1, 1) + "\r\n" + kQuestion + GetParam().answer + "\r\n");
  // The beep before the question, none for the keys that answer nothing.
  EXPECT_EQ(harness_.console().bells(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AnotherFloppyKeyTest,
    testing::Values(KeyCase{"lower case n", "n", "N"},
                    KeyCase{"extended key ignored", std::string("\0Hn", 3), "N"},
                    KeyCase{"extended Y scan code is no Y", std::string("\0\x15n", 3), "N"},
                    KeyCase{"Enter and blanks ignored", "\r  \x1b", "N"},
                    KeyCase{"digits ignored", "19N", "N"},
                    // The input's end reads as Escape.
                    KeyCase{"no answer typed", "", "N"}),
    case_name<KeyCase>);

TEST_F(FloppySourceTest, TestScanFromAFloppyStillAsks) {
  insert({{"DOC/A.TXT", "first"}});
  harness_.console().type("N");
  EXPECT_EQ(run("A:\\*.TXT D: /U /E").output,
            start() + "*" + dir_lines("D:") + copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) +
                "Test Mode no copy \r\n" + totals(1, 0) + "\r\n" + kQuestion + "N\r\n");
  EXPECT_TRUE(fs::is_empty(d_));
}

TEST_F(FloppySourceTest, PatternOnTheCurrentFloppyAsksAfterItsPasses) {
  insert({{"DOC/A.TXT", "first"}});
  harness_.set_current('A', "\\");
  harness_.console().type("N");
  // The passes name the drive, so the last pass's source_spec holds a ":".
  EXPECT_EQ(run("*.TXT D: /U").output, start() + "*" + dir_lines("D:") +
                                           copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) +
                                           totals(1, 1) + "\r\n" + kQuestion + "N\r\n");
}

TEST_F(FloppySourceTest, PatternOnTheCurrentFloppyWithNoPassAsksNothing) {
  insert({{"DOC/A.DOC", "first"}});
  harness_.set_current('A', "\\");
  // No pass ran, so source_spec is still the operand, which names no drive.
  EXPECT_EQ(run("*.TXT D: /U").output, start() + dir_lines("D:") + totals(0, 0));
  EXPECT_EQ(harness_.console().bells(), 0);
}

TEST_F(FloppySourceTest, NothingMatchingOnANamedFloppyStillAsks) {
  insert({{"DOC/A.DOC", "first"}});
  harness_.console().type("N");
  EXPECT_EQ(run("A:\\*.TXT D: /U").output,
            start() + dir_lines("D:") + totals(0, 0) + "\r\n" + kQuestion + "N\r\n");
}

TEST_F(FloppySourceTest, YesRunsTheRootFilesAndTheTreeOfTheNextDisk) {
  insert_series({{{"ROOT1.TXT", "one"}, {"DOC/A.TXT", "first"}},
                 {{"ROOT2.TXT", "two!"}, {"PICS/P.TXT", "picture"}, {"PICS/Q.DOC", "not this"}}});
  // The root-files pass runs before any directory is made: its destination must be there.
  fs::create_directories(d_ / "BAK");
  std::vector<bool> handler_at_question;
  harness_.console().on_idle([&](testkit::ScriptedConsole& console) {
    handler_at_question.push_back(harness_.dos().critical_error_handler_installed());
    console.type(handler_at_question.size() == 1 ? "Y" : "N");
  });
  EXPECT_EQ(run("A:\\*.* D:\\BAK /I").output,
            start() + "**Copying Root Files...\r\n\r\n" +
                copying("A:\\ROOT1.TXT", "D:\\BAK\\ROOT1.TXT", 3) + dir_lines("D:") +
                copying("A:\\DOC\\A.TXT", "D:\\BAK\\DOC\\A.TXT", 5) + totals(2, 2) + "\r\n" +
                kQuestion + "Y\r\n" + "**Copying Root Files...\r\n\r\n" +
                copying("A:\\ROOT2.TXT", "D:\\BAK\\ROOT2.TXT", 4) + dir_lines("D:") +
                copying("A:\\PICS\\P.TXT", "D:\\BAK\\PICS\\P.TXT", 7) +
                copying("A:\\PICS\\Q.DOC", "D:\\BAK\\PICS\\Q.DOC", 8) + totals(3, 3) + "\r\n" +
                kQuestion + "N\r\n");
  // The handler is put back before each question and again for the second cycle.
  EXPECT_EQ(handler_at_question, std::vector<bool>({false, false}));
  EXPECT_EQ(harness_.console().bells(), 2);
  // The walk runs once per disk, each time with the cursor noted, hidden and put back.
  EXPECT_EQ(harness_.console().cursor_events(),
            std::vector<std::string>(
                {"save", "hide", "restore", "show", "save", "hide", "restore", "show"}));
  EXPECT_EQ(read_text(d_ / "BAK" / "ROOT1.TXT"), "one");
  EXPECT_EQ(read_text(d_ / "BAK" / "PICS" / "Q.DOC"), "not this");
}

TEST_F(FloppySourceTest, RootFilesIntoAMissingDirectoryEndTheCycleBeforeTheTree) {
  insert({{"ROOT1.TXT", "one"}, {"DOC/A.TXT", "first"}});
  harness_.console().type("N");
  EXPECT_EQ(run("A:*.* D:\\BAK /I").output,
            start() + "**Copying Root Files...\r\n\r\n" +
                copying("A:\\ROOT1.TXT", "D:\\BAK\\ROOT1.TXT", 3) +
                "\r\nError Directory Path or Drive Not Found \r\n\r\n" + totals(1, 0) + "\r\n" +
                kQuestion + "N\r\n");
  // The stop skips the directory lines and MAKETREE.
  EXPECT_TRUE(fs::is_empty(d_));
  EXPECT_EQ(harness_.console().bells(), 2);
}

TEST_F(FloppySourceTest, WholeDiskWithStripSubdirsPutsEveryFileIntoTheDestination) {
  insert({{"ROOT.TXT", "root"}, {"DOC/A.TXT", "first"}});
  harness_.console().type("N");
  EXPECT_EQ(run("A:*.* D: /I /G").output, start() + "**Copying Root Files...\r\n\r\n" +
                                              copying("A:\\ROOT.TXT", "D:\\ROOT.TXT", 4) +
                                              copying("A:\\DOC\\A.TXT", "D:\\A.TXT", 5) +
                                              totals(2, 2) + "\r\n" + kQuestion + "N\r\n");
  EXPECT_FALSE(fs::exists(d_ / "DOC"));
}

// A disk whose image does not exist yet is blank: every read of it is a critical error.
TEST_F(FloppySourceTest, TreeJobFromABlankDiskCannotEnterItsRoot) {
  harness_.mount_floppy('A', "blank.img");
  EXPECT_EQ(run("A:\\*.TXT D: /U").output, start() + "\r\nError Finding Source Path \\\r\n\r\n");
  EXPECT_TRUE(fs::is_empty(d_));
  EXPECT_FALSE(fs::exists(harness_.root() / "blank.img"));
}

TEST_F(FloppySourceTest, PlainJobFromABlankDiskFindsNothing) {
  harness_.mount_floppy('A', "blank.img");
  EXPECT_EQ(run("A:*.TXT D:").output, start() + totals(0, 0));
  EXPECT_FALSE(fs::exists(harness_.root() / "blank.img"));
}

// Keys typed ahead on a terminal.
class TerminalFloppySourceTest : public FloppySourceTest {
 protected:
  TerminalFloppySourceTest() : FloppySourceTest(testkit::ScriptedConsole::Input::kTerminal) {}
};

TEST_F(TerminalFloppySourceTest, KeyTypedAheadAnswersTheQuestionWhenNoPassTookIt) {
  insert_series({{{"DOC/A.DOC", "none"}}, {{"DOC/B.TXT", "second"}}});
  harness_.console().type("Y");
  harness_.console().on_idle([](testkit::ScriptedConsole& console) { console.type("N"); });
  EXPECT_EQ(run("A:\\*.TXT D: /U").output, start() + dir_lines("D:") + totals(0, 0) + "\r\n" +
                                               kQuestion + "Y\r\n" + "*" + dir_lines("D:") +
                                               copying("A:\\DOC\\B.TXT", "D:\\DOC\\B.TXT", 6) +
                                               totals(1, 1) + "\r\n" + kQuestion + "N\r\n");
}

TEST_F(TerminalFloppySourceTest, KeyTypedAheadIsThrownAwayByTheKeyboardCheckAfterACopy) {
  insert_series({{{"DOC/A.TXT", "first"}}, {{"DOC/B.TXT", "second"}}});
  harness_.console().type("Y");
  harness_.console().on_idle([](testkit::ScriptedConsole& console) { console.type("N"); });
  EXPECT_EQ(run("A:\\*.TXT D: /U").output, start() + "*" + dir_lines("D:") +
                                               copying("A:\\DOC\\A.TXT", "D:\\DOC\\A.TXT", 5) +
                                               totals(1, 1) + "\r\n" + kQuestion + "N\r\n");
  EXPECT_FALSE(fs::exists(d_ / "DOC" / "B.TXT"));
}

TEST_F(DriverConformanceTest, HandlerIsInstalledWhileThePassRuns) {
  put(c_ / "SRC" / "A.TXT", "hello");
  bool installed_at_prompt = false;
  harness_.console().on_idle([&](testkit::ScriptedConsole& console) {
    installed_at_prompt = harness_.dos().critical_error_handler_installed();
    console.type("Y");
  });
  EXPECT_EQ(run("C:\\SRC\\*.TXT D: /P").output,
            start() + "\r\nDo you wish to Copy C:\\SRC\\A.TXT ? Y/N \r\n" +
                copying("C:\\SRC\\A.TXT", "D:\\A.TXT", 5) + totals(1, 1));
  EXPECT_TRUE(installed_at_prompt);
}

}  // namespace
}  // namespace trasko
