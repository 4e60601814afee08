#pragma once

#include <cstdint>
#include <memory>

#include "media/disk_image.h"
#include "media/disk_series.h"
#include "media/floppy_type.h"

namespace media {

// One physical floppy drive (A: or B:): its BIOS type and the disk now in it, taken from a series
// of images. Shared by the floppy's DOS drive and the diskette BIOS.
class FloppySlot {
 public:
  FloppySlot(FloppyType type, DiskSeries series);
  FloppySlot(const FloppySlot&) = delete;
  FloppySlot& operator=(const FloppySlot&) = delete;

  FloppyType type() const { return type_; }
  // The disk in the drive; nullptr when the drive is empty (no series, or a fixed list used up).
  DiskImage* disk() { return disk_.get(); }
  // Writes the disk out and inserts the next disk of the series.
  void change_disk();
  // Raised by every change, so the DOS drive reads the new disk afresh.
  uint64_t change_count() const { return change_count_; }

 private:
  FloppyType type_;
  DiskSeries series_;
  std::unique_ptr<DiskImage> disk_;
  uint64_t change_count_ = 0;
};

}  // namespace media
