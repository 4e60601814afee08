#include "media/floppy_slot.h"

#include <utility>

namespace media {

FloppySlot::FloppySlot(FloppyType type, DiskSeries series)
    : type_(type), series_(std::move(series)) {
  if (auto first = series_.disk(0)) disk_ = std::make_unique<DiskImage>(*first);
}

void FloppySlot::change_disk() {
  if (disk_) (void)disk_->flush();
  ++change_count_;
  // change_count_ is also the number of the disk now due: the first change brings disk 1.
  auto next = series_.disk(static_cast<uint32_t>(change_count_));
  if (next) {
    disk_ = std::make_unique<DiskImage>(*next);
  } else {
    disk_.reset();
  }
}

}  // namespace media
