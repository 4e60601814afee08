#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dos/fat/boot_parameters.h"
#include "dos/fat/fat_table.h"
#include "dos/result.h"
#include "media/disk_image.h"

namespace fat {

// Where a 32-byte directory entry lies: its sector and its index (0 to 15) in that sector.
struct EntryPos {
  uint64_t sector = 0;
  uint32_t index = 0;
  uint64_t byte_offset() const { return sector * 512 + index * 32ull; }
  bool operator==(const EntryPos&) const = default;
};

// One slot of a directory as it is on the disk.
struct DirSlot {
  EntryPos pos;
  std::array<uint8_t, 32> bytes{};
};

// A mounted FAT12/FAT16 volume over a disk image: sectors, the FAT and directories. Directories
// are named by their first cluster, 0 for the fixed root directory. Every failure of the disk
// (missing, unreadable, past its end, write-protected) and every damaged structure is
// kCriticalError. The FAT is held in memory; what changes it is written to the disk, to every FAT
// copy, by commit_fat(), so callers order their writes: data, then FAT, then directory entry.
class Volume {
 public:
  // Reads and checks the boot sector and the first FAT copy. kCriticalError for a blank disk, a
  // disk without valid FAT12/FAT16 parameters, or an unreadable boot sector or FAT.
  static dos::Result<std::unique_ptr<Volume>> mount(media::DiskImage& image);

  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  const BootParameters& params() const { return params_; }
  media::DiskImage& image() { return image_; }
  bool write_protected() const { return image_.write_protected(); }

  // Whole sectors of the volume (512 bytes each).
  dos::Status read_sector(uint64_t sector, std::span<uint8_t> out);
  dos::Status write_sector(uint64_t sector, std::span<const uint8_t> in);

  FatTable& fat() { return fat_; }
  // A free cluster marked as the end of a chain and, when last is a cluster, linked after it.
  // kDiskFull when no cluster is free. The FAT change stays in memory until commit_fat().
  dos::Result<uint32_t> allocate_after(uint32_t last);
  // Frees the chain from first on; stops where a damaged chain would lead off the disk or loop.
  void free_chain(uint32_t first);
  // Writes the FAT sectors changed since the last commit to every FAT copy.
  dos::Status commit_fat();
  // commit_fat(), then everything the image holds back.
  dos::Status flush();

  // The sectors of a directory in order: the fixed root area, or the clusters of the chain.
  dos::Result<std::vector<uint64_t>> directory_sectors(uint32_t dir);
  // Every slot of a directory before its end mark (deleted and long-name slots included).
  dos::Result<std::vector<DirSlot>> read_slots(uint32_t dir);
  dos::Status write_slot(const EntryPos& pos, std::span<const uint8_t> bytes);
  // A slot for a new entry: the first deleted one, else the end mark (the slot after it becomes
  // the end mark). A full subdirectory grows by a zeroed cluster; a full root is kAccessDenied.
  dos::Result<EntryPos> free_slot(uint32_t dir);
  // Keeps the label copy of a boot sector that has an extended boot record (signature 29h at 26h)
  // equal to the root's label entry; a boot sector without one is left as it is, since 2Bh may be
  // part of its boot program there.
  dos::Status sync_boot_label(std::span<const char> label11);
  // Marks the short entry at pos deleted, and the long-name entries that belong to it.
  dos::Status delete_entry(uint32_t dir, const EntryPos& pos);

 private:
  Volume(media::DiskImage& image, const BootParameters& params, FatTable fat);

  media::DiskImage& image_;
  BootParameters params_;
  FatTable fat_;
  uint32_t allocation_hint_ = 1;
};

}  // namespace fat
