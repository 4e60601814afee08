#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace fat {

enum class FatType : uint8_t { kFat12, kFat16 };

// The BIOS parameter block of a FAT12/FAT16 boot sector, with the layout it implies.
struct BootParameters {
  uint16_t bytes_per_sector = 0;
  uint8_t sectors_per_cluster = 0;
  uint16_t reserved_sectors = 0;
  uint8_t fat_count = 0;
  uint16_t root_entries = 0;
  uint32_t total_sectors = 0;
  uint8_t media_descriptor = 0;
  uint16_t sectors_per_fat = 0;
  uint16_t sectors_per_track = 0;
  uint16_t heads = 0;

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
};

// Reads the parameters of a boot sector (at least 512 bytes). Nothing when they cannot describe a
// FAT12/FAT16 volume of 512-byte sectors: a zero or odd field, a FAT too small for its clusters,
// regions that overrun the volume, or more clusters than FAT16 counts. The type follows from the
// cluster count alone: below 4085 FAT12, below 65525 FAT16.
std::optional<BootParameters> parse_boot_sector(std::span<const uint8_t> sector);

}  // namespace fat
