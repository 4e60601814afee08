#include "media/floppy_slot.h"

#include <utility>

#include "media/floppy_check.h"
#include "media/open_disk.h"

namespace media {
namespace {

// The disk at path as a floppy drive takes it, or why it cannot.
base::Result<std::unique_ptr<DiskImage>, Refusal> open_floppy_disk(
    const std::filesystem::path& path) {
  if (std::optional<std::string> why = floppy_refusal(path)) return Refusal{*why};
  base::Result<OpenedDisk, Refusal> opened = open_disk(path);
  if (!opened) return opened.error();
  // An export is no file that floppy_refusal could look at: its size is checked here.
  const uint64_t bytes = opened->disk->sector_count() * kSectorSize;
  if (opened->container == Container::kNbd && bytes > kLargestFloppyBytes) {
    return Refusal{"an export of " + grouped(bytes) + " bytes, larger than any floppy disk (" +
                   grouped(kLargestFloppyBytes) + " bytes); a floppy drive never formats it"};
  }
  return std::make_unique<DiskImage>(std::move(opened->disk));
}

}  // namespace

base::Result<std::unique_ptr<FloppySlot>, Refusal> FloppySlot::open(FloppyType type,
                                                                    DiskSeries series,
                                                                    Report report) {
  std::unique_ptr<FloppySlot> slot(
      new FloppySlot(type, std::move(series), std::move(report), Empty{}));
  if (std::optional<Refusal> refused = slot->insert_first()) return *refused;
  return slot;
}

FloppySlot::FloppySlot(FloppyType type, DiskSeries series, Report report)
    : FloppySlot(type, std::move(series), std::move(report), Empty{}) {
  (void)insert_first();
}

FloppySlot::FloppySlot(FloppyType type, DiskSeries series, Report report, Empty)
    : type_(type), series_(std::move(series)), report_(std::move(report)) {}

std::optional<Refusal> FloppySlot::insert_first() {
  const std::optional<std::filesystem::path> first = series_.disk(0);
  if (!first) return std::nullopt;
  device_ = !series_.open_ended() && series_.listed().size() == 1 && is_block_device(*first);
  return insert(*first);
}

std::optional<Refusal> FloppySlot::insert(const std::filesystem::path& path) {
  disk_.reset();  // the lock on the old disk goes before the next one is opened
  base::Result<std::unique_ptr<DiskImage>, Refusal> opened = open_floppy_disk(path);
  if (!opened) return opened.error();
  disk_ = std::move(*opened);
  return std::nullopt;
}

void FloppySlot::change_disk() {
  if (disk_) (void)disk_->sync();
  ++change_count_;
  // change_count_ is also the number of the disk now due: the first change brings disk 1.
  std::optional<std::filesystem::path> next =
      device_ ? series_.disk(0) : series_.disk(static_cast<uint32_t>(change_count_));
  if (!next) {
    disk_.reset();
    return;
  }
  std::optional<Refusal> refused = insert(*next);
  if (refused && report_)
    report_(next->string() + ": " + refused->reason + "; the drive is not ready");
}

}  // namespace media
