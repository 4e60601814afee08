#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dos/fat/dir_entry.h"
#include "dos/fat/entry_placement.h"
#include "dos/fat/long_name.h"
#include "dos/fat/named_entries.h"

namespace fat {

class Volume;

// The entries of one directory by name, so that a look-up by 8.3 name or by long name, and the
// search for free slots, do not read the whole directory for every file. It holds a copy of every
// slot of the directory and is kept by the volume that writes the directory's sectors
// (Volume::name_index): the volume hands it each directory sector it writes, drops it when a FAT
// change reaches the directory's chain (it grew) or a data write lands on one of its sectors, and a
// new volume (a remount, another disk) starts without any.
// What it answers is what a pass over the slots in directory order answers: the same entries, in
// the same order, with the same names.
class DirectoryIndex final : public HeldNames {
 public:
  // The slots of a directory whose sectors are these, read through the volume (held directory
  // sectors included), up to capacity slots; nothing when a sector cannot be read: such a
  // directory is searched slot by slot, as far as each search goes, as without an index.
  static std::unique_ptr<DirectoryIndex> build(Volume& volume, std::vector<uint64_t> sectors,
                                               uint64_t capacity);

  // The sector at this place among the directory's sectors now holds data (512 bytes).
  void update(size_t sector_index, std::span<const uint8_t> data);

  // The short entries before the end mark whose 8.3 name is name as DOS compares names
  // (same_name), in directory order.
  std::vector<const NamedEntry*> with_short_name(const ShortName& name) const;
  // The short entries before the end mark known by long_name (same_long_name), in directory
  // order.
  std::vector<const NamedEntry*> with_long_name(std::string_view long_name) const;

  // The directory grew (its chain got more clusters): these are its sectors now, the ones it had
  // first, and the slots of those added are read. False when the sectors it had are not the
  // first ones any more, or an added one cannot be read: the index is then to be dropped.
  bool grow(Volume& volume, std::vector<uint64_t> sectors, uint64_t capacity);

  // The sector from which the search for count free slots (find_free_slots) may start: before it
  // no slot is free (one_sector false), or no sector holds count free slots one after another and
  // none holds the end mark (one_sector true).
  size_t first_sector_to_search(size_t count, bool one_sector) const;

  bool holds_short_name(const ShortName& upper_name) const override;
  bool holds_long_key(const std::string& key) const override;

  // Slot numbers by a key, in directory order.
  using Slots = std::unordered_map<std::string, std::set<uint64_t>>;

 private:
  DirectoryIndex(const Volume& volume, std::vector<uint64_t> sectors);
  // The slots [first, last) changed (fresh: they are the first ones read).
  void changed(uint64_t first, uint64_t last, bool fresh);
  // Works out the free runs of the sectors that hold the slots [from, to).
  void note_free_runs(uint64_t from, uint64_t to);
  EntryPos pos(uint64_t n) const;
  uint64_t end_from(uint64_t n) const;
  uint64_t free_from(uint64_t n) const;
  // Forgets the entries whose short slot lies in [from, to), and reads those of the slots there.
  void forget(uint64_t from, uint64_t to);
  void read_entries(uint64_t from, uint64_t to);
  std::vector<const NamedEntry*> in_order(const Slots& by, const std::string& key) const;

  const Volume& volume_;
  std::vector<uint64_t> sectors_;
  std::vector<SlotBytes> slots_;
  uint64_t end_ = 0;
  uint64_t first_free_ = 0;
  // The longest run of free slots inside each sector, as the search for free slots sees them.
  std::vector<uint8_t> free_runs_;
  // The short entries before the end mark by slot number, and their slot numbers by 8.3 name
  // (upper-cased) and by long-name key.
  struct Indexed {
    NamedEntry named;
    std::string short_key;
    std::string long_key;
  };
  std::map<uint64_t, Indexed> entries_;
  Slots by_short_name_;
  Slots by_long_key_;
};

}  // namespace fat
