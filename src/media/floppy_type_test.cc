/*
 * Runs parse_floppy_type over accepted spellings in both cases and over near misses that must give
 * nothing.
 */
#include "media/floppy_type.h"

#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace media {
namespace {

TEST(ParseFloppyType, KnowsTheFourMediaAndNoneInAnyCase) {
  // The padded forms of "720K" fail on their length; "1440K" is as long as "1.44M" and fails at
  // the second character.
  const std::pair<const char*, std::optional<FloppyType>> cases[] = {
      {"360K", FloppyType::k360K},   {"360k", FloppyType::k360K},
      {"1.2M", FloppyType::k1200K},  {"1.2m", FloppyType::k1200K},
      {"720K", FloppyType::k720K},   {"1.44M", FloppyType::k1440K},
      {"1.44m", FloppyType::k1440K}, {"none", FloppyType::kNone},
      {"NONE", FloppyType::kNone},   {"", std::nullopt},
      {"1.44", std::nullopt},        {"1440K", std::nullopt},
      {" 720K", std::nullopt},       {"720K ", std::nullopt},
      {"2.88M", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parse_floppy_type(text), expected) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace media
