#pragma once

#include <cstdint>
#include <memory>

#include "dos/drive.h"
#include "dos/image/disk_mount.h"

namespace dos::image {

// An open file of an image drive over the directory entry found at found.pos in directory dir.
// Data is written to its clusters as it comes; the FAT and then the directory entry (first
// cluster, size, date and time) are written at close, and the disk is flushed, so a stop at any
// moment loses nothing that was closed. created: this run created or truncated the file, so
// abandon() deletes it.
std::unique_ptr<DriveFile> make_image_file(std::shared_ptr<DiskMount> mount, uint32_t dir,
                                           const FoundEntry& found, OpenMode mode, bool created);

}  // namespace dos::image
