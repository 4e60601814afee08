/*
 * Checks the command-line scan from the raw tail to the flags and operands, and then its helpers
 * one by one. A table of tails drives one parameterised test, in which the flags are turned into a
 * text so that a single comparison covers them all and a failure shows which ones differ. A second
 * test feeds random tails and checks rules that hold for any input. The remaining tests pin the
 * edges: the length limit, number reading, word splitting, trimming and word counting.
 */
#include "trasko/startup/command_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace trasko {
namespace {

// The switches that a scan set, as "name" or "name=value", in the record's order; "" for none.
std::string describe(const OptionFlags& o) {
  // The format size is left out of this text, so tests must compare it separately.
  std::string text;
  auto add = [&](const char* name, int16_t flag) {
    // Flags at 0 are skipped, so an expected text names just what is set, and an unwanted flag
    // makes the comparison fail as surely as a missing one.
    if (flag == 0) return;
    if (!text.empty()) text += ' ';
    text += name;
    // A value other than 1 is written out, so a flag that is set but wrong cannot pass for a plain
    // name.
    if (flag != 1) text += "=" + std::to_string(flag);
  };
  add("archive_method", o.archive_method);
  add("whole_disk", o.whole_disk);
  add("copy_if_larger", o.copy_if_larger);
  add("no_add", o.no_add);
  add("copy_older", o.copy_older);
  add("copy_same", o.copy_same);
  add("overwrite_read_only", o.overwrite_read_only);
  add("trace", o.trace);
  add("test_scan", o.test_scan);
  add("read_only_override", o.read_only_override);
  add("drop_hidden_system", o.drop_hidden_system);
  add("drop_read_only", o.drop_read_only);
  add("skip_hidden_system", o.skip_hidden_system);
  add("confirm_each", o.confirm_each);
  add("label_pending", o.label_pending);
  add("label_given", o.label_given);
  add("zero_byte_copy", o.zero_byte_copy);
  add("subdirs", o.subdirs);
  add("strip_subdirs", o.strip_subdirs);
  add("empty_dirs", o.empty_dirs);
  add("no_verify", o.no_verify);
  add("about", o.about);
  // An empty name is still shown when /V was given, which tells "/V" without a name from no /V at
  // all. The brackets make blanks and tabs at its edges visible.
  if (!o.label_name.empty() || o.label_given != 0) {
    if (!text.empty()) text += ' ';
    text += "label_name=[" + o.label_name + "]";
  }
  return text;
}

// One tail with everything the scan should make of it. A format size of 0 means the tail has no
// /F, since the scan turns a size of zero into 1 or -1.
struct ScanCase {
  const char* title;
  std::string tail;
  std::string switches;  // as describe() gives them
  float format_size;
  std::string source;
  std::string dest;
};

// Failures name the case by its title.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.title; }

// This must stand above the table, whose strings are built from it at start-up in order of
// definition. It fits cases where no other flag is set; "/V/U" spells its text out because subdirs
// comes before the label name.
const std::string kLabel = "label_pending label_given label_name=";

// Expected switches follow the order of describe(), not the order typed: "/L" lists
// overwrite_read_only first. In "/US A: B:" the scan uses up "/U", so "S" is the first word and
// "B:" the ignored third. "/F7K2M0" gathers 7, 2 and 0 and gives 720.
const ScanCase kScanCases[] = {
    {"empty tail", "", "", 0, "", ""},
    {"blanks only", "   \t ", "", 0, "", ""},
    {"lower case switch and operands", "a:*.txt b:\\dir /u", "subdirs", 0, "A:*.TXT", "B:\\DIR"},
    {"a switch needs its own slash", "/US A: B:", "subdirs", 0, "S", "A:"},
    {"unknown letter and digit dropped", "/Q/9 A: B:", "", 0, "A:", "B:"},
    {"unknown switch between operands", "A: /Q B:", "", 0, "A:", "B:"},
    {"slash blank is dropped", "A: / B:", "", 0, "A:", "B:"},
    {"two slashes are dropped, the letter after them is text", "//U A: B:", "", 0, "U", "A:"},
    {"slash at the end ends the scan", "A: B: /", "", 0, "A:", "B:"},
    {"switch against an operand", "B:/U C:", "subdirs", 0, "B:", "C:"},
    {"repeated switch acts once", "/U/U/U A: B:", "subdirs", 0, "A:", "B:"},
    {"every plain switch", "/B/S/N/O/A/R/T/E/H/C/X/P/Z/W A: B:",
     "archive_method copy_if_larger no_add copy_older copy_same overwrite_read_only trace "
     "test_scan drop_hidden_system drop_read_only skip_hidden_system confirm_each zero_byte_copy "
     "no_verify",
     0, "A:", "B:"},
    {"/L also sets /R and /C", "/L A: B:", "overwrite_read_only read_only_override drop_read_only",
     0, "A:", "B:"},
    {"/I also sets /U", "/I A: B:", "whole_disk subdirs", 0, "A:", "B:"},
    {"/G also sets /U", "/G A: B:", "subdirs strip_subdirs", 0, "A:", "B:"},
    {"/Y also sets /U", "/Y A: B:", "subdirs empty_dirs", 0, "A:", "B:"},
    // The name after /V.
    {"name after a blank", "/V BACKUP A: B:", kLabel + "[BACKUP]", 0, "A:", "B:"},
    {"blanks before the name skipped", "/V    BACKUP A: B:", kLabel + "[BACKUP]", 0, "A:", "B:"},
    {"name against the letter", "/VBACKUP A: B:", kLabel + "[BACKUP]", 0, "A:", "B:"},
    {"name ended by a switch", "A: B: /VBACKUP/U",
     "label_pending label_given subdirs label_name=[BACKUP]", 0, "A:", "B:"},
    {"name at the end of the line", "A: B: /VSTAFF", kLabel + "[STAFF]", 0, "A:", "B:"},
    {"/V at the end of the line", "A: B: /V", kLabel + "[]", 0, "A:", "B:"},
    {"/V before blanks at the end", "A: B: /V   ", kLabel + "[]", 0, "A:", "B:"},
    {"/V then a switch", "/V/U A: B:", "label_pending label_given subdirs label_name=[]", 0,
     "A:", "B:"},
    {"later /V replaces the name", "/VONE /VTWO A: B:", kLabel + "[TWO]", 0, "A:", "B:"},
    {"later empty /V empties the name", "A: B: /VONE /V", kLabel + "[]", 0, "A:", "B:"},
    {"name upper-cased, other bytes kept", "/vd\x82j\xe0 A: B:", kLabel + "[D\x82J\xe0]", 0,
     "A:", "B:"},
    {"tab belongs to the name", "/VA\tB A: B:", kLabel + "[A\tB]", 0, "A:", "B:"},
    // The size after /F.
    {"/F alone", "A: B: /F", "", 1, "A:", "B:"},
    {"/FF alone", "A: B: /FF", "", -1, "A:", "B:"},
    {"/F then a blank", "/F A: B:", "", 1, "A:", "B:"},
    {"/F720K", "A: B: /F720K", "", 720, "A:", "B:"},
    {"/F1.2M", "A: B: /F1.2M", "", 1.2F, "A:", "B:"},
    {"/FF720K", "A: B: /FF720K", "", -720, "A:", "B:"},
    {"/FF1.44M", "A: B: /FF1.44M", "", -1.44F, "A:", "B:"},
    {"/F-720", "A: B: /F-720", "", -720, "A:", "B:"},
    {"/F0 is the drive's size", "A: B: /F0", "", 1, "A:", "B:"},
    {"/FF0 is the drive's size, forced", "A: B: /FF0", "", -1, "A:", "B:"},
    {"/F720/U", "A: B: /F720/U", "subdirs", 720, "A:", "B:"},
    {"size ended by a blank, text goes on", "/F720 A: B:", "", 720, "A:", "B:"},
    {"size ended by another character, dropped", "/F720XA: B:", "", 720, "A:", "B:"},
    {"units anywhere carry no factor", "A: B: /F7K2M0", "", 720, "A:", "B:"},
    {"number read as far as it goes", "A: B: /F1.2.3", "", 1.2F, "A:", "B:"},
    {"later /F replaces the size", "A: B: /FF720K /F360K", "", 360, "A:", "B:"},
    {"units only", "A: B: /FKM", "", 1, "A:", "B:"},
    // Operand words.
    {"three words: the third ignored", "A: B: C:", "", 0, "A:", "B:"},
    {"one word", "A:\\*.*", "", 0, "A:\\*.*", ""},
    {"leading tabs and blanks", "\t \tA: B:", "", 0, "A:", "B:"},
    {"tab inside a word", "A:\tX B:", "", 0, "A:\tX", "B:"},
    {"tabs alone do not separate", "A:\t\tB:", "", 0, "A:\t\tB:", ""},
    {"tab before a word skipped", "A:  \tB:", "", 0, "A:", "B:"},
    // /AUTHOR.
    {"/AUTHOR alone", "/AUTHOR", "about", 0, "", ""},
    {"/author anywhere, nothing else looked at", "a: b: /U /author /VX", "about", 0, "", ""},
    {"/AUTHOR inside a word", "A:/AUTHORS B:", "about", 0, "", ""},
    {"no /AUTHOR without its slash", "AUTHOR B:", "", 0, "AUTHOR", "B:"},
};

// The fixture holds no state; it ties the table's type to the test.
class ScanTest : public testing::TestWithParam<ScanCase> {};

// Each row goes through the public entry point, so cutting, upper-casing and the search for
// /AUTHOR are covered along with the scan. Sizes are compared exactly, because the text and the
// literal should give the same single-precision value.
TEST_P(ScanTest, SetsSwitchesAndOperands) {
  const ScanCase& c = GetParam();
  const CommandLine line = scan_command_line(c.tail);
  EXPECT_EQ(describe(line.options), c.switches);
  EXPECT_EQ(line.options.format_size, c.format_size);
  EXPECT_EQ(line.source_spec, c.source);
  EXPECT_EQ(line.dest_spec, c.dest);
}

// A test name from the case's title: its letters and digits, other runs as one "_".
std::string case_name(const testing::TestParamInfo<ScanCase>& param) {
  // GoogleTest accepts letters, digits and underscores in these names and requires them to be
  // unique. "/F720/U" becomes "F720_U" followed by the row's index, which keeps names apart even
  // if two titles reduce to the same text. A title's leading punctuation adds no underscore.
  std::string name;
  for (const char* p = param.param.title; *p != '\0'; ++p) {
    const char c = *p;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      name += c;
    } else if (!name.empty() && name.back() != '_') {
      name += '_';
    }
  }
  return name + std::to_string(param.index);
}

// The generator case_name replaces the default numbering, so a failing row can be found by its
// title.
INSTANTIATE_TEST_SUITE_P(CommandLine, ScanTest, testing::ValuesIn(kScanCases), case_name);

// Every flag a scan sets is 0 or 1, and no operand holds a blank or begins with a tab, whatever
// the tail: random tails over the characters the scan treats apart, with a fixed seed.
TEST(ScanPropertyTest, AnyTailGivesFlagsOfZeroOrOneAndBlankFreeOperands) {
  // The NUL is added as a single character because a string literal converted to std::string would
  // end at it. The point after \xff ends the escape; a hex digit in that place would be read as
  // part of it.
  const std::string alphabet =
      std::string("/ \t") + '\0' +
      "\xff.-:*?\\0123456789KMFVAUTHORBISNOLXPZGYWCEabcdefghijklmnopqrstuvwxyz";
  // The engine's sequence is fixed by the C++ standard but the distributions are not, so another
  // standard library may draw different tails from the same seed.
  std::mt19937 random(20240);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  // Lengths run up to 135, eight past the limit, so some tails also get cut.
  std::uniform_int_distribution<size_t> length(0, kMaxCommandTail + 8);
  for (int round = 0; round < 3000; ++round) {
    std::string tail(length(random), ' ');
    for (char& c : tail) c = alphabet[pick(random)];
    const CommandLine line = scan_command_line(tail);
    const OptionFlags& o = line.options;
    // Flags left out of this list go unchecked, so a new switch needs an entry here as well as in
    // describe().
    for (const int16_t flag : {o.archive_method,      o.whole_disk,
                               o.copy_if_larger,      o.no_add,
                               o.copy_older,          o.copy_same,
                               o.overwrite_read_only, o.trace,
                               o.test_scan,           o.read_only_override,
                               o.drop_hidden_system,  o.drop_read_only,
                               o.skip_hidden_system,  o.confirm_each,
                               o.label_pending,       o.label_given,
                               o.zero_byte_copy,      o.subdirs,
                               o.strip_subdirs,       o.empty_dirs,
                               o.no_verify,           o.about}) {
      ASSERT_TRUE(flag == 0 || flag == 1) << "tail [" << tail << "]";
    }
    for (const std::string& operand : {line.source_spec, line.dest_spec}) {
      // Tabs are not searched for, because a tab inside a word belongs to it; the next check rules
      // one out at the front.
      ASSERT_EQ(operand.find(' '), std::string::npos) << "tail [" << tail << "]";
      ASSERT_TRUE(operand.empty() || operand[0] != '\t') << "tail [" << tail << "]";
    }
    // Blanks before a name are skipped and the first one after it ends it, so none can get in.
    ASSERT_EQ(line.options.label_name.find(' '), std::string::npos) << "tail [" << tail << "]";
    // Each character of the cut text is added to the operand text at most once, so the limit on
    // the tail bounds it too.
    ASSERT_LE(line.operand_text.size(), kMaxCommandTail);
    // Words fill the source first, so a destination without a source would mean they were assigned
    // in the wrong order.
    ASSERT_TRUE(line.dest_spec.empty() || !line.source_spec.empty());
  }
}

TEST(CommandTextTest, UpperCasesOnlyLettersAndKeepsTrailingBlanks) {
  // The byte 82h passes through unchanged between letters that are upper-cased, and the blank and
  // tab at the end survive while those at the front go.
  EXPECT_EQ(command_text(" \t a:\\x_y\x82z /v \t"), "A:\\X_Y\x82Z /V \t");
  EXPECT_EQ(command_text(" \t "), "");
}

TEST(CommandTextTest, OperandTextKeepsEveryNonSwitchCharacter) {
  // Removing "/U" leaves the blanks on both sides of it, hence two in a row. In the next two lines
  // the blank that ends the size or the name is used up, so the operand text starts at "A:".
  EXPECT_EQ(scan_command_line("a: /u b:  ").operand_text, "A:  B:  ");
  EXPECT_EQ(scan_command_line("/F720 a:").operand_text, "A:");
  EXPECT_EQ(scan_command_line("/VX a:").operand_text, "A:");
}

TEST(CommandTextTest, TailIsCutAtDosLength) {
  // "A: B:\" and then a name as long as the tail allows.
  const std::string full = "A: B:\\" + std::string(kMaxCommandTail - 6, 'X');
  // Guards the set-up: 6 characters plus 121 of "X" make 127. If the limit changes, the checks
  // below still start from a tail of exactly full length.
  ASSERT_EQ(full.size(), kMaxCommandTail);
  // Dropping "A: " leaves the destination word of 124 characters, which must arrive whole.
  EXPECT_EQ(scan_command_line(full).dest_spec, full.substr(3));
  // The "Y" is character 128 and is cut off, so the result is the same as before.
  EXPECT_EQ(scan_command_line(full + "Y").dest_spec, full.substr(3));

  // A switch whose letter falls past the end leaves a "/" at the end, which ends the scan.
  const std::string with_switch = full.substr(0, kMaxCommandTail - 2) + " /U";
  // This tail has 125 characters plus " /U", 128 in all. The cut removes the "U" and leaves the
  // slash as the last character.
  const CommandLine line = scan_command_line(with_switch);
  EXPECT_EQ(line.options.subdirs, 0);
  // The destination loses "A: " at the front and two characters at the back: 127 - 5 = 122.
  EXPECT_EQ(line.dest_spec, full.substr(3, kMaxCommandTail - 5));
}

// A size text and the exact single-precision value it should give.
struct SizeCase {
  std::string text;
  float value;
};

TEST(ReadSizeValueTest, ReadsAsFarAsANumberGoes) {
  const float kMax = std::numeric_limits<float>::max();
  // "--720" gives 0 because the second minus is not a digit, and "1e5" stops at the "e" and gives
  // 1. A 1 with 60 zeros lies beyond single precision and gives the largest value with its sign.
  // The last row, about 1e-61, is too small for a single and gives 0.
  const SizeCase cases[] = {
      {"", 0},
      {"-", 0},
      {".", 0},
      {"--720", 0},
      {"720", 720},
      {"1.44", 1.44F},
      {"-1.44", -1.44F},
      {"1.2", 1.2F},
      {"1.2.3", 1.2F},
      {"720-5", 720},
      {".5", 0.5F},
      {"-.5", -0.5F},
      {"5.", 5},
      {"007", 7},
      {"1e5", 1},
      {"1" + std::string(60, '0'), kMax},
      {"-1" + std::string(60, '0'), -kMax},
      {"0." + std::string(60, '0') + "1", 0},
  };
  for (const SizeCase& c : cases) {
    EXPECT_EQ(read_size_value(c.text), c.value) << "size text [" << c.text << "]";
  }
}

TEST(OperandWordsTest, SplitsAtBlanksOnly) {
  EXPECT_EQ(operand_words(""), std::vector<std::string>{});
  EXPECT_EQ(operand_words(" \t "), std::vector<std::string>{});
  // The extra parentheses are needed because the macro would otherwise split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(operand_words("  A:  B:\tC  D "), (std::vector<std::string>{"A:", "B:\tC", "D"}));
  // The leading tab is skipped, but the trailing one stays in the word, since a blank or the end
  // of the text is what ends it.
  EXPECT_EQ(operand_words("\tA:\t"), std::vector<std::string>{"A:\t"});
}

TEST(TrimmedSourceSpecTest, TrimsBlanksAndNulsAtBothEnds) {
  using namespace std::string_literals;
  // Texts with a NUL need the s suffix, which keeps their full length; a plain literal would stop
  // at the first NUL. Blanks inside the text stay, as in "A: B:", and a tab at the end is not
  // trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},       {"A:", "A:"},     {" \0 A:\\X \0 "s, "A:\\X"}, {"\0A: B:\0"s, "A: B:"},
      {"\0 \0"s, ""}, {"A:\t", "A:\t"},
  };
  for (const auto& [spec, trimmed] : cases) {
    EXPECT_EQ(trimmed_source_spec(spec), trimmed);
  }
}

TEST(OperandWordCountTest, CountsTheWordsLeftBySwitches) {
  // Switches and the name after /V are not counted as words. Four file names count as 4 although
  // the scan keeps two, and the last row gives 0 despite its three words because it asks for the
  // about screen.
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"/U /F720", 0},
      {"a: b:", 2},
      {"a: /VNAME b: /U", 2},
      {"A.TXT B.TXT C.TXT A:", 4},
      {"a: b: c: /author", 0},
  };
  for (const auto& [tail, count] : cases) {
    EXPECT_EQ(operand_word_count(tail), count) << "tail [" << tail << "]";
  }
}

}  // namespace
}  // namespace trasko
