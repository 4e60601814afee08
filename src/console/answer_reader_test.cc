/*
 * Checks how an AnswerReader turns input bytes into key codes and what it gives once the bytes run
 * out. Table cases go through read_answers, which wraps a byte string in a source callback and
 * asks for as many keys as the case expects. Two plain tests then look at ended() and
 * EndOfInputKeys directly.
 */
#include "console/answer_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/keys.h"

namespace console {
namespace {

// Reads `reads` keys from an input made of `bytes`.
std::vector<int> read_answers(const std::string& bytes, size_t reads) {
  size_t next = 0;
  int source_calls_after_end = 0;
  AnswerReader reader([&]() -> std::optional<uint8_t> {
    if (next < bytes.size()) return static_cast<uint8_t>(bytes[next++]);
    // The reader has to remember the end by itself: EmptyInput makes four reads, yet the source
    // may report the end once.
    ++source_calls_after_end;
    EXPECT_LE(source_calls_after_end, 1) << "the ended input was read again";
    return std::nullopt;
  });
  std::vector<int> keys;
  for (size_t i = 0; i < reads; ++i) keys.push_back(reader.read_key());
  return keys;
}

struct AnswerCase {
  const char* name;
  std::string input;
  // Its length also sets how many keys are read, so entries past the input's bytes test the keys
  // given after the end.
  std::vector<int> keys;
};

class AnswerReaderTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerReaderTest, GivesTheAnswersInOrder) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(read_answers(c.input, c.keys.size()), c.keys);
}

// CrCrLf has three bytes but two Enters: the first CR stands alone and the second pairs with the
// LF. NulAndHighBytes passes its length, since a C string would stop at the leading NUL.
INSTANTIATE_TEST_SUITE_P(
    Inputs, AnswerReaderTest,
    testing::Values(
        AnswerCase{"Letters", "yN", {'y', 'N', kEscapeKey, 'N', 'N'}},
        AnswerCase{"LfIsEnter", "y\n\n", {'y', kEnterKey, kEnterKey, kEscapeKey, 'N'}},
        AnswerCase{"CrIsEnter", "\r\r", {kEnterKey, kEnterKey, kEscapeKey}},
        AnswerCase{"CrLfIsOneEnter", "y\r\nn\r\n", {'y', kEnterKey, 'n', kEnterKey, kEscapeKey}},
        AnswerCase{"LfCrIsTwoEnters", "\n\r", {kEnterKey, kEnterKey, kEscapeKey}},
        AnswerCase{"CrCrLf", "\r\r\n", {kEnterKey, kEnterKey, kEscapeKey}},
        AnswerCase{"CrAtTheEnd", "y\r", {'y', kEnterKey, kEscapeKey, 'N'}},
        AnswerCase{"EscapeByte", "\x1b[A", {kEscapeKey, '[', 'A', kEscapeKey}},
        AnswerCase{"NulAndHighBytes", std::string("\0\x48\xff", 3), {0, 0x48, 0xff, kEscapeKey}},
        AnswerCase{"EmptyInput", "", {kEscapeKey, 'N', 'N', 'N'}}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

TEST(AnswerReader, EndedIsToldOnlyOnceTheSourceHasEnded) {
  bool given = false;
  AnswerReader reader([&]() -> std::optional<uint8_t> {
    if (given) return std::nullopt;
    given = true;
    return 'Y';
  });
  EXPECT_EQ(reader.read_key(), 'Y');
  // The last byte has been taken, but the end is not known until a further read asks the source
  // and gets nothing.
  EXPECT_FALSE(reader.ended());
  EXPECT_EQ(reader.read_key(), kEscapeKey);
  EXPECT_TRUE(reader.ended());
}

TEST(EndOfInputKeys, EscapeThenNForEver) {
  EndOfInputKeys keys;
  EXPECT_FALSE(keys.started());
  EXPECT_EQ(keys.next(), kEscapeKey);
  EXPECT_TRUE(keys.started());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(keys.next(), 'N');
}

}  // namespace
}  // namespace console
