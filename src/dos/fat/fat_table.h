#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "dos/fat/boot_parameters.h"
#include "dos/result.h"

namespace fat {

// Reads count sectors of the FAT from sector first on (0-based within one FAT copy) into out
// (count * 512 bytes); false when the disk cannot give them.
using FatSectorReader = std::function<bool(uint32_t first, uint32_t count, std::span<uint8_t> out)>;

// The file allocation table of a volume, read by sectors as needed and never held whole: entry
// packing for FAT12, FAT16 and FAT32, cluster chains, free clusters. Knows nothing of where the
// FAT copies lie: the volume reads its sectors through the reader and writes the sectors that
// set() changed to every active copy.
//
// To keep damage from spreading, the table learns once (by one pass over the FAT, at the first
// allocation or free) which clusters some FAT entry points to. A new chain never takes such a
// cluster, even one the FAT calls free, and freeing a chain stops at the first cluster that is
// not the file's own (pointed to from elsewhere too). The volume tells it too which clusters
// directory entries name as their first (note_named): no new chain takes one of them either, and a
// chain that two entries name is not freed when one of them lets go of it.
class FatTable {
 public:
  FatTable(FatType type, uint32_t max_cluster, uint32_t sectors, FatSectorReader reader);
  // A table over FAT bytes held in memory (sectors * 512 bytes), for tests and small tools.
  FatTable(FatType type, uint32_t max_cluster, std::vector<uint8_t> bytes);

  FatType type() const { return type_; }
  uint32_t max_cluster() const { return max_cluster_; }

  // Entry n (0 <= n <= max_cluster); FAT32 entries without their top 4 bits. FAT12 entry n lies
  // at byte n + n/2, an odd entry in the high 12 bits; each byte is fetched through its sector, so
  // an entry that straddles two sectors works. An entry whose sector cannot be read reads as the
  // bad-cluster mark, which no chain passes and no allocation takes.
  uint32_t get(uint32_t n);
  // Sets entry n (a FAT32 entry keeps its top 4 bits) and remembers the sectors it changed. False
  // when the entry's sector cannot be read; nothing is changed then.
  bool set(uint32_t n, uint32_t value);

  // The entry values of this FAT type.
  uint32_t end_mark() const;
  uint32_t bad_mark() const;
  bool is_end(uint32_t value) const;
  bool is_cluster(uint32_t value) const { return value >= 2 && value <= max_cluster_; }

  // The clusters of the chain that starts at first, in order; empty for first == 0. A chain that
  // loops, leaves the disk, meets a free, bad or reserved entry is damaged: kCriticalError. At
  // most as many clusters are followed as the volume has.
  dos::Result<std::vector<uint32_t>> chain(uint32_t first);

  // The number of free clusters: from what the volume knew (FSInfo), else one pass over the FAT;
  // kept up to date by set().
  uint32_t free_count();
  // What the table knows of the free count without reading the FAT.
  std::optional<uint32_t> known_free_count() const { return free_count_; }
  void assume_free_count(uint32_t count) { free_count_ = count; }
  // A free cluster that no FAT entry points to and no directory entry names, looking from the one
  // after hint onwards and wrapping; 0 when none is left.
  uint32_t find_free(uint32_t hint);
  // Frees the chain from first on, only as far as its clusters are its own: it stops at a cluster
  // that another entry points to too (a cross-link or a loop), at a free or bad entry and after as
  // many clusters as the volume has. What is left stays allocated: lost clusters at worst. The
  // directory entry that named first has let go of it; when another entry still names it, nothing
  // is freed. Returns the number of clusters freed.
  uint32_t free_chain(uint32_t first);

  // A directory entry names cluster as its first cluster (counted once per entry that does).
  void note_named(uint32_t cluster);
  // Whether the volume has told the table every cluster its directory entries name.
  bool names_known() const { return names_known_; }
  void set_names_known() { names_known_ = true; }

  // Told the number of every entry that set() is about to change, so that what was worked out
  // from the chains (the sectors of a directory) can be read afresh.
  void watch_changes(std::function<void(uint32_t n)> watch) { watch_ = std::move(watch); }

  // Sector index is to be written again to every copy, as if it had changed (false when it cannot
  // be read).
  bool mark_changed(uint32_t index);
  // The changed sectors, in order, their bytes, and the note that one reached every copy.
  std::vector<uint32_t> dirty_sectors() const;
  size_t dirty_count() const { return dirty_held_; }
  std::span<const uint8_t> sector(uint32_t index);
  void mark_written(uint32_t index);

 private:
  using Sector = std::array<uint8_t, 512>;
  struct Cached {
    Sector bytes{};
    bool dirty = false;
  };
  // The sector at index, read when it is not held; nullptr when it cannot be read.
  Cached* load(uint32_t index);
  bool byte_at(size_t at, uint8_t*& out);
  // The pass over the FAT: which clusters are pointed to (once, or more than once), and the count
  // of free entries.
  void learn_references();
  // The same pass for FAT16 and FAT32, by runs of sectors read at once; false when a sector of
  // the FAT cannot be read (the pass then goes entry by entry).
  bool learn_references_by_runs(uint32_t& free);
  void note_reference(uint32_t value);
  void note_change(uint32_t old_value, uint32_t new_value);
  bool is_named(uint32_t cluster) const;

  FatType type_;
  uint32_t max_cluster_;
  uint32_t sectors_;
  FatSectorReader reader_;
  std::map<uint32_t, Cached> cache_;
  size_t clean_held_ = 0;
  size_t dirty_held_ = 0;
  uint32_t last_index_ = 0;
  Cached* last_ = nullptr;
  std::optional<uint32_t> free_count_;
  bool references_known_ = false;
  std::vector<bool> pointed_to_;
  // Pointed to more than once at some time: never taken back, so a cross-link stays in doubt.
  std::vector<bool> pointed_to_twice_;
  // Named as a first cluster by a directory entry, and by more than one.
  std::vector<bool> named_;
  std::vector<bool> named_twice_;
  bool names_known_ = false;
  std::function<void(uint32_t n)> watch_;
};

}  // namespace fat
