/*
 * Turns the raw bytes of a boot sector into checked parameters and a sector layout. The fields are
 * read first, with FAT32 taking several from other offsets. Then the single values are checked,
 * the regions are laid out one after another, and the cluster count that results settles the type
 * of a volume without the FAT32 fields. The last test compares that count with the size of the
 * FAT.
 */
#include "dos/fat/boot_parameters.h"

#include "dos/fat/byte_order.h"

namespace fat {

namespace {

constexpr uint32_t kMinFat16Clusters = 4085;
constexpr uint32_t kMinFat32Clusters = 65525;
// FAT32 cluster numbers are 28 bits, the top values being marks.
constexpr uint32_t kMaxFat32Clusters = 0x0FFFFFF5;

// Taking 1 away flips the lowest set bit and those below it, so only a single set bit leaves
// nothing in common: 8 & 7 is 0, but 3 & 2 is 2.
bool is_power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

std::optional<BootParameters> parse_boot_sector(std::span<const uint8_t> sector) {
  // The offsets read below all lie under 512, so this one test covers every load.
  if (sector.size() < 512) return std::nullopt;
  BootParameters p;
  p.bytes_per_sector = load16(sector, 0x0B);
  p.sectors_per_cluster = sector[0x0D];
  p.reserved_sectors = load16(sector, 0x0E);
  p.fat_count = sector[0x10];
  p.root_entries = load16(sector, 0x11);
  p.total_sectors = load16(sector, 0x13);
  // A 16-bit count of 0 means that the count is in the 32-bit field.
  if (p.total_sectors == 0) p.total_sectors = load32(sector, 0x20);
  p.media_descriptor = sector[0x15];
  p.sectors_per_fat = load16(sector, 0x16);
  p.sectors_per_track = load16(sector, 0x18);
  p.heads = load16(sector, 0x1A);
  // This must be settled before sectors_per_fat is overwritten with the 32-bit size below.
  const bool fat32 = p.sectors_per_fat == 0 && p.root_entries == 0;
  if (fat32) {
    p.sectors_per_fat = load32(sector, 0x24);
    const uint16_t flags = load16(sector, 0x28);
    p.mirrored = (flags & 0x80) == 0;
    p.active_fat = p.mirrored ? 0 : static_cast<uint8_t>(flags & 0x0F);
    p.root_cluster = load32(sector, 0x2C);
    p.fsinfo_sector = load16(sector, 0x30);
    p.backup_boot_sector = load16(sector, 0x32);
    if (load16(sector, 0x2A) != 0) return std::nullopt;  // a FAT32 version we do not know
  }

  if (p.bytes_per_sector != 512) return std::nullopt;
  if (!is_power_of_two(p.sectors_per_cluster)) return std::nullopt;
  if (p.reserved_sectors == 0 || p.fat_count == 0 || p.fat_count > 4) return std::nullopt;
  if ((!fat32 && p.root_entries == 0) || p.sectors_per_fat == 0 || p.total_sectors == 0) {
    return std::nullopt;
  }
  if (p.media_descriptor != 0xF0 && p.media_descriptor < 0xF8) return std::nullopt;
  // The flags can name copies 0 to 15, so the number has to be held against the copies there are.
  if (p.active_fat >= p.fat_count) return std::nullopt;

  p.fat_start = p.reserved_sectors;
  // Computed in 64 bits, since up to 4 copies of a 32-bit size can pass 32 bits. The value is
  // narrowed only after it is known to lie below total_sectors.
  const uint64_t root_start = p.fat_start + uint64_t{p.fat_count} * p.sectors_per_fat;
  if (root_start >= p.total_sectors) return std::nullopt;
  p.root_start = static_cast<uint32_t>(root_start);
  // Rounded up to whole sectors: 224 entries take 7168 bytes, and (7168 + 511) / 512 gives 14.
  // FAT32 has no entries here and gets 0.
  p.root_sectors = (p.root_entries * 32u + 511) / 512;
  p.data_start = p.root_start + p.root_sectors;
  if (p.data_start >= p.total_sectors) return std::nullopt;
  // The division drops sectors at the end that do not fill a cluster.
  p.cluster_count = (p.total_sectors - p.data_start) / p.sectors_per_cluster;
  if (p.cluster_count == 0) return std::nullopt;
  if (fat32) {
    p.type = FatType::kFat32;
    if (p.cluster_count > kMaxFat32Clusters) return std::nullopt;
    if (p.root_cluster < 2 || p.root_cluster > p.max_cluster()) return std::nullopt;
    // Sectors in the reserved area other than the boot sector itself, or none.
    if (p.fsinfo_sector == 0 || p.fsinfo_sector >= p.reserved_sectors) p.fsinfo_sector = 0;
    if (p.backup_boot_sector == 0 || p.backup_boot_sector >= p.reserved_sectors ||
        p.backup_boot_sector == p.fsinfo_sector) {
      p.backup_boot_sector = 0;
    }
  } else {
    if (p.cluster_count >= kMinFat32Clusters) return std::nullopt;
    p.type = p.cluster_count < kMinFat16Clusters ? FatType::kFat12 : FatType::kFat16;
  }
  // Every cluster, and the two reserved entries, must have an entry in the FAT.
  const uint64_t entry_bits = p.type == FatType::kFat12 ? 12 : p.type == FatType::kFat16 ? 16 : 32;
  // For example, 2847 clusters on FAT12 need 2849 * 12 = 34188 bits, and a FAT of 9 sectors has
  // 36864.
  if ((p.cluster_count + 2ull) * entry_bits > p.sectors_per_fat * 512ull * 8) return std::nullopt;
  return p;
}

}  // namespace fat
