#pragma once

#include <cstdint>
#include <memory>

#include "media/disk.h"

namespace media {

// One partition of a disk as a disk of its own: sector 0 is the partition's first sector, and no
// read or write reaches a sector outside it (past its end is kOutOfRange), so nothing above it can
// touch the partition table or another partition. The window cannot change its size. Its name is
// the disk's, with "@@" and the partition's byte offset when it does not start at sector 0 (as
// mtools names a partition), so two partitions of one disk never pass for one.
std::unique_ptr<Disk> make_partition_window(std::shared_ptr<Disk> disk, uint64_t first,
                                            uint64_t count);

}  // namespace media
