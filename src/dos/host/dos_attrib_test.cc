/*
 * Checks three conversions around a file's DOS attribute byte: reading it from a stored value,
 * writing it as hex text, and working out its archive bit. The byte helpers build Samba-style
 * values field by field, and a table of such values goes through the parser. Written text is
 * parsed again to prove that the two directions agree. The archive cases compare a kept
 * size-and-time stamp with the file's present one.
 */
#include "dos/host/dos_attrib.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dos {
namespace {

// Copies by length, so a NUL inside the string survives; the closing-NUL case depends on that.
std::vector<uint8_t> bytes(const std::string& s) {
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Low byte first: 0x1234 is appended as 34 12.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}
// Padding counts from the start of the vector, so the value must begin at offset 0.
void align(std::vector<uint8_t>& v, size_t n) {
  while (v.size() % n != 0) v.push_back(0);
}

// A value laid out as Samba's NDR push writes it: hex string, version, the union's discriminant,
// then the record of that version.
std::vector<uint8_t> samba_blob(const std::string& hex, uint16_t version, uint32_t attrib,
                                uint32_t valid_flags = 0x11) {
  std::vector<uint8_t> v = bytes(hex);
  v.push_back(0);
  align(v, 2);
  put16(v, version);
  align(v, 4);
  put16(v, version);
  align(v, 4);
  // Version 1 goes straight to the attribute and version 2 has a zero word before it, so
  // valid_flags matters only from version 3 on. With "0x20" and version 3 the flags land at offset
  // 12 and the attribute at 16.
  if (version >= 2 && version != 0xFFFF) put32(v, version == 2 ? 0 : valid_flags);
  put32(v, attrib);
  for (int i = 0; i < 24; ++i) v.push_back(0);  // sizes and times, not read
  return v;
}

struct ParseCase {
  const char* what;
  std::vector<uint8_t> value;
  // nullopt means the value must yield no attribute at all, which differs from an attribute of 0.
  std::optional<uint8_t> attribute;
};

// For versions 1 to 4 with "0x20", text and record disagree, so the result shows which one was
// read.
TEST(DosAttribTest, ReadsTextAndBinaryForms) {
  const ParseCase cases[] = {
      {"text", bytes("0x22"), 0x22},
      {"text, upper-case digits", bytes("0x2A"), 0x2A},
      {"text, one digit", bytes("0x1"), 0x01},
      {"text with closing NUL", bytes(std::string("0x20\0", 5)), 0x20},
      {"text with 10h", bytes("0x10"), 0x10},
      {"binary version 1", samba_blob("0x20", 1, 0x21), 0x21},
      {"binary version 2", samba_blob("0x20", 2, 0x26), 0x26},
      {"binary version 3", samba_blob("0x20", 3, 0x22), 0x22},
      {"binary version 4", samba_blob("0x20", 4, 0x06), 0x06},
      {"binary version 5", samba_blob("0x2", 5, 0x02), 0x02},
      {"binary, odd hex length", samba_blob("0x123", 4, 0x23), 0x23},
      {"binary without attribute flag uses the text", samba_blob("0x4", 3, 0x20, 0x10), 0x04},
      {"binary of unknown version uses the text", samba_blob("0x2", 9, 0x20), 0x02},
      {"binary cut short uses the text", std::vector<uint8_t>{'0', 'x', '7', 0, 0, 4}, 0x07},
      {"empty", {}, std::nullopt},
      {"not hex", bytes("hello"), std::nullopt},
      {"hex without prefix", bytes("22"), std::nullopt},
      {"prefix only", bytes("0x"), std::nullopt},
      {"trailing junk", bytes("0x22z"), std::nullopt},
      {"binary with a bad string and no record", std::vector<uint8_t>{'z', 0, 1}, std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_dos_attrib(c.value), c.attribute) << c.what;
  }
}

// The value ends four bytes after the attribute, so the parser must not demand a complete record.
TEST(DosAttribTest, ReadsAValueAsSambaStoresIt) {
  // A version 3 value as getfattr shows it for a plain archived file.
  const std::vector<uint8_t> seen = {0x30, 0x78, 0x32, 0x30, 0x00, 0x00, 0x03, 0x00,
                                     0x03, 0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00,
                                     0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(parse_dos_attrib(seen), 0x20);
}

TEST(DosAttribTest, WritesLowerCaseText) {
  EXPECT_EQ(format_dos_attrib(0x22), "0x22");
  // The mask is applied before the call: 0x2F loses bit 0x08 and the formatter sees 0x27.
  EXPECT_EQ(format_dos_attrib(0x2F & 0x27), "0x27");
  EXPECT_EQ(format_dos_attrib(0x3A), "0x3a");
  EXPECT_EQ(format_dos_attrib(0x00), "0x0");
  EXPECT_EQ(format_dos_attrib(0x06), "0x6");
  for (int a = 0; a < 0x40; ++a) {
    const std::string text = format_dos_attrib(static_cast<uint8_t>(a));
    EXPECT_EQ(parse_dos_attrib(bytes(text)), a) << text;
  }
}

TEST(DosAttribTest, ArchiveReadsAsSetWhenTheFileChangedSinceTheBitWasCleared) {
  const ContentStamp then{1735689600, 5, 4096};
  EXPECT_EQ(format_archived_stamp(then), "1735689600.000000005 4096");
  // The cases hold spans into this vector, so it must outlive them.
  const std::vector<uint8_t> kept = bytes(format_archived_stamp(then));
  struct Case {
    const char* name;
    uint8_t stored;
    // nullopt leaves the stored attribute alone, while a present but unreadable stamp counts as a
    // change.
    std::optional<std::span<const uint8_t>> kept;
    ContentStamp now;
    // A changed file gains 0x20 and keeps its other bits: 0x02 reads as 0x22.
    uint8_t read_as;
  } cases[] = {
      {"unchanged", 0x02, kept, then, 0x02},
      {"a later time", 0x02, kept, {1735689660, 5, 4096}, 0x22},
      {"another nanosecond", 0x00, kept, {1735689600, 6, 4096}, 0x20},
      {"another size", 0x04, kept, {1735689600, 5, 4097}, 0x24},
      {"nothing kept: as stored", 0x00, std::nullopt, {1, 0, 1}, 0x00},
      {"archive set already", 0x20, kept, {1, 0, 1}, 0x20},
      {"a kept value that cannot be read", 0x00, std::span<const uint8_t>(), then, 0x20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive_after_changes(c.stored, c.kept, c.now), c.read_as) << c.name;
  }
}

}  // namespace
}  // namespace dos
