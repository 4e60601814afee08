/*
 * Converts file names between UTF-8 text, the UTF-16 units held in long-name directory entries,
 * and the padded short name with its two case flags. On the way to disk, storable_long_name checks
 * and converts a name and encode_long_name cuts the units into slots, highest ordinal first. On
 * the way back, LongNameReader is fed those slots in disk order through add(), and take() then
 * joins the parts if they belong to the short entry that follows. case_flags_for and
 * short_name_as_long handle names whose small letters two flags can express. Comparison goes
 * through long_name_key, so names match when their keys do.
 */
#include "dos/fat/long_name.h"

#include <algorithm>
#include <cstring>

#include "console/cp437.h"
#include "dos/fat/byte_order.h"
#include "dos/utf8.h"

namespace fat {

namespace {

// Where the 13 units of a long-name entry lie: 5 at 01h, 6 at 0Eh, 2 at 1Ch.
constexpr std::array<size_t, kLongNameUnitsPerEntry> kUnitOffsets = {1,  3,  5,  7,  9,  14, 16,
                                                                     18, 20, 22, 24, 28, 30};
constexpr size_t kOrdinal = 0x00;
constexpr size_t kType = 0x0C;
constexpr size_t kChecksum = 0x0D;
constexpr size_t kCluster = 0x1A;
// Ordinals go up to 20: 20 entries of 13 units hold the longest name.
constexpr uint8_t kMaxOrdinal = 20;

// The test for control characters must come first: strchr also finds the string's terminating
// zero, and the bound of 0x80 keeps wider units out of its int argument.
bool is_forbidden(char32_t c) {
  return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("\"*/:<>?\\|", static_cast<int>(c)));
}

// The simple upper case of a UTF-16 unit, as FAT compares names.
char16_t fat_upper(char16_t c) {
  const auto up = [](int u) { return static_cast<char16_t>(u); };
  if (c >= u'a' && c <= u'z') return up(c - 32);
  if (c < 0x80) return c;
  // F7h is the division sign, which sits among the small letters but has no capital. FFh is
  // handled apart because its capital lies outside this block.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return up(c - 32);
  if (c == 0xFF) return 0x178;
  // Latin Extended-A pairs capital and small letters side by side, in two phases.
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    // Here the capitals are even, so 0x101 becomes 0x100; in the ranges tested next they are odd,
    // so 0x13A becomes 0x139.
    return (c & 1) ? up(c - 1) : c;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : up(c - 1);
  // Must precede the Greek range below, where subtracting 32 would give 0x3A2, which is no letter.
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3C9) return up(c - 32);
  if (c >= 0x430 && c <= 0x44F) return up(c - 32);
  if (c >= 0x450 && c <= 0x45F) return up(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return up(c - 32);  // full-width Latin
  return c;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The lower-case flag a part of a name needs to show as text: 0 when it has no small letter,
// flag when it has no capital one, nothing when it mixes them.
std::optional<uint8_t> part_case(std::string_view text, uint8_t flag) {
  const bool small =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  const bool capital =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (small && capital) return std::nullopt;
  return small ? flag : uint8_t{0};
}

}  // namespace

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string out;
  for (size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = dos::next_utf8(text, at);
    if (!c) return std::nullopt;
    if (*c < 0x10000) {
      out += static_cast<char16_t>(*c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: its high bits 0x3D give D83D and its low ten
      // bits 0x200 give DE00.
      out += static_cast<char16_t>(0xD800 + ((*c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((*c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so it turns into the replacement
      // character and cannot be converted back.
      c = 0xFFFD;
    }
    console::append_utf8(c, out);
  }
  return out;
}

std::optional<std::u16string> storable_long_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::optional<std::u16string> units = utf8_to_utf16(name);
  // The limit counts UTF-16 units, not bytes or characters: a character beyond U+FFFF uses two.
  if (!units || units->size() > kMaxLongNameUnits) return std::nullopt;
  if (std::any_of(units->begin(), units->end(), [](char16_t c) { return is_forbidden(c); })) {
    return std::nullopt;
  }
  return units;
}

size_t long_name_entry_count(size_t units) {
  // Rounds up: 13 units need one entry, 14 need two, and an empty name none.
  return (units + kLongNameUnitsPerEntry - 1) / kLongNameUnitsPerEntry;
}

std::vector<SlotBytes> encode_long_name(std::u16string_view name, uint8_t checksum) {
  const size_t count = long_name_entry_count(name.size());
  std::vector<SlotBytes> slots(count);
  for (size_t part = 0; part < count; ++part) {
    // The part next to the short entry has ordinal 1 and comes last.
    SlotBytes& slot = slots[count - 1 - part];
    // Leaves the type and cluster fields zero, which LongNameReader::add insists on.
    slot.fill(0);
    const auto ordinal = static_cast<uint8_t>(part + 1);
    slot[kOrdinal] =
        part + 1 == count ? static_cast<uint8_t>(ordinal | kLastLongNameEntry) : ordinal;
    slot[entry_offset::kAttribute] = kLongNameAttribute;
    slot[kChecksum] = checksum;
    for (size_t i = 0; i < kLongNameUnitsPerEntry; ++i) {
      const size_t at = part * kLongNameUnitsPerEntry + i;
      // One zero unit ends the name and FFFFh fills the rest. A name of 14 units puts one unit,
      // the zero and 11 fillers in its second part; one of exactly 13 fills its entry and has no
      // terminator.
      const char16_t unit = at < name.size() ? name[at] : at == name.size() ? u'\0' : u'\xFFFF';
      store16(slot, kUnitOffsets[i], unit);
    }
  }
  return slots;
}

void LongNameReader::add(std::span<const uint8_t> slot) {
  const uint8_t ordinal = slot[kOrdinal] & static_cast<uint8_t>(~kLastLongNameEntry);
  const bool first = (slot[kOrdinal] & kLastLongNameEntry) != 0;
  // An entry flagged as last starts a new run even in the middle of another, so whatever was
  // gathered before is dropped.
  if (first) {
    parts_.assign(ordinal <= kMaxOrdinal ? ordinal : 0, {});
    checksum_ = slot[kChecksum];
    broken_ = ordinal == 0 || ordinal > kMaxOrdinal;
    next_ordinal_ = ordinal;
  }
  // Ordinals must count down without a gap. Once the run is complete next_ordinal_ is 0, so the
  // separate test for a zero ordinal is what keeps the index below from going under the start of
  // parts_.
  if (broken_ || ordinal != next_ordinal_ || ordinal == 0 || slot[kChecksum] != checksum_ ||
      slot[kType] != 0 || load16(slot, kCluster) != 0) {
    broken_ = true;
    return;
  }
  for (size_t i = 0; i < kLongNameUnitsPerEntry; ++i) {
    parts_[ordinal - 1][i] = static_cast<char16_t>(load16(slot, kUnitOffsets[i]));
  }
  --next_ordinal_;
}

void LongNameReader::reset() {
  parts_.clear();
  // Staying broken makes add() ignore entries until one with the last-entry flag opens a run.
  broken_ = true;
}

std::optional<std::string> LongNameReader::take(std::span<const uint8_t> stored_name) {
  const bool whole = !broken_ && next_ordinal_ == 0 && !parts_.empty();
  ShortName name;
  std::memcpy(name.data(), stored_name.data(), name.size());
  // The checksum ties the run to this short name; a run left in front of some other entry is
  // rejected.
  const bool belongs = whole && long_name_checksum(name) == checksum_;
  std::u16string units;
  bool ended = false;
  bool sound = belongs;
  for (size_t part = 0; part < parts_.size() && sound; ++part) {
    for (char16_t unit : parts_[part]) {
      if (ended) break;
      if (unit == 0) {
        ended = true;
      } else {
        units += unit;
      }
    }
    // Only the last part may end the name early.
    if (ended && part + 1 != parts_.size()) sound = false;
  }
  // Done on success and failure alike, so that no part carries over to the next file; it has to
  // wait until the loop has read parts_.
  reset();
  // Twenty full parts carry 260 units, so the length still needs checking.
  if (!sound || units.empty() || units.size() > kMaxLongNameUnits) return std::nullopt;
  return utf16_to_utf8(units);
}

std::string short_name_as_long(const ShortName& name, uint8_t case_flags) {
  // Only trailing padding is cut; a space inside the name stays.
  const auto length = [&name](size_t at, size_t size) {
    while (size > 0 && name[at + size - 1] == ' ') --size;
    return size;
  };
  const size_t base = length(0, 8);
  const size_t ext = length(8, 3);
  std::string out;
  out.reserve(base + ext + 1);
  const auto put = [&out](char byte, bool small) {
    // Changes A to Z only, so code page letters above 7Fh keep their case whatever the flags say.
    if (small) byte = lower(byte);
    const auto code = static_cast<uint8_t>(byte);
    // Printable ASCII is the same in code page 437 and in UTF-8.
    if (code >= 0x20 && code < 0x7F) {
      out += byte;
    } else {
      console::append_utf8(console::cp437_to_unicode(code), out);
    }
  };
  for (size_t i = 0; i < base; ++i) put(name[i], (case_flags & kLowerCaseBase) != 0);
  if (ext > 0) out += '.';
  for (size_t i = 0; i < ext; ++i) put(name[8 + i], (case_flags & kLowerCaseExtension) != 0);
  return out;
}

// Gives the flags with which the short name alone shows long_name exactly, or nothing when it
// cannot: for a matching short name, "readme.TXT" gives kLowerCaseBase, while "ReadMe.txt" mixes
// cases within a part and gives nothing.
std::optional<uint8_t> case_flags_for(const ShortName& name, std::string_view long_name) {
  if (std::any_of(long_name.begin(), long_name.end(),
                  [](char c) { return static_cast<uint8_t>(c) >= 0x80; })) {
    return std::nullopt;
  }
  const std::string shown = display_name(name);
  if (shown.size() != long_name.size()) return std::nullopt;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (lower(shown[i]) != lower(long_name[i])) return std::nullopt;
  }
  const size_t dot = long_name.find('.');
  const std::string_view base = long_name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : long_name.substr(dot + 1);
  const std::optional<uint8_t> base_flag = part_case(base, kLowerCaseBase);
  const std::optional<uint8_t> ext_flag = part_case(ext, kLowerCaseExtension);
  if (!base_flag || !ext_flag) return std::nullopt;
  return static_cast<uint8_t>(*base_flag | *ext_flag);
}

std::string long_name_key(std::string_view name) {
  // An ASCII name, the most common by far, keys as itself upper-cased: what the way through
  // UTF-16 below gives it.
  if (std::all_of(name.begin(), name.end(),
                  [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    std::string key(name);
    for (char& c : key) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
  }
  std::optional<std::u16string> units = utf8_to_utf16(name);
  // FFh is no byte of UTF-8: a name that is not UTF-8 keeps its bytes behind it.
  if (!units) return "\xFF" + std::string(name);
  // Works unit by unit; surrogates fall in none of fat_upper's ranges, so pairs survive intact.
  std::transform(units->begin(), units->end(), units->begin(), fat_upper);
  return utf16_to_utf8(*units);
}

bool same_long_name(std::string_view a, std::string_view b) {
  // Names that are not valid UTF-8 match only byte for byte, since their keys are not upper-cased.
  return long_name_key(a) == long_name_key(b);
}

}  // namespace fat
