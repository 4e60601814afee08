#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat/dir_entry.h"

namespace fat {

// VFAT long names: a run of 32-byte entries (attribute 0Fh) right before the short entry they
// name, the last part first. Each entry holds 13 UTF-16 units, its ordinal (1 for the part next
// to the short entry, 40h added to the one that starts the run) and the checksum of the short
// name; the name ends in a 0000h unit and the rest of its last entry is FFFFh.
inline constexpr size_t kLongNameUnitsPerEntry = 13;
inline constexpr size_t kMaxLongNameUnits = 255;
inline constexpr uint8_t kLastLongNameEntry = 0x40;

// The lower-case flags of a short entry (byte 0Ch): the base name, the extension.
inline constexpr uint8_t kLowerCaseBase = 0x08;
inline constexpr uint8_t kLowerCaseExtension = 0x10;

using SlotBytes = std::array<uint8_t, kEntrySize>;

// UTF-8 to UTF-16 (characters beyond the BMP as surrogate pairs); nothing for bytes that are not
// UTF-8 (overlong forms, surrogates, values past 10FFFFh, cut sequences).
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
// UTF-16 to UTF-8; a unit of a broken surrogate pair becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units);

// The UTF-16 form of a long name FAT can hold; nothing for one it cannot: empty, "." or "..",
// bytes that are not UTF-8, a control character or one of "*/:<>?\|, more than 255 units.
std::optional<std::u16string> storable_long_name(std::string_view name);

// The long-name entries of name (1 to 255 units) for a short name with this checksum, in the
// order they lie in the directory.
std::vector<SlotBytes> encode_long_name(std::u16string_view name, uint8_t checksum);
// How many entries a long name of this many units takes.
size_t long_name_entry_count(size_t units);

// Gathers the long-name entries before a short entry as a directory is read in order. A run is
// trusted only whole: it starts with the 40h mark, its ordinals count down to 1 with no gap, every
// entry carries the same checksum, and that checksum is the short entry's. Anything else (an
// orphaned or damaged run) gives no name.
class LongNameReader {
 public:
  // A long-name entry, in directory order.
  void add(std::span<const uint8_t> slot);
  // Any slot that is neither a long-name nor a short entry (a deleted one) breaks the run.
  void reset();
  // At a short entry (the 11 name bytes as they are on the disk): the long name, in UTF-8, of
  // the run right before it, when that run is whole and belongs to it; nothing otherwise. The
  // reader starts afresh either way.
  std::optional<std::string> take(std::span<const uint8_t> stored_name);

 private:
  std::vector<std::array<char16_t, kLongNameUnitsPerEntry>> parts_;
  uint8_t next_ordinal_ = 0;  // the ordinal the next entry must have; 0 once the run is whole
  uint8_t checksum_ = 0;
  bool broken_ = true;
};

// The name a short entry is known by when no long-name run names it: "NAME.EXT" with the base
// and the extension in lower case as the flags of byte 0Ch say, converted from code page 437 to
// UTF-8.
std::string short_name_as_long(const ShortName& name, uint8_t case_flags);
// The lower-case flags that make short name name show as long_name, when flags suffice:
// long_name is ASCII, equal to the name ignoring case, and its base and its extension are each in
// one case. Nothing when it takes long-name entries.
std::optional<uint8_t> case_flags_for(const ShortName& name, std::string_view long_name);

// Long names compare as FAT compares them: ignoring case, ASCII and the letters of Latin-1,
// Latin Extended-A, Greek and Cyrillic by a simple upper-casing table. Names that are not UTF-8
// compare by their bytes.
bool same_long_name(std::string_view a, std::string_view b);
// A key equal for two names exactly when same_long_name takes them as one.
std::string long_name_key(std::string_view name);

}  // namespace fat
