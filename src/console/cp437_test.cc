/*
 * Checks the code page 437 conversions in both directions, the UTF-8 encoder and the text form
 * meant for a terminal. A table of chosen characters runs through all four functions at once. The
 * plain tests then sweep the byte range, try characters with no byte, encode one character of each
 * UTF-8 length and convert whole strings.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace console {
namespace {

struct CharacterCase {
  uint8_t byte;
  char32_t unicode;
  const char* utf8;
};

class Cp437Character : public testing::TestWithParam<CharacterCase> {};

TEST_P(Cp437Character, MapsToUnicodeAndBack) {
  const CharacterCase& c = GetParam();
  EXPECT_EQ(cp437_to_unicode(c.byte), c.unicode);
  std::string utf8;
  append_utf8(c.unicode, utf8);
  EXPECT_EQ(utf8, c.utf8);
  EXPECT_EQ(unicode_to_cp437(c.unicode), c.byte);
  // Holds for bytes that are drawn; a row for BEL, BS, TAB, LF or CR would fail here, because
  // those pass through unchanged.
  EXPECT_EQ(cp437_to_terminal(std::string(1, static_cast<char>(c.byte))), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(KeyPoints, Cp437Character,
                         testing::Values(CharacterCase{0x80, U'\u00C7', "\u00C7"},   // Ç
                                         CharacterCase{0x84, U'\u00E4', "\u00E4"},   // ä
                                         CharacterCase{0x9E, U'\u20A7', "\u20A7"},   // ₧
                                         CharacterCase{0xAB, U'\u00BD', "\u00BD"},   // ½
                                         CharacterCase{0xAC, U'\u00BC', "\u00BC"},   // ¼
                                         CharacterCase{0xB0, U'\u2591', "\u2591"},   // ░
                                         CharacterCase{0xC4, U'\u2500', "\u2500"},   // ─
                                         CharacterCase{0xD9, U'\u2518', "\u2518"},   // ┘
                                         CharacterCase{0xE1, U'\u00DF', "\u00DF"},   // ß
                                         CharacterCase{0xFE, U'\u25A0', "\u25A0"},   // ■
                                         CharacterCase{0xFF, U'\u00A0', "\u00A0"},   // NBSP
                                         CharacterCase{0x11, U'\u25C4', "\u25C4"},   // ◄
                                         CharacterCase{0x1B, U'\u2190', "\u2190"},   // ←
                                         CharacterCase{0x7F, U'\u2302', "\u2302"}),  // ⌂
                         [](const testing::TestParamInfo<CharacterCase>& param) {
                           return "Byte" + std::to_string(param.param.byte);
                         });

TEST(Cp437, EveryByteHasItsOwnCharacterAndRoundTrips) {
  std::set<char32_t> seen;
  // Starts at 1 because 00h shows as a blank, the same character as 20h, and would break the
  // uniqueness check. The counter is an int, as a uint8_t would wrap from 255 to 0 and never end
  // the loop.
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t c = cp437_to_unicode(static_cast<uint8_t>(byte));
    EXPECT_TRUE(seen.insert(c).second) << "byte " << byte;
    if (byte >= 0x20) {
      EXPECT_EQ(unicode_to_cp437(c), byte) << "byte " << byte;
    }
  }
  EXPECT_EQ(cp437_to_unicode(0x00), U' ');
  // 7Fh is left out: it shows as the house glyph, not as ASCII DEL.
  for (int byte = 0x20; byte < 0x7F; ++byte) EXPECT_EQ(cp437_to_unicode(byte), char32_t(byte));
}

TEST(Cp437, UnicodeWithoutACodePageByte) {
  EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);  // €
  EXPECT_EQ(unicode_to_cp437(U'\U0001F600'), std::nullopt);
  EXPECT_EQ(unicode_to_cp437(U'\n'), '\n');
}

TEST(Cp437, Utf8OfEveryLength) {
  struct Case {
    char32_t c;
    std::string utf8;
  };
  // One to four bytes. U+00E9 is 00011 101001 in binary, which gives C3h (C0h + 03h) and A9h (80h
  // + 29h).
  for (const Case& c : {Case{U'A', "A"}, Case{U'\u00E9', "\xC3\xA9"},
                        Case{U'\u2591', "\xE2\x96\x91"}, Case{U'\U0001F600', "\xF0\x9F\x98\x80"}}) {
    std::string out;
    append_utf8(c.c, out);
    EXPECT_EQ(out, c.utf8);
  }
}

TEST(Cp437, TerminalTextKeepsLineControlsAndDrawsTheOthers) {
  // CR LF, BEL, BS and TAB are obeyed; ESC and the rest are drawn, so output cannot drive the
  // terminal.
  EXPECT_EQ(cp437_to_terminal("Copying A \r\n\a\b\t"), "Copying A \r\n\a\b\t");
  // ESC becomes an arrow, so the rest of an erase-screen sequence is left as plain text.
  EXPECT_EQ(cp437_to_terminal("\x1b[2J"), "\u2190[2J");
  // The length is passed because the text begins with a NUL, which shows as a blank.
  EXPECT_EQ(cp437_to_terminal(std::string("\0\x01\x0c", 3)), " \u263A\u2640");
  EXPECT_EQ(cp437_to_terminal("Press Enter \x11\xd9 to reboot."),
            "Press Enter \u25C4\u2518 to reboot.");
  EXPECT_EQ(cp437_to_terminal(""), "");
}

}  // namespace
}  // namespace console
