#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "dos/drive.h"
#include "dos/image/disk_mount.h"

namespace dos::image {

// An open file of an image drive over the directory entry found at found.pos in directory dir.
// Data is written to its clusters as it comes. The entry names the chain from its first cluster
// on (a created file dated 1980-01-01, with the size its chain holds so far), so the chain goes
// out with the FAT and is never lost whole to a kill; the size, date and time are written at
// close, after the chain on the disk (the volume keeps that order), and the drive's flush writes
// out the rest. A kill at any moment leaves at worst one write-out's lost clusters and a file
// that looks older than its source. created: this run created or truncated the file, so abandon()
// deletes it.
//
// previous: the entry as it is on the disk when the created file replaces a file with content.
// The new copy then goes into free clusters, its chain held by a replacement entry
// (replacement_entry.h), and the entry at found.pos changes only when the copy closes complete;
// only when the planned copy (DriveFile::plan_write) fits solely in the previous copy's place is
// that copy cut to 0 bytes first, as DOS does it. A copy closed short of its plan, or abandoned,
// is dropped and the previous copy stays whole (DiskMount::note_previous_kept).
std::unique_ptr<DriveFile> make_image_file(std::shared_ptr<DiskMount> mount, uint32_t dir,
                                           const FoundEntry& found, OpenMode mode, bool created,
                                           std::optional<fat::ShortEntry> previous = std::nullopt);

}  // namespace dos::image
