/*
 * Pins down how names and 32-byte directory slots are converted, in memory alone with no volume
 * mounted. Text goes one way into the blank-padded eleven-byte form, strictly for new names and
 * more loosely for lookups, and comes back with its dot. Entries are encoded into a slot and
 * decoded again, and slots are classified by their first byte and attribute.
 */
#include "dos/fat/dir_entry.h"

#include <array>
#include <optional>
#include <string>

#include "gtest/gtest.h"

namespace fat {
namespace {

// The array reference takes only literals of exactly eleven characters plus the terminator, so a
// miscounted name does not compile.
ShortName name_of(const char (&text)[12]) {
  ShortName name;
  std::copy(text, text + 11, name.begin());
  return name;
}

TEST(ToShortName, GivesTheElevenByteForm) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"README.TXT", "README  TXT"}, {"A", "A          "},         {"ABCDEFGH.XYZ", "ABCDEFGHXYZ"},
      {"lower.c", "LOWER   C  "},    {"X-1_$~!.#", "X-1_$~! #  "}, {"", std::nullopt},
      {".", std::nullopt},           {"..", std::nullopt},         {"ABCDEFGHI", std::nullopt},
      {"A.ABCD", std::nullopt},      {"A.B.C", std::nullopt},      {".TXT", std::nullopt},
      {"A.", std::nullopt},          {"A B", std::nullopt},        {"A*", std::nullopt},
      {"A?", std::nullopt},          {"A+B", std::nullopt},        {"A\x01", std::nullopt},
      {"A[1]", std::nullopt},        {"A\"", std::nullopt},        {"A|B", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const std::optional<ShortName> got = to_short_name(text);
    // This must be an ASSERT: once both sides agree, a present result guarantees that expected can
    // be dereferenced too.
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (got) {
      EXPECT_EQ(std::string(got->data(), 11), *expected) << text;
    }
  }
}

TEST(LookupName, FindsWhatAnotherSystemStored) {
  // Blanks and plus signs, refused by to_short_name, are accepted here, while empty, dot-only and
  // overlong names still give nothing.
  EXPECT_EQ(std::string(lookup_name("MY FILE.TXT")->data(), 11), "MY FILE TXT");
  EXPECT_EQ(std::string(lookup_name("a+b")->data(), 11), "A+B        ");
  EXPECT_FALSE(lookup_name("").has_value());
  EXPECT_FALSE(lookup_name("..").has_value());
  EXPECT_FALSE(lookup_name("NINECHARS").has_value());
}

TEST(DisplayName, DropsBlanksAndAnEmptyExtension) {
  EXPECT_EQ(display_name(name_of("README  TXT")), "README.TXT");
  EXPECT_EQ(display_name(name_of("DATA       ")), "DATA");
  EXPECT_EQ(display_name(name_of("ABCDEFGHXYZ")), "ABCDEFGH.XYZ");
}

TEST(SameName, IgnoresCaseOfLetters) {
  EXPECT_TRUE(same_name(name_of("readme  txt"), name_of("README  TXT")));
  EXPECT_FALSE(same_name(name_of("README  TXT"), name_of("README  TX ")));
}

TEST(DirEntryCodec, RoundTripsTheFieldsThroughNamedOffsets) {
  std::array<uint8_t, 32> slot{};
  slot[entry_offset::kCreateTenths] = 77;
  ShortEntry entry;
  entry.name = name_of("FILE    BIN");
  entry.attribute = 0x21;
  entry.time = 0x7A5F;
  entry.date = 0x5A21;
  entry.first_cluster = 0x0ABC;
  entry.size = 0x01020304;
  encode_entry(entry, slot);
  // Numbers are stored low byte first: size 0x01020304 lies in the slot as 04 03 02 01.
  EXPECT_EQ(slot[entry_offset::kSize], 0x04);
  EXPECT_EQ(slot[entry_offset::kSize + 3], 0x01);
  EXPECT_EQ(slot[entry_offset::kCluster], 0xBC);
  EXPECT_EQ(slot[entry_offset::kTime + 1], 0x7A);
  EXPECT_EQ(slot[entry_offset::kCreateTenths], 77) << "bytes without a field are kept";
  const ShortEntry back = decode_entry(slot);
  EXPECT_EQ(back.name, entry.name);
  EXPECT_EQ(back.attribute, entry.attribute);
  EXPECT_EQ(back.time, entry.time);
  EXPECT_EQ(back.date, entry.date);
  EXPECT_EQ(back.first_cluster, entry.first_cluster);
  EXPECT_EQ(back.size, entry.size);
  EXPECT_EQ(slot_kind(slot), SlotKind::kShort);
}

TEST(DirEntryCodec, AFirstCharacterE5IsStoredAs05) {
  std::array<uint8_t, 32> slot{};
  ShortEntry entry;
  entry.name = name_of("XBC     TXT");
  // Set afterwards because in a literal \xE5 would swallow the following B and C as further hex
  // digits.
  entry.name[0] = static_cast<char>(0xE5);
  encode_entry(entry, slot);
  EXPECT_EQ(slot[0], kStoredE5);
  EXPECT_EQ(slot_kind(slot), SlotKind::kShort) << "not a deleted entry";
  // Without the cast, a signed char would compare as -27 instead of 229.
  EXPECT_EQ(static_cast<uint8_t>(decode_entry(slot).name[0]), 0xE5);
}

TEST(SlotKind, TellsEndDeletedAndLongNameSlots) {
  std::array<uint8_t, 32> slot{};
  EXPECT_EQ(slot_kind(slot), SlotKind::kEnd);
  slot[0] = kDeletedMark;
  EXPECT_EQ(slot_kind(slot), SlotKind::kDeleted);
  // The first byte must be neither zero nor the deleted mark before the attribute can decide the
  // kind.
  slot[0] = 0x41;
  slot[entry_offset::kAttribute] = kLongNameAttribute;
  EXPECT_EQ(slot_kind(slot), SlotKind::kLongName);
}

TEST(LongNameChecksum, RotatesAndAddsEveryByte) {
  uint8_t expected = 0;
  const ShortName name = name_of("FILE    TXT");
  for (char c : name) expected = static_cast<uint8_t>((expected >> 1) + ((expected & 1) << 7) + c);
  EXPECT_EQ(long_name_checksum(name), expected);
  // The last byte is added after the final rotation, so T and U there give sums exactly one apart.
  EXPECT_NE(long_name_checksum(name), long_name_checksum(name_of("FILE    TXU")));
}

}  // namespace
}  // namespace fat
