/*
 * Sits between a caller and the real disk, checking the armed faults before it forwards a call.
 * Successful sector writes are logged and use up the write allowance.
 */
#include "testing/media/fault_injecting_disk.h"

#include <algorithm>

namespace testing_media {

using media::MediaStatus;

FaultInjectingDisk::FaultInjectingDisk(std::unique_ptr<media::Disk> target)
    : target_(std::move(target)) {}

void FaultInjectingDisk::fail_writes_after(uint64_t n, MediaStatus status) {
  writes_left_ = n;
  write_fault_ = status;
}

void FaultInjectingDisk::fail_reads_of(uint64_t sector, MediaStatus status) {
  read_faults_.emplace_back(sector, status);
}

// The write log and the call counters are kept.
void FaultInjectingDisk::clear_faults() {
  writes_left_.reset();
  read_faults_.clear();
  write_protected_ = false;
}

MediaStatus FaultInjectingDisk::writable() const {
  ++writable_checks_;
  if (write_protected_) return MediaStatus::kWriteProtected;
  return target_->writable();
}

MediaStatus FaultInjectingDisk::read(uint64_t first, uint32_t count, std::span<uint8_t> out) {
  for (const auto& [sector, status] : read_faults_) {
    // Subtracting after the comparison avoids an overflow of first + count. One faulty sector
    // fails the whole read before the target is asked.
    if (sector >= first && sector - first < count) return status;
  }
  return target_->read(first, count, out);
}

MediaStatus FaultInjectingDisk::write(uint64_t first, uint32_t count, std::span<const uint8_t> in) {
  if (write_protected_) return MediaStatus::kWriteProtected;
  uint32_t allowed = count;
  // With 3 writes left, a write of 5 sectors stores and logs 3, then returns write_fault_.
  if (writes_left_) allowed = static_cast<uint32_t>(std::min<uint64_t>(count, *writes_left_));
  if (allowed > 0) {
    // A failure of the target itself leaves the allowance and the log as they were.
    if (MediaStatus s = target_->write(first, allowed, in); s != MediaStatus::kOk) return s;
    for (uint32_t i = 0; i < allowed; ++i) written_.push_back(first + i);
    if (writes_left_) *writes_left_ -= allowed;
  }
  return allowed == count ? MediaStatus::kOk : write_fault_;
}

MediaStatus FaultInjectingDisk::sync() {
  ++syncs_;
  return target_->sync();
}

}  // namespace testing_media
