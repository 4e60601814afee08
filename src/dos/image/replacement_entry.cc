/*
 * Builds and recognises replacement names, and clears stale entries that carry one. The sweep
 * first collects matches, then deletes them, so the directory does not change while it is being
 * scanned.
 */
#include "dos/image/replacement_entry.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace dos::image {

namespace {

constexpr char kBase[] = "~TRASKO+";

}  // namespace

fat::ShortName replacement_name(uint32_t serial) {
  fat::ShortName name;
  std::memcpy(name.data(), kBase, 8);
  // Three digits fit the extension, so serials repeat after 1000: 7 gives "007", and 1234 gives
  // "234".
  const uint32_t number = serial % 1000;
  name[8] = static_cast<char>('0' + number / 100);
  name[9] = static_cast<char>('0' + number / 10 % 10);
  name[10] = static_cast<char>('0' + number % 10);
  return name;
}

bool is_replacement_name(const fat::ShortName& name) {
  // Compares the base alone, so any serial matches.
  return std::equal(kBase, kBase + 8, name.begin());
}

Status sweep_replacement_entries(DiskMount& mount, fat::Volume& volume, uint32_t dir) {
  if (!mount.first_write_into(dir)) return Status::Ok();
  std::vector<FoundEntry> left;
  auto found = volume.find_slot(dir, [&](const fat::DirSlot& slot) {
    if (fat::slot_kind(slot.bytes) != fat::SlotKind::kShort) return false;
    const fat::ShortEntry entry = volume.decode(slot.bytes);
    if ((entry.attribute & (kAttrDirectory | kAttrVolumeLabel)) != 0) return false;
    if (is_replacement_name(entry.name) && !mount.is_open(slot.pos.byte_offset())) {
      left.push_back({entry, slot.pos, {}});
    }
    // Never accepts a slot, so the search visits the whole directory instead of stopping at the
    // first match.
    return false;
  });
  if (!found) return found.error();
  for (const FoundEntry& entry : left) {
    // The entry goes first, then its chain, as for any file deleted.
    if (Status s = volume.delete_entry(dir, entry.pos); !s) return s;
    if (Status s = volume.free_chain(entry.entry.first_cluster); !s) return s;
  }
  return Status::Ok();
}

}  // namespace dos::image
