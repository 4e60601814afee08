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
  // The first free slot (a deleted one, or the end mark); the capacity when there is none.
  uint64_t first_free_slot() const { return first_free_; }

  bool holds_short_name(const ShortName& upper_name) const override;
  bool holds_long_key(const std::string& key) const override;

  // Slot numbers by a key, in directory order.
  using Slots = std::unordered_map<std::string, std::set<uint64_t>>;

 private:
  DirectoryIndex(const Volume& volume, std::vector<uint64_t> sectors, std::vector<SlotBytes> slots);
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
