/*
 * Checks how host names turn into DOS 8.3 names, with plain string calls and no files on disk. The
 * tests go from the bottom up: first the predicates and the upper-casing, then short_alias for one
 * name and a given number, and last assign_short_names, which picks those numbers for a whole
 * directory. Hash digits are matched by pattern or compared between calls, so no expected value
 * depends on the hash function.
 */
#include "dos/host/short_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

namespace dos {
namespace {

using ::testing::ElementsAre;

struct ValidCase {
  const char* name;
  bool valid;
};

// The two punctuation cases sit on either side of the length limit: nine characters before the dot
// fail, and the same without the ")" leaves eight and passes.
TEST(ShortNamesTest, ValidShortNames) {
  const ValidCase cases[] = {
      {"README.TXT", true},
      {"readme.txt", true},
      {"Makefile", true},
      {"A", true},
      {"A.B", true},
      {"12345678.123", true},
      {"$~!#%&'().@^_", false},
      {"$~!#%&'(.@^_", true},
      {"{X}-`.~", true},
      {"123456789", false},
      {"A.1234", false},
      {"A.", false},
      {".A", false},
      {".", false},
      {"..", false},
      {"", false},
      {"A.B.C", false},
      {"A B", false},
      {"A+B", false},
      {"A,B", false},
      {"A;B", false},
      {"A=B", false},
      {"A[B]", false},
      {"A\"B", false},
      {"A*", false},
      {"A?", false},
      {"A:B", false},
      {"A|B", false},
      {"A<B>", false},
      {"A\\B", false},
      {"caf\xC3\xA9", false},
      {"A\x01", false},
      {"A\x7F", false},
  };
  for (const ValidCase& c : cases) {
    EXPECT_EQ(is_valid_short_name(c.name), c.valid) << c.name;
  }
}

TEST(ShortNamesTest, UpperCaseTouchesOnlyLetters) {
  EXPECT_EQ(upper_case("read-me.t~t"), "READ-ME.T~T");
  EXPECT_EQ(upper_case("caf\xC3\xA9"), "CAF\xC3\xA9");
}

struct AliasCase {
  const char* host_name;
  const char* alias;
};

// `x=y[1].c;d` shows both parts at work: the name part becomes X_Y_1_, just six characters, and
// the extension C_D. A UTF-8 character of two bytes gives one "_", not two. `readme.txt` gets a
// tail although it is valid, because short_alias does not judge whether an alias is needed;
// assign_short_names does.
TEST(ShortNamesTest, FirstAliasKeepsSixCharactersAndThreeOfTheExtension) {
  const AliasCase cases[] = {
      {"Meeting notes.txt", "MEETIN~1.TXT"},
      {"My Documents", "MYDOCU~1"},
      {"long file name.text", "LONGFI~1.TEX"},
      {"archive.tar.gz", "ARCHIV~1.GZ"},
      {"x.tar.gz.txt", "XTARGZ~1.TXT"},
      {"a+b.txt", "A_B~1.TXT"},
      {"one+two", "ONE_TW~1"},
      {"x=y[1].c;d", "X_Y_1_~1.C_D"},
      {".bashrc", "BASHRC~1"},
      {".git", "GIT~1"},
      {"...dots", "DOTS~1"},
      {"x..y", "X~1.Y"},
      {"ab cd", "ABCD~1"},
      {"abcdefgh.txtx", "ABCDEF~1.TXT"},
      {"ABCDEFGHI", "ABCDEF~1"},
      {"caf\xC3\xA9.txt", "CAF_~1.TXT"},
      {"\xC3\xA9t\xC3\xA9", "_T_~1"},
      {"trailing.", "TRAILI~1"},
      {"readme.txt", "README~1.TXT"},
      {"CON.txt", "CON~1.TXT"},
  };
  for (const AliasCase& c : cases) {
    const std::string alias = short_alias(c.host_name, 1);
    EXPECT_EQ(alias, c.alias) << c.host_name;
    EXPECT_TRUE(is_valid_short_name(alias)) << alias;
  }
}

// The tail grows at the cost of the leading characters. Number 5 gives ~1 and leaves room for DO
// and four digits; 16 gives ~12 and leaves only D; 1003 gives ~999, which with the digits fills
// all 8. Number 1004 would need ~1000, nine characters, so the result is empty.
TEST(ShortNamesTest, AliasNumbersAfterFourTakeTheHashedForm) {
  EXPECT_EQ(short_alias("documentation.html", 4), "DOCUME~4.HTM");
  const std::string fifth = short_alias("documentation.html", 5);
  EXPECT_TRUE(std::regex_match(fifth, std::regex("DO[0-9A-F]{4}~1\\.HTM"))) << fifth;
  EXPECT_NE(fifth, short_alias("documentation.htmx", 5)) << "the hash covers the whole name";
  const std::string sixteenth = short_alias("documentation.html", 16);
  EXPECT_TRUE(std::regex_match(sixteenth, std::regex("D[0-9A-F]{4}~12\\.HTM"))) << sixteenth;
  // The digits start one place earlier behind the single D. They are equal because the hash covers
  // the name and not the number.
  EXPECT_EQ(fifth.substr(2, 4), sixteenth.substr(1, 4));
  const std::string big = short_alias("documentation.html", 1003);
  EXPECT_TRUE(std::regex_match(big, std::regex("[0-9A-F]{4}~999\\.HTM"))) << big;
  EXPECT_EQ(short_alias("documentation.html", 1004), "");
  EXPECT_EQ(short_alias("documentation.html", 0), "");
  // Nothing left of the name but dots: the hash alone names it.
  EXPECT_TRUE(std::regex_match(short_alias("...", 1), std::regex("[0-9A-F]{4}~1")));
}

TEST(ShortNamesTest, DeviceNamesInAnyCaseAndWithAnyExtension) {
  for (const char* name :
       {"CON", "con.txt", "Prn", "AUX.C", "nul", "COM1", "com9.log", "LPT1", "lpt9.x"}) {
    EXPECT_TRUE(is_device_name(name)) << name;
  }
  // Only the part before the first dot counts, so A.CON is an ordinary file.
  for (const char* name : {"CONS", "COM", "COM0", "COM10", "LPT", "NULL.TXT", "XCON", "A.CON"}) {
    EXPECT_FALSE(is_device_name(name)) << name;
  }
  EXPECT_THAT(assign_short_names({"con.txt", "NUL", "lpt1", "console.txt"}),
              ElementsAre("CON~1.TXT", "NUL~1", "LPT1~1", "CONSOLE.TXT"));
}

TEST(ShortNamesTest, NamesOfOneStemAreNumberedInHostNameOrder) {
  const std::vector<std::string> names =
      assign_short_names({"Meeting notes.txt", "Meeting notes 4.txt", "Meeting notes 2.txt",
                          "Meeting notes 3.txt", "Meeting notes 5.txt", "Meeting notes.doc"});
  // A blank (20h) sorts before a dot (2Eh), so the numbered names come first and `Meeting
  // notes.txt`, given first, is the fifth of its stem.
  EXPECT_EQ(names[2], "MEETIN~1.TXT");
  EXPECT_EQ(names[3], "MEETIN~2.TXT");
  EXPECT_EQ(names[1], "MEETIN~3.TXT");
  EXPECT_EQ(names[4], "MEETIN~4.TXT");
  EXPECT_EQ(names[0], short_alias("Meeting notes.txt", 5)) << "past four: the hashed form";
  EXPECT_EQ(names[5], "MEETIN~1.DOC") << "another extension is another stem";
}

TEST(ShortNamesTest, ValidNamesAreShownUpperCased) {
  EXPECT_THAT(assign_short_names({"readme.txt", "DATA", "Mixed.Ext"}),
              ElementsAre("README.TXT", "DATA", "MIXED.EXT"));
}

TEST(ShortNamesTest, NamesDifferingInCaseStayReachable) {
  // The second character decides: "E" (45h) sorts before "e" (65h), which puts README.TXT ahead of
  // ReadMe.Txt.
  const std::vector<std::string> names =
      assign_short_names({"readme.txt", "README.TXT", "ReadMe.Txt"});
  // The byte-wise smallest keeps the plain name, the others are numbered in host-name order.
  EXPECT_THAT(names, ElementsAre("README~2.TXT", "README.TXT", "README~1.TXT"));
}

TEST(ShortNamesTest, AnAliasStaysUnlessANameOfItsStemSortsBeforeIt) {
  const std::vector<std::string> before =
      assign_short_names({"long file name.text", "another long one.doc", "a+b"});
  EXPECT_THAT(before, ElementsAre("LONGFI~1.TEX", "ANOTHE~1.DOC", "A_B~1"));
  // Names of other stems, and of the same stem sorting after, leave the aliases alone; a valid
  // name equal to an alias takes it, and the alias moves on to the next number.
  EXPECT_THAT(assign_short_names({"zzz new entry.txt", "a+b", "long file name.text",
                                  "another long one.doc", "long file names.text", "ANOTHE~1.DOC"}),
              ElementsAre("ZZZNEW~1.TXT", "A_B~1", "LONGFI~1.TEX", "ANOTHE~2.DOC", "LONGFI~2.TEX",
                          "ANOTHE~1.DOC"));
  // A name of the same stem that sorts before takes the first number.
  EXPECT_THAT(assign_short_names({"long file name.text", "LONG FILE NAME.TEXT"}),
              ElementsAre("LONGFI~2.TEX", "LONGFI~1.TEX"));
}

// All 2000 names share one stem, so four take the plain form and 1996 the hashed one. Four hex
// digits allow 65536 values, so two names may well meet on one hash and must then differ in the
// number.
TEST(ShortNamesTest, EveryNameIsDistinct) {
  std::vector<std::string> host;
  for (int i = 0; i < 2000; ++i) host.push_back("same prefix " + std::to_string(i) + ".dat");
  std::vector<std::string> names = assign_short_names(host);
  // Sorting brings equal names together for adjacent_find. The count of empty names is separate
  // because a single one would not show up as a duplicate.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
}

}  // namespace
}  // namespace dos
