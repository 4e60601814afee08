/*
 * Chooses the 8.3 name and directory slots for a new entry, then writes the entry as a separate
 * step. place_entry settles the name first, because the long-name entries and so the number of
 * slots depend on it. The EntryPlacement it returns carries that decision to write_placed_entry,
 * which combines it with the caller's entry bytes.
 */
#include "dos/fat/entry_placement.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "dos/fat/free_slots.h"
#include "dos/fat/long_name.h"

namespace fat {

namespace {

// The highest number a numbered tail may carry: "~999999" leaves one character of the base.
constexpr uint32_t kMaxTail = 999999;

std::optional<ShortName> free_alias(const HeldNames& taken, const ShortName& asked) {
  std::string base(asked.data(), 8);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  // Tries tails in rising order, so the lowest free number wins. The base shrinks as the tail
  // grows: LONGNAME gives LONGNA~1, and at ten LONGN~10, while AB gives AB~1. The extension stays
  // as asked.
  for (uint32_t n = 1; n <= kMaxTail; ++n) {
    const std::string tail = "~" + std::to_string(n);
    ShortName alias = asked;
    std::fill(alias.begin(), alias.begin() + 8, ' ');
    const size_t kept = std::min(base.size(), 8 - tail.size());
    std::copy(base.begin(), base.begin() + static_cast<std::ptrdiff_t>(kept), alias.begin());
    std::copy(tail.begin(), tail.end(), alias.begin() + static_cast<std::ptrdiff_t>(kept));
    if (!taken.holds(alias)) return alias;
  }
  return std::nullopt;
}

// The name bytes as the entry stores them (a first E5h as 05h), which the checksum covers.
ShortName stored_form(ShortName name) {
  if (static_cast<uint8_t>(name[0]) == kDeletedMark) name[0] = static_cast<char>(kStoredE5);
  return name;
}

}  // namespace

bool HeldNames::holds(const ShortName& name) const {
  // The second test catches an 8.3 name that equals another entry's long name, which would leave
  // two entries answering to one name.
  return holds_short_name(dos_upper(name)) ||
         holds_long_key(long_name_key(short_name_as_long(name, 0)));
}

void ListedNames::add(const ShortName& name, const std::string& long_name) {
  short_names_.insert(dos_upper(name));
  long_keys_.insert(long_name_key(long_name));
}

bool ListedNames::holds_short_name(const ShortName& upper_name) const {
  return short_names_.count(upper_name) != 0;
}

bool ListedNames::holds_long_key(const std::string& key) const {
  return long_keys_.count(key) != 0;
}

dos::Result<EntryPlacement> place_entry(Volume& volume, uint32_t dir, const ShortName& asked,
                                        std::string_view long_name, const HeldNames& taken) {
  EntryPlacement placement;
  placement.name = asked;
  std::vector<SlotBytes> run;
  if (!long_name.empty()) {
    if (taken.holds(asked)) {
      std::optional<ShortName> alias = free_alias(taken, asked);
      if (!alias) return dos::DosError::kAccessDenied;
      placement.name = *alias;
    }
    const std::optional<std::u16string> units = storable_long_name(long_name);
    // Worked out from the name finally chosen, since an alias may no longer spell the long name.
    const std::optional<uint8_t> flags =
        units ? case_flags_for(placement.name, long_name) : std::nullopt;
    if (flags) {
      placement.case_flags = *flags;
    } else if (units) {
      // The checksum ties the long-name entries to their short entry, so the alias must be settled
      // before this.
      run = encode_long_name(*units, long_name_checksum(stored_form(placement.name)));
    } else {
      placement.long_name_lost = true;
    }
  }
  auto slots = find_free_slots(volume, dir, run.size() + 1);
  if (!slots && !run.empty() && is_no_room(slots.error())) {
    // Room for the short entry alone: the file is kept, its long name is not.
    run.clear();
    placement.long_name_lost = true;
    slots = find_free_slots(volume, dir, 1);
  }
  if (!slots) return slots.error();
  // The slots come one per long-name entry plus a last one for the short entry: with two in run,
  // slots 0 and 1 take them and slot 2 becomes pos.
  for (size_t i = 0; i < run.size(); ++i)
    placement.long_name_slots.push_back({(*slots)[i], run[i]});
  placement.pos = slots->back();
  return placement;
}

dos::Status write_placed_entry(Volume& volume, const EntryPlacement& placement,
                               std::span<const uint8_t> entry_bytes) {
  std::vector<DirSlot> slots = placement.long_name_slots;
  DirSlot entry{placement.pos, {}};
  // Copies kEntrySize bytes unchecked, so entry_bytes must hold at least that many. The name and
  // case flags are set after the copy, or it would overwrite them.
  std::memcpy(entry.bytes.data(), entry_bytes.data(), kEntrySize);
  const ShortName stored = stored_form(placement.name);
  std::memcpy(entry.bytes.data() + entry_offset::kName, stored.data(), stored.size());
  entry.bytes[entry_offset::kCaseFlags] = placement.case_flags;
  slots.push_back(entry);
  return volume.write_slots(slots);
}

}  // namespace fat
