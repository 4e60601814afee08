/*
 * Finds the sectors of the FAT volume that a fixed drive letter should use, or explains in one
 * line why there is none. A boot sector at sector 0 settles it at once; otherwise the partition
 * table is read and each partition is judged by its own boot sector. The refusals are put together
 * from a listing of the partitions and a hint that names one the user could pick.
 */
#include "platform/volume_choice.h"

#include <vector>

#include "dos/fat/boot_parameters.h"
#include "media/content_probe.h"
#include "media/partition_table.h"

namespace platform {
namespace {

// A sector that cannot be read and one that is no FAT boot sector give the same empty result.
std::optional<fat::BootParameters> boot_parameters_at(media::Disk& disk, uint64_t sector) {
  std::vector<uint8_t> boot(media::kSectorSize);
  if (disk.read(sector, 1, boot) != media::MediaStatus::kOk) return std::nullopt;
  return fat::parse_boot_sector(boot);
}

std::string fat_name(const fat::BootParameters& params) {
  if (params.type == fat::FatType::kFat12) return "FAT12";
  if (params.type == fat::FatType::kFat16) return "FAT16";
  return "FAT32";
}

// Rounded down, and in GiB only from 10 GiB on, so 4 GiB is shown as 4096 MiB.
std::string size_text(uint64_t sectors) {
  const uint64_t bytes = sectors * media::kSectorSize;
  if (bytes >= (uint64_t{10} << 30)) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes >> 10) + " KiB";
}

// A partition that holds a FAT volume: its boot sector parses and the volume lies inside it,
// whatever its type byte says (a FAT volume made in a partition typed 83h is FAT too).
bool holds_fat(media::Disk& disk, const media::Partition& p) {
  if (p.extended) return false;
  std::optional<fat::BootParameters> params = boot_parameters_at(disk, p.first);
  // A volume of 40000 sectors in a partition of 32768 does not count, as its end would lie outside
  // the window.
  return params && params->total_sectors <= p.count;
}

std::string listing(media::Disk& disk, const media::PartitionTable& table) {
  std::string text = table.scheme == media::PartitionScheme::kGpt ? "GPT:" : "MBR:";
  bool first = true;
  for (const media::Partition& p : table.partitions) {
    text += first ? " " : ", ";
    first = false;
    text += std::to_string(p.number) + " ";
    std::optional<fat::BootParameters> params;
    // Only the boot sector is asked here, not the size as in holds_fat: a volume too large for its
    // partition is still listed as FAT.
    if (!p.extended) params = boot_parameters_at(disk, p.first);
    if (params) {
      text += fat_name(*params);
    } else {
      text += p.type_name();
      const std::string holds = p.extended ? "" : media::probe_content(disk, p.first, p.count);
      if (!holds.empty()) {
        text += " holding " + holds;
      } else if (p.fat_type()) {
        text += " without a FAT volume";
      }
    }
    text += " " + size_text(p.count);
  }
  if (table.partitions.empty()) text += " no partitions";
  if (!table.damage.empty()) text += " (" + table.damage + ")";
  return text;
}

dos::Refusal refused(std::string text) { return dos::Refusal{std::move(text)}; }

}  // namespace

dos::Result<VolumeChoice, dos::Refusal> choose_volume(media::Disk& disk,
                                                      std::optional<uint32_t> partition,
                                                      char letter) {
  const std::string pick = std::string("--partition ") + letter + ":=";
  if (!disk.present()) return refused("no medium in the drive");
  // Tested before the partition table, because a FAT boot sector ends with the same 55 AA
  // signature as an MBR.
  if (std::optional<fat::BootParameters> params = boot_parameters_at(disk, 0)) {
    if (partition) {
      return refused(fat_name(*params) +
                     " volume without a partition table; there is no partition " +
                     std::to_string(*partition) + " (leave out --partition)");
    }
    return VolumeChoice{0, disk.sector_count(), 0};
  }
  const media::PartitionTable table = media::read_partition_table(disk);
  if (table.scheme == media::PartitionScheme::kNone) {
    const std::string holds = media::probe_content(disk, 0, disk.sector_count());
    return refused("no usable FAT volume and no partition table (" +
                   (holds.empty() ? "" : holds + ", ") + size_text(disk.sector_count()) + ")");
  }
  const std::string found = listing(disk, table);
  const media::Partition* fat_partition = nullptr;
  for (const media::Partition& p : table.partitions) {
    if (holds_fat(disk, p)) {
      fat_partition = &p;
      break;
    }
  }
  // Every refusal below ends with this. With partition 1 found for E: it reads "; --partition E:=1
  // picks one".
  const std::string hint = fat_partition != nullptr
                               ? "; " + pick + std::to_string(fat_partition->number) + " picks one"
                               : "; none holds a FAT volume";
  if (partition) {
    for (const media::Partition& p : table.partitions) {
      // Matched by number, not by position: in Linux numbering the first logical partition is 5
      // even after a single primary.
      if (p.number != *partition) continue;
      if (!holds_fat(disk, p)) {
        return refused("partition " + std::to_string(*partition) + " holds no FAT volume; " +
                       found + hint);
      }
      return VolumeChoice{p.first, p.count, p.number};
    }
    return refused("there is no partition " + std::to_string(*partition) + "; " + found + hint);
  }
  if (fat_partition == nullptr) return refused(found + hint);
  return VolumeChoice{fat_partition->first, fat_partition->count, fat_partition->number};
}

}  // namespace platform
