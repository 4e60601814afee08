#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "media/disk.h"
#include "media/disk_image.h"
#include "media/disk_series.h"
#include "media/floppy_type.h"

namespace media {

// One physical floppy drive (A: or B:): its BIOS type and the disk now in it, taken from a series
// of images, or a block device (a USB floppy drive) whose medium the user swaps by hand. Shared by
// the floppy's DOS drive and the diskette BIOS. Every disk inserted is opened and locked (see
// open_disk.h); one that is in use, or that no floppy drive may take (floppy_check.h), leaves the
// drive not ready, and report is told why when a change of disk brings it.
class FloppySlot {
 public:
  using Report = std::function<void(const std::string&)>;
  // The drive with the first disk of the series in it, or why that disk cannot be used.
  static base::Result<std::unique_ptr<FloppySlot>, Refusal> open(FloppyType type, DiskSeries series,
                                                                 Report report = {});
  // The drive with the first disk of the series in it; a first disk that cannot be used leaves it
  // not ready, without a word.
  FloppySlot(FloppyType type, DiskSeries series, Report report = {});
  FloppySlot(const FloppySlot&) = delete;
  FloppySlot& operator=(const FloppySlot&) = delete;

  FloppyType type() const { return type_; }
  // The disk in the drive; nullptr when the drive is empty (no series, or a fixed list used up)
  // or the disk in it cannot be used.
  DiskImage* disk() { return disk_.get(); }
  // Writes the disk out, makes it durable, and inserts the next disk of the series; a block device
  // is read afresh, since the user swapped its medium.
  void change_disk();
  // Raised by every change, so the DOS drive reads the new disk afresh.
  uint64_t change_count() const { return change_count_; }

 private:
  struct Empty {};
  FloppySlot(FloppyType type, DiskSeries series, Report report, Empty);
  // Inserts the first disk of the series, if any; why it cannot be used when it cannot.
  std::optional<Refusal> insert_first();
  std::optional<Refusal> insert(const std::filesystem::path& path);

  FloppyType type_;
  DiskSeries series_;
  Report report_;
  std::unique_ptr<DiskImage> disk_;
  bool device_ = false;  // the series is one block device
  uint64_t change_count_ = 0;
};

}  // namespace media
