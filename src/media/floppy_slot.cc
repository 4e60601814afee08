#include "media/floppy_slot.h"

#include <utility>

#include "media/floppy_check.h"
#include "media/open_disk.h"

namespace media {

FloppySlot::FloppySlot(FloppyType type, DiskSeries series, Report report)
    : type_(type), series_(std::move(series)), report_(std::move(report)) {
  if (auto first = series_.disk(0)) {
    device_ = !series_.open_ended() && series_.listed().size() == 1 && is_block_device(*first);
    insert(*first);
  }
}

void FloppySlot::insert(const std::filesystem::path& path) {
  disk_.reset();
  refusal_.clear();
  if (std::optional<std::string> why = floppy_refusal(path)) {
    refusal_ = *why;
    return;
  }
  OpenedDisk opened = open_disk(path);
  if (!opened.disk) {
    refusal_ = opened.refusal;
    return;
  }
  // An export is no file that floppy_refusal could look at: its size is checked here.
  const uint64_t bytes = opened.disk->sector_count() * kSectorSize;
  if (opened.container == Container::kNbd && bytes > kLargestFloppyBytes) {
    refusal_ = "an export of " + grouped(bytes) + " bytes, larger than any floppy disk (" +
               grouped(kLargestFloppyBytes) + " bytes); a floppy drive never formats it";
    return;
  }
  disk_ = std::make_unique<DiskImage>(std::move(opened.disk));
}

void FloppySlot::change_disk() {
  if (disk_) (void)disk_->sync();
  ++change_count_;
  // change_count_ is also the number of the disk now due: the first change brings disk 1.
  std::optional<std::filesystem::path> next =
      device_ ? series_.disk(0) : series_.disk(static_cast<uint32_t>(change_count_));
  if (!next) {
    disk_.reset();
    refusal_.clear();
    return;
  }
  disk_.reset();  // the lock on the old disk goes before the next one is opened
  insert(*next);
  if (!refusal_.empty() && report_) {
    report_(next->string() + ": " + refusal_ + "; the drive is not ready");
  }
}

}  // namespace media
