/*
 * Checks the 11-character form, the wildcard test and the matching, mostly through tables whose
 * failure messages name the input.
 */
#include "dos/fcb_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

// Copies all 11 characters, trailing blanks included; the array has no closing NUL, so the length
// comes from its iterators.
std::string text(const FcbName& name) { return std::string(name.begin(), name.end()); }

TEST(FcbFormTest, FillsNameAndExtensionFields) {
  // "AB*CD.T*" shows the '*' rule in both fields: A and B are copied, six '?' fill the name and CD
  // is dropped; T is followed by two '?'.
  struct Case {
    const char* component;
    const char* form;
  } cases[] = {
      {"README.TXT", "README  TXT"},
      {"A", "A          "},
      {"a.b", "A       B  "},
      {"*.*", "???????????"},
      {"*", "????????   "},
      {"*.TXT", "????????TXT"},
      {"A?.*", "A?      ???"},
      {"AB*CD.T*", "AB??????T??"},
      {"ABCDEFGH.ABC", "ABCDEFGHABC"},
      {"ABCDEFGHIJ.ABCD", "ABCDEFGHABC"},
      {"X.", "X          "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text(fcb_form(c.component)), c.form) << c.component;
  }
}

TEST(FcbFormTest, TellsWildcards) {
  EXPECT_TRUE(has_wildcards(fcb_form("*.*")));
  EXPECT_TRUE(has_wildcards(fcb_form("A?.TXT")));
  EXPECT_FALSE(has_wildcards(fcb_form("A.TXT")));
}

TEST(FcbMatchTest, MatchesAsDosSearchesMatch) {
  // A '?' also matches padding: "*.?" takes "X", whose extension is blank, but refuses "X.YZ",
  // where Z meets a blank of the pattern.
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "README.TXT", true}, {"*.*", "README", true},    {"*", "README", true},
      {"*", "README.TXT", false},  {"*.TXT", "A.TXT", true},   {"*.TXT", "A.TX", false},
      {"A?.*", "A", true},         {"A?.*", "AB.C", true},     {"A?.*", "ABC", false},
      {"?.DAT", "C.DAT", true},    {"?.DAT", "CC.DAT", false}, {"A.TXT", "A.TXT", true},
      {"A.TXT", "a.txt", true},    {"A.TXT", "B.TXT", false},  {"*.?", "X", true},
      {"*.?", "X.Y", true},        {"*.?", "X.YZ", false},     {"B*", "BASIC", true},
      {"B*", "ABASIC", false},     {"*.T*", "X.TOP", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fcb_matches(fcb_form(c.pattern), c.name), c.matches) << c.pattern << " " << c.name;
  }
}

}  // namespace
}  // namespace dos
