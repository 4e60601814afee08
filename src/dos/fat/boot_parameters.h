#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace fat {

enum class FatType : uint8_t { kFat12, kFat16, kFat32 };

// The BIOS parameter block of a FAT12, FAT16 or FAT32 boot sector, with the layout it implies.
struct BootParameters {
  uint16_t bytes_per_sector = 0;
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved_sectors = 0;
  uint8_t fat_count = 0;
  uint16_t root_entries = 0;  // 0 on FAT32, whose root is a cluster chain
  uint32_t total_sectors = 0;
  uint8_t media_descriptor = 0;
  uint32_t sectors_per_fat = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;

  // FAT32 only: the root's first cluster, the FSInfo and backup boot sectors (0 when there is
  // none), and which FAT copies are written: all of them while mirroring is on, else the active
  // one alone (which is also the one read).
  uint32_t root_cluster = 0;
  uint16_t fsinfo_sector = 0;
  uint16_t backup_boot_sector = 0;
  bool mirrored = true;
  uint8_t active_fat = 0;

  // Derived: where each region starts (in sectors) and how many clusters the data area holds.
  uint32_t fat_start = 0;
  uint32_t root_start = 0;
  uint32_t root_sectors = 0;
  uint32_t data_start = 0;
  uint32_t cluster_count = 0;
  FatType type = FatType::kFat12;

  // The highest valid cluster number; clusters are numbered from 2.
  uint32_t max_cluster() const { return cluster_count + 1; }
  uint32_t cluster_bytes() const { return sectors_per_cluster * 512u; }
  // The first sector of cluster n (2 <= n <= max_cluster()).
  uint64_t cluster_sector(uint32_t n) const {
    return data_start + static_cast<uint64_t>(n - 2) * sectors_per_cluster;
  }
  // The first sector of FAT copy n.
  uint64_t fat_copy_start(uint32_t n) const {
    return fat_start + static_cast<uint64_t>(n) * sectors_per_fat;
  }
  // Where the volume label of the extended boot record lies, and its signature byte.
  size_t boot_signature_offset() const { return type == FatType::kFat32 ? 0x42 : 0x26; }
  size_t boot_label_offset() const { return type == FatType::kFat32 ? 0x47 : 0x2B; }
};

// Reads the parameters of a boot sector (at least 512 bytes). Nothing when they cannot describe a
// FAT volume of 512-byte sectors: a zero or odd field, a FAT too small for its clusters, regions
// that overrun the volume. A boot sector whose 16-bit FAT size and root entry count are both 0
// describes FAT32 (its FAT size and root cluster then come from 24h and 2Ch); otherwise the type
// follows from the cluster count alone: below 4085 FAT12, below 65525 FAT16, and more clusters
// than that without the FAT32 fields is no volume.
std::optional<BootParameters> parse_boot_sector(std::span<const uint8_t> sector);

}  // namespace fat
