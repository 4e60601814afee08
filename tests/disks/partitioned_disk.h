#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disks {

// One partition as sfdisk laid it out.
struct LaidOut {
  uint32_t number = 0;
  uint64_t start = 0;  // sectors
  uint64_t size = 0;
};

// Makes a disk image of size_mib MiB and partitions it with sfdisk from this script (sfdisk's
// own input, such as "label: dos\nsize=20MiB, type=6\n"); the partitions as sfdisk reports them.
// Empty on failure (the test then fails with the tool's output in failure).
std::vector<LaidOut> partition_disk(const std::filesystem::path& image, uint32_t size_mib,
                                    const std::string& script, std::string& failure);

// mkfs.fat on one partition of the image (mkfs.fat --offset), FAT16 unless fat_bits says 12 or
// 32. False with the tool's output in failure.
bool format_partition(const std::filesystem::path& image, const LaidOut& partition, int fat_bits,
                      std::string& failure);

// The bytes of one partition, copied to a file of their own (for fsck.fat, which takes no
// offset).
bool extract_partition(const std::filesystem::path& image, const LaidOut& partition,
                       const std::filesystem::path& out);

// mtools' image name for a partition: "disk.img@@OFFSET".
std::string mtools_image(const std::filesystem::path& image, const LaidOut& partition);

}  // namespace disks
