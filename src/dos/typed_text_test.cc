/*
 * Checks the conversion of typed UTF-8 text to code page 437 bytes, and of names back to UTF-8,
 * where whatever has no counterpart must pass through byte for byte.
 */
#include "dos/typed_text.h"

#include <gtest/gtest.h>

#include <string>

namespace dos {
namespace {

TEST(TypedTextTest, CharactersOfCodePage437BecomeItsBytesAndTheRestStays) {
  struct Case {
    const char* what;
    std::string typed;
    std::string dos;
  };
  const Case cases[] = {
      {"ASCII", "C:\\DATA\\*.* A: /U", "C:\\DATA\\*.* A: /U"},
      {"two-byte letters", "D:\\CAF\xC3\x89.TXT \xC3\xB1", "D:\\CAF\x90.TXT \xA4"},
      {"a symbol of the code page", "\xE2\x94\x82", "\xB3"},
      {"letters the code page lacks", "\xE6\x97\xA5\xE6\x9C\xAC.TXT",
       "\xE6\x97\xA5\xE6\x9C\xAC.TXT"},
      {"bytes that are not UTF-8", "A\xFF\xC3", "A\xFF\xC3"},
      {"a glyph the code page shows for a control byte", "\xE2\x98\xBA", "\xE2\x98\xBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(typed_to_cp437(c.typed), c.dos);
  }
}

TEST(TypedTextTest, ANameWrittenThatWayComesBackInUtf8) {
  EXPECT_EQ(typed_name_to_utf8("CAF\x90 \xA4"), "CAF\xC3\x89 \xC3\xB1");
  // The first three bytes form one valid UTF-8 character and stay as they are; the lone \xA4 after
  // them cannot start one, so it is read as code page 437.
  EXPECT_EQ(typed_name_to_utf8("\xE6\x97\xA5\xA4"), "\xE6\x97\xA5\xC3\xB1");
  // The literal is split because a hex escape takes every hex digit after it: the a of "and" would
  // join \xB1.
  const std::string typed =
      "\xC3\xB1"
      "and\xC3\xBA caf\xC3\xA9 \xE6\x97\xA5.txt";
  EXPECT_EQ(typed_name_to_utf8(typed_to_cp437(typed)), typed);
}

}  // namespace
}  // namespace dos
