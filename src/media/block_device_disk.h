#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "media/disk.h"

namespace media {

// What the kernel says of a block device, read through the ioctls BLKSSZGET, BLKGETSIZE64 and
// BLKROGET. A seam: tests give these answers without a device.
struct BlockDeviceFacts {
  uint32_t logical_sector_size = kSectorSize;
  uint64_t size_bytes = 0;
  bool read_only = false;
};

// Opens a block device as a disk: O_EXCL, so a device the kernel has mounted (or another program
// holds exclusively) is refused, since writing under a mounted file system corrupts it; read-write
// where the device and its permissions allow, otherwise read-only and so write-protected. No
// medium (ENOMEDIUM) is a disk that is not present: an empty drive. Only 512-byte logical sectors
// are taken. A refusal says what stands in the way, such as "in use: the kernel has it mounted or
// another program holds it".
DiskOpening open_block_device_disk(const std::filesystem::path& path);

// The same checks over a descriptor and the kernel's answers (the seam for tests): the disk owns
// fd.
DiskOpening make_block_device_disk(const std::filesystem::path& path, int fd, bool writable,
                                   const BlockDeviceFacts& facts);

}  // namespace media
