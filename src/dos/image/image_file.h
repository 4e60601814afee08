#pragma once

#include <cstdint>
#include <memory>

#include "dos/drive.h"
#include "dos/image/disk_mount.h"

namespace dos::image {

// An open file of an image drive over the directory entry found at found.pos in directory dir.
// Data is written to its clusters as it comes; the FAT and then the directory entry (first
// cluster, size, date and time) are written at close, in that order on the disk (the volume
// keeps it), and the drive's flush writes out the rest, so a kill at any moment leaves at worst
// lost clusters and a file that looks older than its source. created: this run created or
// truncated the file, so abandon() deletes it.
std::unique_ptr<DriveFile> make_image_file(std::shared_ptr<DiskMount> mount, uint32_t dir,
                                           const FoundEntry& found, OpenMode mode, bool created);

}  // namespace dos::image
