/*
 * Holds the long-name code to exact bytes and results: conversion between UTF-8 and UTF-16, the
 * slots of a run, the reading of a run, the lower-case flags and the comparison of names. The run
 * tests encode a name with the checksum of a short name and hand the slots, in directory order, to
 * a LongNameReader, so the encoder and the reader are checked against each other as well as
 * against fixed offsets. The other tests are mostly tables of inputs and expected results.
 */
#include "dos/fat/long_name.h"

#include <optional>
#include <string>
#include <vector>

#include "dos/fat/byte_order.h"
#include "gtest/gtest.h"

namespace fat {
namespace {

// The array bound takes only literals of 11 characters plus the closing NUL, so a name not padded
// with spaces to 8+3 does not compile. The NUL is not copied.
ShortName name_of(const char (&text)[12]) {
  ShortName name;
  std::copy(text, text + 11, name.begin());
  return name;
}

// A view of the same bytes, not a copy: name must outlive the span.
std::span<const uint8_t> stored(const ShortName& name) {
  return {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
}

// The name a reader gives for these slots before a short entry called name.
std::optional<std::string> read_run(const std::vector<SlotBytes>& slots, const ShortName& name) {
  // The reader is new for each call, so no earlier run can affect the result; slots must start
  // with the entry that carries 40h.
  LongNameReader reader;
  for (const SlotBytes& slot : slots) reader.add(slot);
  return reader.take(stored(name));
}

TEST(LongNameText, Utf8AndUtf16GoBothWays) {
  const std::pair<std::string, std::u16string> cases[] = {
      {"a", u"a"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", u"\u65E5\u672C"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
  };
  for (const auto& [utf8, utf16] : cases) {
    EXPECT_EQ(utf8_to_utf16(utf8), utf16) << utf8;
    EXPECT_EQ(utf16_to_utf8(utf16), utf8) << utf8;
  }
  // Cut sequences, overlong forms, surrogates, values past 10FFFFh, stray bytes.
  for (const char* bad : {"\xC3", "a\xE6\x97", "\xC0\x80", "\xE0\x80\xAF", "\xED\xA0\x80",
                          "\xF4\x90\x80\x80", "\xFF", "\x80"}) {
    EXPECT_FALSE(utf8_to_utf16(bad).has_value()) << bad;
  }
  // Only the lone high surrogate is replaced; the "a" after it must survive. The literals are
  // split because "a" is a hex digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(utf16_to_utf8(u"\xD83D"
                          u"a"),
            "\xEF\xBF\xBD"
            "a");
}

TEST(LongNameText, OnlyNamesFatCanHoldAreStorable) {
  // The lengths sit on both sides of the limit: 255 units pass, 256 do not. In the last case E9h
  // opens a three-byte sequence that never continues, so the name fails as UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {"readme.txt", true},
      {"caf\xC3\xA9 menu.txt", true},
      {"My Projects", true},
      {".profile", true},
      {"a+b;c,d=e[1].txt", true},
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {"", false},
      {".", false},
      {"..", false},
      {"a\"b", false},
      {"a*b", false},
      {"a/b", false},
      {"a:b", false},
      {"a<b", false},
      {"a>b", false},
      {"a?b", false},
      {"a\\b", false},
      {"a|b", false},
      {"a\x01"
       "b",
       false},
      {"a\x7F", false},
      {"caf\xE9", false},
  };
  for (const auto& [name, storable] : cases) {
    EXPECT_EQ(storable_long_name(name).has_value(), storable) << name;
  }
  // 255 units counted in UTF-16: 128 characters beyond the BMP are 256 units.
  std::string astral;
  for (int i = 0; i < 128; ++i) astral += "\xF0\x9F\x98\x80";
  EXPECT_FALSE(storable_long_name(astral).has_value());
}

TEST(LongNameEntries, RunsAreWrittenAsWindowsWritesThem) {
  const ShortName alias = name_of("LONGNA~1TXT");
  const uint8_t checksum = long_name_checksum(alias);
  struct Case {
    std::string name;
    size_t entries;
  };
  // The lengths probe the rounding up to 13 units: 13 fill one entry, 14 need a second, and 255
  // make 19 full entries (247 units) plus one with 8. The last name is 10 bytes but 6 units, so
  // units must be what is counted.
  const Case cases[] = {{"a", 1},
                        {"abcdefghijklm", 1},
                        {"abcdefghijklmn", 2},
                        {std::string(26, 'z'), 2},
                        {std::string(255, 'q'), 20},
                        {"caf\xC3\xA9 menus.txt", 2},
                        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", 1}};
  for (const Case& c : cases) {
    const std::u16string units = *utf8_to_utf16(c.name);
    const std::vector<SlotBytes> slots = encode_long_name(units, checksum);
    // Fatal on a mismatch, since the ordinals and the padding checked below are worked out from
    // this count.
    ASSERT_EQ(slots.size(), c.entries) << c.name;
    EXPECT_EQ(long_name_entry_count(units.size()), c.entries);
    std::u16string all;
    for (size_t i = 0; i < slots.size(); ++i) {
      const SlotBytes& slot = slots[i];
      // Ordinals fall as the slots go on: a run of two starts with 42h, 01h, and a run of 20
      // starts with 54h (14h plus the 40h mark).
      const uint8_t ordinal = static_cast<uint8_t>(slots.size() - i);
      EXPECT_EQ(slot[0], i == 0 ? (ordinal | kLastLongNameEntry) : ordinal) << c.name;
      EXPECT_EQ(slot[entry_offset::kAttribute], kLongNameAttribute);
      EXPECT_EQ(slot[0x0C], 0);
      EXPECT_EQ(slot[0x0D], checksum);
      EXPECT_EQ(load16(slot, 0x1A), 0);
    }
    // The units in name order: ordinal 1 is the last slot.
    for (size_t i = slots.size(); i-- > 0;) {
      // The 13 units lie in three groups, 5 from offset 1, 6 from 14 and 2 from 28, around the
      // attribute, type, checksum and the zero word at 1Ah.
      for (size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) {
        all += static_cast<char16_t>(load16(slots[i], at));
      }
    }
    ASSERT_EQ(all.size(), c.entries * 13);
    EXPECT_EQ(all.substr(0, units.size()), units) << c.name;
    // Padded with one 0000h, then FFFFh, unless the name fills its entries.
    for (size_t i = units.size(); i < all.size(); ++i) {
      // With 14 units in 26 places, unit 14 must be 0000h and units 15 to 25 FFFFh. With 13 or 26
      // units the loop has nothing to check, as no end unit is written.
      EXPECT_EQ(all[i], i == units.size() ? u'\0' : u'\xFFFF') << c.name << " unit " << i;
    }
    EXPECT_EQ(read_run(slots, alias), c.name);
  }
}

TEST(LongNameEntries, RunsThatDoNotMatchTheirEntryAreNeverTrusted) {
  const ShortName alias = name_of("QUARTE~1TXT");
  // 25 units make two slots: run[0] is ordinal 2 with the mark and holds the last 12 units and the
  // 0000h, run[1] is ordinal 1 with the first 13.
  const std::vector<SlotBytes> run =
      encode_long_name(*utf8_to_utf16("Quarterly Report 2026.txt"), long_name_checksum(alias));
  ASSERT_EQ(run.size(), 2u);
  // The untouched run must read well first, so that a refusal below comes from the one change made
  // to it.
  ASSERT_EQ(read_run(run, alias), "Quarterly Report 2026.txt");

  struct Case {
    const char* what;
    std::vector<SlotBytes> slots;
  };
  std::vector<Case> cases;
  cases.push_back({"an orphaned tail without its 40h entry", {run[1]}});
  cases.push_back({"a head whose tail is missing", {run[0]}});
  cases.push_back({"two parts in the wrong order", {run[1], run[0]}});
  cases.push_back({"a part twice", {run[0], run[1], run[1]}});
  SlotBytes bad_sum = run[1];
  bad_sum[0x0D] ^= 1;
  cases.push_back({"a part with another checksum", {run[0], bad_sum}});
  SlotBytes typed = run[1];
  typed[0x0C] = 1;
  cases.push_back({"a part of another type", {run[0], typed}});
  SlotBytes ended = run[0];
  store16(ended, 30, 0);  // the head part does not end the name early
  SlotBytes early = run[1];
  // Offset 1 is the first unit of ordinal 1, so the name would end there although ordinal 2 still
  // has units of it.
  store16(early, 1, 0);
  cases.push_back({"a part before the last that ends the name", {run[0], early}});
  SlotBytes zero_ordinal = run[0];
  // The mark alone leaves 0 in the ordinal bits, where a run of two needs 2.
  zero_ordinal[0] = kLastLongNameEntry;
  cases.push_back({"ordinal 0", {zero_ordinal, run[1]}});
  for (const Case& c : cases) EXPECT_FALSE(read_run(c.slots, alias).has_value()) << c.what;

  // The whole run before another short entry (the checksum of a name edited by DOS).
  EXPECT_FALSE(read_run(run, name_of("QUARTE~2TXT")).has_value());

  // A deleted slot between the parts breaks the run; a later whole run is read again.
  LongNameReader reader;
  reader.add(run[0]);
  reader.reset();
  reader.add(run[1]);
  EXPECT_FALSE(reader.take(stored(alias)).has_value());
  // No reset comes before this: the failed take has already left the reader ready for a new run.
  reader.add(run[0]);
  reader.add(run[1]);
  EXPECT_EQ(reader.take(stored(alias)), "Quarterly Report 2026.txt");
  EXPECT_FALSE(reader.take(stored(alias)).has_value()) << "a run names one entry only";
  // A new head starts afresh over a run cut short.
  reader.add(run[0]);
  reader.add(run[0]);
  reader.add(run[1]);
  EXPECT_EQ(reader.take(stored(alias)), "Quarterly Report 2026.txt");
}

TEST(ShortNameAsLong, TheLowerCaseFlagsAndCodePage437GiveTheName) {
  // Flag 08h lowers the base, 10h the extension and 18h both. Byte 90h is a capital E acute in
  // code page 437 and stays a capital under 18h, so the flags touch ASCII letters only. A blank
  // extension gives no dot.
  const struct {
    ShortName name;
    uint8_t flags;
    std::string expected;
  } cases[] = {
      {name_of("README  TXT"), 0x00, "README.TXT"},
      {name_of("README  TXT"), 0x08, "readme.TXT"},
      {name_of("README  TXT"), 0x10, "README.txt"},
      {name_of("README  TXT"), 0x18, "readme.txt"},
      {name_of("MAKEFILE   "), 0x08, "makefile"},
      {name_of("CAF\x90ME~1TXT"), 0x00, "CAF\xC3\x89ME~1.TXT"},
      {name_of("CAF\x90ME~1TXT"), 0x18, "caf\xC3\x89me~1.txt"},
      // Below 20h and at 7Fh code page 437 has glyphs, as a damaged entry may show.
      {name_of("A\x01\x7F     TX\x1F"), 0x18, "a\xE2\x98\xBA\xE2\x8C\x82.tx\xE2\x96\xBC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(short_name_as_long(c.name, c.flags), c.expected) << c.expected;
  }
}

TEST(CaseFlagsFor, FlagsAloneCarryNamesInOneCasePerPart) {
  const ShortName readme = name_of("README  TXT");
  // The result is exact, not just present: "README.TXT" gives 00h, which means no flag is needed,
  // while nullopt means that flags cannot do it.
  const std::pair<std::string, std::optional<uint8_t>> cases[] = {
      {"README.TXT", 0x00},          {"readme.txt", 0x18},         {"README.txt", 0x10},
      {"readme.TXT", 0x08},          {"ReadMe.txt", std::nullopt}, {"README.Txt", std::nullopt},
      {"readme.text", std::nullopt}, {"readme", std::nullopt},     {"other.txt", std::nullopt},
  };
  for (const auto& [long_name, flags] : cases) {
    EXPECT_EQ(case_flags_for(readme, long_name), flags) << long_name;
  }
  EXPECT_EQ(case_flags_for(name_of("MAKEFILE   "), "makefile"), 0x08);
  // Digits, "-" and "$" have no case, so they do not spoil a part, and an extension without
  // letters does not set 10h.
  EXPECT_EQ(case_flags_for(name_of("A1-2    $  "), "a1-2.$"), 0x08);
  // A character from 80h takes long-name entries: the 8.3 name holds code page 437.
  EXPECT_EQ(case_flags_for(name_of("CAF\x90    TXT"), "CAF\xC3\x89.TXT"), std::nullopt);
}

TEST(SameLongName, NamesCompareIgnoringCaseAsFatDoes) {
  // Folding is one unit to one: final sigma matches capital sigma, but sharp s does not become
  // "SS". "@" and "`" differ by 20h just as "A" and "a" do, so clearing that bit without a range
  // check would wrongly match "at@" with "AT`".
  const std::tuple<std::string, std::string, bool> cases[] = {
      {"Readme.TXT", "README.txt", true},
      {"caf\xC3\xA9 menu.txt", "CAF\xC3\x89 MENU.TXT", true},
      {"\xC5\x82\xC3\xB3\xC5\xBC"
       "ko",
       "\xC5\x81\xC3\x93\xC5\xBB"
       "KO",
       true},                                          // Polish
      {"\xCE\xB1\xCF\x82", "\xCE\x91\xCE\xA3", true},  // Greek
      {"\xD0\xB4\xD1\x91", "\xD0\x94\xD0\x81", true},  // Cyrillic
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC", true},
      {"a.txt", "a.txt ", false},
      {"a.txt", "b.txt", false},
      {"stra\xC3\x9F"
       "e",
       "STRASSE", false},
      {"caf\xE9", "CAF\xE9", false},  // not UTF-8: compared by bytes
      {"caf\xE9", "caf\xE9", true},
      {"[Notes]~1 {a}_b.txt", "[NOTES]~1 {A}_B.TXT", true},
      {"at@`z{", "AT@`Z{", true},  // the neighbours of the letters keep their case
      {"at@", "AT`", false},
      {"caf\xC3\xA9 A", "CAF\xC3\x89 a", true},
  };
  for (const auto& [a, b, same] : cases) {
    EXPECT_EQ(same_long_name(a, b), same) << a << " / " << b;
  }
}

}  // namespace
}  // namespace fat
