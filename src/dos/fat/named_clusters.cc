#include "dos/fat/named_clusters.h"

#include <set>
#include <utility>
#include <vector>

namespace fat {

void note_named_clusters(Volume& volume) {
  FatTable& fat = volume.fat();
  if (volume.params().type == FatType::kFat32) fat.note_named(volume.params().root_cluster);
  // Directories to read, each with its parent; a directory is read once, however many entries
  // name it, so a tree that loops still ends.
  std::vector<std::pair<uint32_t, uint32_t>> pending = {{0, 0}};
  std::set<uint32_t> seen;
  while (!pending.empty()) {
    const uint32_t dir = pending.back().first;
    pending.pop_back();
    std::vector<uint32_t> subdirectories;
    (void)volume.find_slot(dir, [&](const DirSlot& slot) {
      if (slot_kind(slot.bytes) != SlotKind::kShort) return false;
      const ShortEntry entry = volume.decode(slot.bytes);
      // "." and ".." name this directory and its parent, which their own entries name already.
      if (entry.name[0] == '.') return false;
      fat.note_named(entry.first_cluster);
      if ((entry.attribute & 0x10) != 0 && (entry.attribute & 0x08) == 0) {
        subdirectories.push_back(entry.first_cluster);
      }
      return false;
    });
    for (uint32_t sub : subdirectories) {
      if (seen.count(sub) != 0) continue;
      auto sound = volume.is_subdirectory(sub, dir);
      if (!sound || !*sound) continue;
      seen.insert(sub);
      pending.emplace_back(sub, dir);
    }
  }
  fat.set_names_known();
}

}  // namespace fat
