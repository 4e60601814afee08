/*
 * Checks which PC keys come out for the bytes a terminal sends, without needing a terminal. A
 * table of byte strings goes through decode(), which gives each case a fresh decoder and collects
 * its whole output for comparison. That shows only the end result, so two further tests drive a
 * decoder by hand and look at its state between bytes, at the timeout and after a clear.
 */
#include "console/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace console {
namespace {

// Feeds the bytes, then the timeout if they left something unfinished, and takes the keys.
std::vector<int> decode(const std::string& bytes) {
  TerminalKeyDecoder decoder;
  for (const char c : bytes) decoder.feed(static_cast<uint8_t>(c));
  // Without the timeout a trailing Escape would stay pending: "\x1b" would give no key instead of
  // Escape. It comes only after the last byte, so the bytes of a case count as sent without a
  // pause.
  if (decoder.incomplete()) decoder.timeout();
  std::vector<int> keys;
  while (decoder.has_key()) keys.push_back(decoder.take_key());
  return keys;
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores. An extended key takes two entries in keys: Up is 0, then 0x48.
struct KeyCase {
  const char* name;
  std::string bytes;
  std::vector<int> keys;
};

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, Decode) { EXPECT_EQ(decode(GetParam().bytes), GetParam().keys); }

// The dropped cases end in 'y' to show where the drop stops: "\x1b[99~y" must lose the sequence
// but keep the letter. For UTF-8, C3 A4 carries the bits of U+00E4, which is 0x84 in code page
// 437. In new cases, a hex escape swallows any hex digits after it, so split the literal before
// such a character.
INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminalKeys,
    testing::Values(
        KeyCase{"Letters", "yN", {'y', 'N'}}, KeyCase{"EnterCr", "\r", {kEnterKey}},
        KeyCase{"EnterLf", "\n", {kEnterKey}}, KeyCase{"BackspaceDel", "\x7f", {kBackspaceKey}},
        KeyCase{"BackspaceBs", "\b", {kBackspaceKey}}, KeyCase{"Tab", "\t", {9}},
        KeyCase{"CtrlAt", std::string(1, '\0'), {0, 0x03}},
        KeyCase{"LoneEscape", "\x1b", {kEscapeKey}},
        KeyCase{"TwoEscapes", "\x1b\x1b", {kEscapeKey, kEscapeKey}},
        KeyCase{"EscapeThenLetter", "\x1bx", {kEscapeKey, 'x'}},
        KeyCase{"EscapeThenEnter", "\x1b\r", {kEscapeKey, kEnterKey}},
        KeyCase{"Up", "\x1b[A", {0, 0x48}}, KeyCase{"Down", "\x1b[B", {0, 0x50}},
        KeyCase{"Right", "\x1b[C", {0, 0x4D}}, KeyCase{"Left", "\x1b[D", {0, 0x4B}},
        KeyCase{"UpApplicationMode", "\x1bOA", {0, 0x48}}, KeyCase{"HomeCsi", "\x1b[H", {0, 0x47}},
        KeyCase{"EndSs3", "\x1bOF", {0, 0x4F}}, KeyCase{"HomeTilde", "\x1b[1~", {0, 0x47}},
        KeyCase{"Insert", "\x1b[2~", {0, 0x52}}, KeyCase{"Delete", "\x1b[3~", {0, 0x53}},
        KeyCase{"EndTilde", "\x1b[4~", {0, 0x4F}}, KeyCase{"PageUp", "\x1b[5~", {0, 0x49}},
        KeyCase{"PageDown", "\x1b[6~", {0, 0x51}}, KeyCase{"HomeRxvt", "\x1b[7~", {0, 0x47}},
        KeyCase{"EndRxvt", "\x1b[8~", {0, 0x4F}}, KeyCase{"F1Ss3", "\x1bOP", {0, 0x3B}},
        KeyCase{"F4Ss3", "\x1bOS", {0, 0x3E}}, KeyCase{"F1Tilde", "\x1b[11~", {0, 0x3B}},
        KeyCase{"F5", "\x1b[15~", {0, 0x3F}}, KeyCase{"F6", "\x1b[17~", {0, 0x40}},
        KeyCase{"F10", "\x1b[21~", {0, 0x44}}, KeyCase{"F11", "\x1b[23~", {0, 0x85}},
        KeyCase{"F12", "\x1b[24~", {0, 0x86}}, KeyCase{"F1LinuxConsole", "\x1b[[A", {0, 0x3B}},
        KeyCase{"F5LinuxConsole", "\x1b[[E", {0, 0x3F}},
        KeyCase{"CtrlUpModifierIgnored", "\x1b[1;5A", {0, 0x48}},
        KeyCase{"ShiftDeleteModifierIgnored", "\x1b[3;2~", {0, 0x53}},
        KeyCase{"ShiftF1", "\x1b[1;2P", {0, 0x3B}}, KeyCase{"ShiftTab", "\x1b[Z", {0, 0x0F}},
        KeyCase{"KeypadEnter", "\x1bOM", {kEnterKey}},
        KeyCase{"UnknownTildeDropped", "\x1b[99~y", {'y'}},
        KeyCase{"UnknownFinalDropped", "\x1b[5Gy", {'y'}},
        KeyCase{"PrivateSequenceDropped", "\x1b[?1;2cy", {'y'}},
        KeyCase{"OverlongSequenceDropped",
                "\x1b[1;1;1;1;1;1;1;1;1;1;1;1A"
                "y",
                {'y'}},
        KeyCase{"UnfinishedSequenceDropped", "\x1b[1", {}},
        KeyCase{"SequenceCutByEscape", "\x1b[1\x1b[B", {0, 0x50}},
        KeyCase{"SequenceCutByEnter", "\x1b[\r", {kEnterKey}},
        KeyCase{"KeysAroundASequence", "a\x1b[Ab", {'a', 0, 0x48, 'b'}},
        KeyCase{"Utf8ToCodePage", "\xc3\xa4\xc3\x84", {0x84, 0x8E}},
        KeyCase{"Utf8ThreeBytes", "\xe2\x96\x91", {0xB0}},
        KeyCase{"Utf8WithoutCodePageByte", "\xe2\x82\xacy", {'y'}},
        KeyCase{"Utf8Broken", "\xc3y", {'y'}}, KeyCase{"Utf8Unfinished", "\xe2\x96", {}},
        KeyCase{"StrayContinuation", "\x80y", {'y'}}),
    [](const testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.name); });

TEST(TerminalKeyDecoder, AnEscapeWaitsForMoreBytesUntilTheTimeout) {
  TerminalKeyDecoder decoder;
  decoder.feed(kEscapeKey);
  EXPECT_TRUE(decoder.incomplete());
  EXPECT_FALSE(decoder.has_key());
  decoder.feed('[');
  EXPECT_TRUE(decoder.incomplete());
  decoder.feed('A');
  EXPECT_FALSE(decoder.incomplete());
  // An assertion that ends the test here, because take_key() must not be called on an empty queue.
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take_key(), 0);
  EXPECT_EQ(decoder.take_key(), 0x48);

  // Both keys have been taken, so the same decoder starts again from an empty queue.
  decoder.feed(kEscapeKey);
  decoder.timeout();
  EXPECT_FALSE(decoder.incomplete());
  ASSERT_TRUE(decoder.has_key());
  EXPECT_EQ(decoder.take_key(), kEscapeKey);
}

TEST(TerminalKeyDecoder, ClearDropsKeysAndUnfinishedSequences) {
  TerminalKeyDecoder decoder;
  decoder.feed('a');
  // Now a finished key is waiting and a sequence is open, so clear() has both to drop.
  decoder.feed(kEscapeKey);
  decoder.clear();
  EXPECT_FALSE(decoder.has_key());
  EXPECT_FALSE(decoder.incomplete());
  // A leftover 'a' or a pending Escape would come out ahead of this letter.
  decoder.feed('A');
  EXPECT_EQ(decoder.take_key(), 'A');
}

}  // namespace
}  // namespace console
