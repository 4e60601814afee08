#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "dos/fat/boot_parameters.h"
#include "dos/result.h"

namespace fat {

// One copy of the file allocation table, held in memory: entry packing for FAT12 and FAT16,
// cluster chains and the free clusters. Knows nothing of the disk: the volume loads it and writes
// the sectors that set() changed to every FAT copy.
class FatTable {
 public:
  // bytes: the FAT's sectors (sectors_per_fat * 512 bytes) as read from the first copy.
  FatTable(FatType type, uint32_t max_cluster, std::vector<uint8_t> bytes);

  FatType type() const { return type_; }
  uint32_t max_cluster() const { return max_cluster_; }

  // Entry n (0 <= n <= max_cluster). FAT12 entry n lies at byte n + n/2, an odd entry in the high
  // 12 bits; each byte is fetched on its own, so an entry that straddles two sectors works.
  uint32_t get(uint32_t n) const;
  // Sets entry n and remembers the FAT sectors it touched.
  void set(uint32_t n, uint32_t value);

  // The entry values of this FAT type.
  uint32_t end_mark() const { return type_ == FatType::kFat12 ? 0xFFF : 0xFFFF; }
  bool is_end(uint32_t value) const;
  bool is_cluster(uint32_t value) const { return value >= 2 && value <= max_cluster_; }

  // The clusters of the chain that starts at first, in order; empty for first == 0. A chain that
  // loops, leaves the disk, meets a free, bad or reserved entry is damaged: kCriticalError.
  dos::Result<std::vector<uint32_t>> chain(uint32_t first) const;
  // The number of free clusters.
  uint32_t free_count() const;
  // A free cluster, looking from the one after hint onwards and wrapping; 0 when none is left.
  uint32_t find_free(uint32_t hint) const;

  // The FAT sectors (0-based within one copy) changed since the last call, and their bytes.
  std::set<uint32_t> take_dirty_sectors();
  std::span<const uint8_t> sector(uint32_t index) const;

 private:
  FatType type_;
  uint32_t max_cluster_;
  std::vector<uint8_t> bytes_;
  std::set<uint32_t> dirty_;
};

}  // namespace fat
