/*
 * Converts between raw 32-byte directory slots and ShortEntry values, and between "NAME.EXT" text
 * and the blank-padded 11-byte name. decode_entry() copies fields without looking at what the slot
 * holds, so slot_kind() has to tell short entries from the rest first. Both text conversions share
 * pack_name() and differ only in what they refuse. No state is kept between calls, and a slot span
 * must cover all 32 bytes.
 */
#include "dos/fat/dir_entry.h"

#include <algorithm>
#include <cstring>

#include "dos/ascii.h"
#include "dos/fat/byte_order.h"

namespace fat {

namespace {

bool valid_name_char(unsigned char c) {
  // This also keeps 0 away from strchr, which would match it with the string's terminator. Bytes
  // from 80h up pass, so a name may begin with E5h.
  if (c <= 0x20 || c == 0x7F) return false;
  return std::strchr("\"*+,/:;<=>?[\\]|.", c) == nullptr;
}

}  // namespace

SlotKind slot_kind(std::span<const uint8_t> slot) {
  if (slot[entry_offset::kName] == kEndOfDirectory) return SlotKind::kEnd;
  if (slot[entry_offset::kName] == kDeletedMark) return SlotKind::kDeleted;
  // The first byte is tested before this because a deleted slot can still carry the long-name
  // attribute. The mask drops the top two bits: 4Fh counts as a long name, 1Fh does not.
  if ((slot[entry_offset::kAttribute] & 0x3F) == kLongNameAttribute) return SlotKind::kLongName;
  return SlotKind::kShort;
}

ShortEntry decode_entry(std::span<const uint8_t> slot) {
  ShortEntry entry;
  std::memcpy(entry.name.data(), slot.data() + entry_offset::kName, entry.name.size());
  if (static_cast<uint8_t>(entry.name[0]) == kStoredE5) entry.name[0] = static_cast<char>(0xE5);
  entry.attribute = slot[entry_offset::kAttribute];
  entry.time = load16(slot, entry_offset::kTime);
  entry.date = load16(slot, entry_offset::kDate);
  entry.first_cluster = load16(slot, entry_offset::kCluster) |
                        (static_cast<uint32_t>(load16(slot, entry_offset::kClusterHigh)) << 16);
  entry.size = load32(slot, entry_offset::kSize);
  return entry;
}

void encode_entry(const ShortEntry& entry, std::span<uint8_t> slot) {
  std::memcpy(slot.data() + entry_offset::kName, entry.name.data(), entry.name.size());
  // Left as E5h, the entry would read back as deleted in slot_kind().
  if (static_cast<uint8_t>(entry.name[0]) == kDeletedMark) slot[entry_offset::kName] = kStoredE5;
  slot[entry_offset::kAttribute] = entry.attribute;
  store16(slot, entry_offset::kClusterHigh, static_cast<uint16_t>(entry.first_cluster >> 16));
  store16(slot, entry_offset::kTime, entry.time);
  store16(slot, entry_offset::kDate, entry.date);
  store16(slot, entry_offset::kCluster, static_cast<uint16_t>(entry.first_cluster));
  store32(slot, entry_offset::kSize, entry.size);
}

namespace {

// A "NAME.EXT" text as its 8-character name and 3-character extension, upper-cased and
// blank-padded; nothing when the parts do not fit. A name ending in a dot is refused when strict.
std::optional<ShortName> pack_name(std::string_view name, bool strict) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  // The split is at the first dot, so "A.B.C" has the extension "B.C": strict refuses it for its
  // dot, the lenient form packs it.
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3) return std::nullopt;
  if (strict && dot != std::string_view::npos && ext.empty()) return std::nullopt;
  ShortName out;
  out.fill(' ');
  const auto put = [&](std::string_view part, size_t at) {
    for (size_t i = 0; i < part.size(); ++i) {
      if (strict && !valid_name_char(static_cast<unsigned char>(part[i]))) return false;
      out[at + i] = dos::ascii_upper(part[i]);
    }
    return true;
  };
  // The size checks above keep both writes inside the 11 bytes. "readme.txt" becomes "README
  // TXT".
  if (!put(base, 0) || !put(ext, 8)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<ShortName> to_short_name(std::string_view name) { return pack_name(name, true); }

std::optional<ShortName> lookup_name(std::string_view name) { return pack_name(name, false); }

std::string display_name(const ShortName& name) {
  // Only trailing blanks are trimmed, so a blank inside a name stays visible and lookup_name() can
  // find the entry again.
  std::string base(name.data(), 8);
  std::string ext(name.data() + 8, 3);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  while (!ext.empty() && ext.back() == ' ') ext.pop_back();
  return ext.empty() ? base : base + "." + ext;
}

bool same_name(const ShortName& a, const ShortName& b) {
  return std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return dos::ascii_upper(x) == dos::ascii_upper(y); });
}

ShortName dos_upper(ShortName name) {
  for (char& c : name) c = dos::ascii_upper(c);
  return name;
}

uint8_t long_name_checksum(const ShortName& name) {
  uint8_t sum = 0;
  for (char c : name) {
    // Rotates the sum right by one bit, then adds the byte modulo 256: 01h followed by 'A' (41h)
    // gives 80h + 41h = C1h. Padding blanks count too.
    sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(c));
  }
  return sum;
}

}  // namespace fat
