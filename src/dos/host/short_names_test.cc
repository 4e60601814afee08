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

// Aliases are NAME~N.EXT with the hash in the middle; the exact hash digits do not matter here.
struct AliasCase {
  const char* host_name;
  const char* pattern;
};

TEST(ShortNamesTest, AliasShapes) {
  const AliasCase cases[] = {
      {"long file name.text", "LO[0-9A-F]{4}~1\\.TEX"},
      {"archive.tar.gz", "AR[0-9A-F]{4}~1\\.GZ"},
      {"a+b.txt", "A_[0-9A-F]{4}~1\\.TXT"},
      {"x=y[1].c;d", "X_[0-9A-F]{4}~1\\.C_D"},
      {".bashrc", "BA[0-9A-F]{4}~1"},
      {"trailing.", "TR[0-9A-F]{4}~1"},
      {"caf\xC3\xA9.txt", "CA[0-9A-F]{4}~1\\.TXT"},
      {"\xC3\xA9t\xC3\xA9", "_T[0-9A-F]{4}~1"},
      {"...", "[0-9A-F]{4}~1"},
      {"a.b c d", "A[0-9A-F]{4}~1\\.BCD"},
      {"readme.txt", "RE[0-9A-F]{4}~1\\.TXT"},
  };
  for (const AliasCase& c : cases) {
    const std::string alias = short_alias(c.host_name, 1);
    EXPECT_TRUE(std::regex_match(alias, std::regex(c.pattern))) << c.host_name << " -> " << alias;
    EXPECT_TRUE(is_valid_short_name(alias)) << alias;
  }
}

TEST(ShortNamesTest, AliasDependsOnTheWholeNameOnly) {
  EXPECT_EQ(short_alias("long file name.text", 1), short_alias("long file name.text", 1));
  EXPECT_NE(short_alias("long file name 1.text", 1), short_alias("long file name 2.text", 1));
  EXPECT_NE(short_alias("readme.txt", 1), short_alias("ReadMe.txt", 1));
}

TEST(ShortNamesTest, LargerNumbersShortenTheName) {
  const std::string one = short_alias("documentation.html", 1);
  const std::string twelve = short_alias("documentation.html", 12);
  const std::string big = short_alias("documentation.html", 999);
  EXPECT_EQ(one.substr(2, 4), twelve.substr(1, 4));
  EXPECT_TRUE(std::regex_match(twelve, std::regex("D[0-9A-F]{4}~12\\.HTM"))) << twelve;
  EXPECT_TRUE(std::regex_match(big, std::regex("[0-9A-F]{4}~999\\.HTM"))) << big;
  EXPECT_EQ(short_alias("documentation.html", 1000), "");
  EXPECT_EQ(short_alias("documentation.html", 0), "");
}

TEST(ShortNamesTest, ValidNamesAreShownUpperCased) {
  EXPECT_THAT(assign_short_names({"readme.txt", "DATA", "Mixed.Ext"}),
              ElementsAre("README.TXT", "DATA", "MIXED.EXT"));
}

TEST(ShortNamesTest, NamesDifferingInCaseStayReachable) {
  const std::vector<std::string> names =
      assign_short_names({"readme.txt", "README.TXT", "ReadMe.Txt"});
  EXPECT_EQ(names[1], "README.TXT");  // the byte-wise smallest keeps the plain name
  EXPECT_EQ(names[0], short_alias("readme.txt", 1));
  EXPECT_EQ(names[2], short_alias("ReadMe.Txt", 1));
  EXPECT_NE(names[0], names[2]);
}

TEST(ShortNamesTest, AddingANameLeavesTheOtherAliases) {
  const std::vector<std::string> before =
      assign_short_names({"long file name.text", "another long one.doc", "a+b"});
  const std::vector<std::string> after =
      assign_short_names({"zzz new entry.txt", "a+b", "LONG FILE NAME.TEXT", "another long one.doc",
                          "long file name.text", "LONGFI~1.TEX"});
  EXPECT_EQ(after[4], before[0]);
  EXPECT_EQ(after[3], before[1]);
  EXPECT_EQ(after[1], before[2]);
  EXPECT_EQ(after[5], "LONGFI~1.TEX");
}

TEST(ShortNamesTest, ANumberOnlyWhenAliasesMeet) {
  // A plain name that happens to equal an alias keeps it; the alias moves to the next number.
  const std::string alias = short_alias("long name.txt", 1);
  EXPECT_THAT(assign_short_names({"long name.txt", alias}),
              ElementsAre(short_alias("long name.txt", 2), alias));
}

TEST(ShortNamesTest, EveryNameIsDistinct) {
  std::vector<std::string> host;
  for (int i = 0; i < 2000; ++i) host.push_back("same prefix " + std::to_string(i) + ".dat");
  std::vector<std::string> names = assign_short_names(host);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 0);
}

}  // namespace
}  // namespace dos
