#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_media {

// Edits a FAT12 or FAT16 image held in memory, to damage a disk that mkfs.fat or mtools made
// sound: FAT entries in every copy, directory entries by path. Knows the layout from the boot
// sector alone and trusts it (the image is a test's own).
class FatImageEditor {
 public:
  explicit FatImageEditor(std::vector<uint8_t>& bytes);

  // The first cluster of the entry at this path of short names ("SUB", "DEEP", "X.TXT"); 0 for
  // the root (an empty path). Aborts the test's expectations with 0xFFFFFFFF when not found.
  uint32_t cluster_of(const std::vector<std::string>& path) const;
  // The clusters of the chain from first, as far as the FAT leads (at most the volume's count).
  std::vector<uint32_t> chain(uint32_t first) const;
  // The bytes of a cluster.
  std::vector<uint8_t> cluster_bytes(uint32_t cluster) const;

  uint32_t fat(uint32_t n) const;
  void set_fat(uint32_t n, uint32_t value);
  // Puts a short entry (name in the 11-byte form, blank-padded) into the first free slot of
  // the directory at dir_cluster (0: the root). False when the directory has no free slot.
  bool add_entry(uint32_t dir_cluster, const std::string& name11, uint8_t attribute,
                 uint32_t cluster, uint32_t size = 0);

  uint32_t sectors_per_cluster() const { return sectors_per_cluster_; }

 private:
  // The byte offsets of the directory's sectors.
  std::vector<size_t> directory_sectors(uint32_t dir_cluster) const;
  size_t cluster_offset(uint32_t cluster) const;

  std::vector<uint8_t>& bytes_;
  uint32_t sectors_per_cluster_;
  uint32_t fat_start_;
  uint32_t fat_count_;
  uint32_t sectors_per_fat_;
  uint32_t root_start_;
  uint32_t root_sectors_;
  uint32_t data_start_;
  uint32_t max_cluster_;
  bool fat12_;
};

}  // namespace testing_media
