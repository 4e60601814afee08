#pragma once

#include <cstdint>
#include <memory>

#include "dos/drive.h"
#include "media/disk_image.h"
#include "media/floppy_slot.h"

namespace dos {

// How an image drive finds entries: through an index of each directory it reads (the default),
// or by a pass over the directory's slots each time. Both give the same answers; the second is
// for tests that show so.
enum class DirectorySearch : uint8_t { kIndexed, kSlotBySlot };

// A fixed drive on a FAT12, FAT16 or FAT32 image (a letter other than A: and B:). A missing, unformatted or
// unreadable image gives kCriticalError on every access, a write-protected one on every write.
// names: VFAT long names read and written beside the 8.3 entries, or 8.3 names only.
std::unique_ptr<Drive> make_fixed_image_drive(std::unique_ptr<media::DiskImage> image,
                                              NameMode names = NameMode::kLongNames,
                                              DirectorySearch search = DirectorySearch::kIndexed);

// A floppy drive over the disk of a slot (A: or B:): removable; an empty drive, a blank disk, an
// unformatted disk give kCriticalError on every access, a write-protected disk on every write.
// The disk is read afresh after a disk change and after the diskette BIOS wrote to it;
// change_disk() inserts the next disk of the slot's series. The slot outlives the drive.
std::unique_ptr<Drive> make_floppy_drive(media::FloppySlot& slot,
                                         NameMode names = NameMode::kLongNames,
                                         DirectorySearch search = DirectorySearch::kIndexed);

}  // namespace dos
