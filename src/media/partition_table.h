#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "media/disk.h"

namespace media {

// How a disk is divided.
enum class PartitionScheme : uint8_t {
  kNone,  // sector 0 holds no partition table this reader accepts
  kMbr,
  kGpt,
};

// What a GPT entry's type GUID says.
enum class GptType : uint8_t { kNone, kBasicData, kEfiSystem, kLinux, kOther };

struct Partition {
  uint32_t number = 0;   // Linux numbering: 1 to 4 primary, 5 and up logical; GPT entry numbers
  uint64_t first = 0;    // first sector on the disk
  uint64_t count = 0;    // sectors
  uint8_t mbr_type = 0;  // 0 on a GPT
  GptType gpt_type = GptType::kNone;
  bool extended = false;  // an MBR extended partition: a container of logicals, never a volume

  // True when the type says the partition may hold a FAT volume (MBR 01h 04h 06h 0Bh 0Ch 0Eh and
  // their hidden forms; GPT basic data and EFI system). Its boot sector still has to say so.
  bool fat_type() const;
  // The type for messages, such as "FAT16 (06h)", "Linux (83h)" or "GPT basic data".
  std::string type_name() const;
};

struct PartitionTable {
  PartitionScheme scheme = PartitionScheme::kNone;
  // MBR: primaries in table order, then logicals in chain order; GPT: entry order. Unused entries
  // are left out.
  std::vector<Partition> partitions;
  // Set when the table is damaged (a GPT CRC that does not match, a logical chain that loops or
  // leaves the disk): what was found, for messages. A damaged GPT gives no partitions; a damaged
  // logical chain gives the primaries only.
  std::string damage;
};

// Reads the partition table of a disk through the disk interface. Sector 0 is an MBR when it ends
// in 55AAh and every used entry lies inside the disk; an MBR with a protective entry (EEh) leads to
// the GPT at sector 1, whose header CRC and entry-array CRC must match. The caller tells a FAT boot
// sector in sector 0 (a superfloppy) from an MBR before asking. Never reads outside the disk, never
// writes.
PartitionTable read_partition_table(Disk& disk);

// The CRC-32 that GPT uses (IEEE 802.3, reflected).
uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0);

}  // namespace media
