#include "dos/long_name_case.h"

#include <gtest/gtest.h>

namespace dos {
namespace {

TEST(LongNameCaseTest, ComparesLettersByTheirUpperCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"Documents", "DOCUMENTS", true},
      {"readme.txt", "README.TXT", true},
      {"caf\xC3\xA9 menu.txt", "CAF\xC3\x89 MENU.TXT", true},          // é and É
      {"\xC5\x93uvre", "\xC5\x92UVRE", true},                          // œ and Œ
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92", true},                  // Greek
      {"\xD0\xB4\xD0\xBE\xD0\xBC", "\xD0\x94\xD0\x9E\xD0\x9C", true},  // Cyrillic
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", true},  // 日本 as it is
      {"caf\xC3\xA9", "CAFE", false},
      {"Documents", "DOCUMENT", false},
      {"a\xFF", "A\xFF", true},  // a byte that is not UTF-8 equals only itself
      {"a\xFF", "A\xFE", false},
      {"\xC3", "\xC3\xA9", false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(long_names_equal_ignoring_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(long_names_equal_ignoring_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace dos
