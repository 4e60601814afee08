/*
 * Shows a run of sectors of a shared disk as a separate disk by adding a fixed offset to sector
 * numbers. Requests are checked against the window's length before they are shifted, while
 * presence, write protection and sync go straight to the disk below, so a sync covers more than
 * this partition. The window shares ownership of that disk and keeps it alive.
 */
#include "media/partition_window.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace media {
namespace {

class PartitionWindow final : public Disk {
 public:
  // name_ is built from disk_, because the parameter has been moved from by then; disk_ must
  // therefore stay declared before name_.
  PartitionWindow(std::shared_ptr<Disk> disk, uint64_t first, uint64_t count)
      : disk_(std::move(disk)),
        first_(first),
        count_(count),
        name_(first == 0 ? disk_->name()
                         : disk_->name() + "@@" + std::to_string(first * kSectorSize)) {}

  const std::string& name() const override { return name_; }
  bool present() const override { return disk_->present(); }
  uint64_t sector_count() const override { return disk_->present() ? count_ : 0; }
  bool write_protected() const override { return disk_->write_protected(); }
  bool fixed_size() const override { return true; }
  MediaStatus writable() const override { return disk_->writable(); }

  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    if (!inside(first, count)) return MediaStatus::kOutOfRange;
    return disk_->read(first_ + first, count, out);
  }
  MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    if (!inside(first, count)) return MediaStatus::kOutOfRange;
    return disk_->write(first_ + first, count, in);
  }
  WriteOutcome write_runs(std::span<const WriteRun> runs) override {
    // Passed on whole, so a disk that sends a write-out at once still can.
    std::vector<WriteRun> moved(runs.begin(), runs.end());
    for (size_t i = 0; i < moved.size(); ++i) {
      if (!inside(moved[i].first, moved[i].count)) {
        // Runs before the bad one are already shifted and are still written; those after it are
        // not. With a window of 50 sectors and runs at 0, 8 and 100, the first two go out and
        // kOutOfRange is returned, unless writing them failed, which takes precedence.
        WriteOutcome before = disk_->write_runs(std::span(moved).first(i));
        if (before.status == MediaStatus::kOk) before.status = MediaStatus::kOutOfRange;
        return before;
      }
      moved[i].first += first_;
    }
    return disk_->write_runs(moved);
  }
  uint64_t zero_run(uint64_t first, uint64_t limit) const override {
    if (first >= count_) return 0;
    // The limit is cut to what is left of the window: at sector 90 of 100, a limit of 50 becomes
    // 10.
    return disk_->zero_run(first_ + first, std::min(limit, count_ - first));
  }
  MediaStatus sync() override { return disk_->sync(); }
  MediaStatus resize(uint64_t sectors) override {
    return sectors == count_ ? MediaStatus::kOk : MediaStatus::kIoError;
  }

 private:
  bool inside(uint64_t first, uint32_t count) const {
    // Subtracts instead of adding, since first + count could overflow; the first test keeps the
    // subtraction from wrapping. In a window of 100, first 98 allows a count of 2 but not 3.
    return first < count_ && count <= count_ - first;
  }

  std::shared_ptr<Disk> disk_;
  uint64_t first_;
  uint64_t count_;
  std::string name_;
};

}  // namespace

std::unique_ptr<Disk> make_partition_window(std::shared_ptr<Disk> disk, uint64_t first,
                                            uint64_t count) {
  return std::make_unique<PartitionWindow>(std::move(disk), first, count);
}

}  // namespace media
