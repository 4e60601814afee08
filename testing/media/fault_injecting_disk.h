#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "media/disk.h"

namespace testing_media {

// A disk that forwards to another and fails where a test asks: what real files cannot produce.
class FaultInjectingDisk final : public media::Disk {
 public:
  explicit FaultInjectingDisk(std::unique_ptr<media::Disk> target);

  // Every sector write after the next n sectors fails with status (the n are written). A disk
  // write of several sectors that crosses the limit writes the ones before it, then fails.
  void fail_writes_after(uint64_t n, media::MediaStatus status = media::MediaStatus::kIoError);
  // Reads of this sector fail with status.
  void fail_reads_of(uint64_t sector, media::MediaStatus status = media::MediaStatus::kIoError);
  void set_write_protected(bool on) { write_protected_ = on; }
  void clear_faults();

  // The sectors written through this disk, in order, and the number of sync calls.
  const std::vector<uint64_t>& written() const { return written_; }
  int syncs() const { return syncs_; }
  // How often the disk was asked whether it may be written (a host call each on a real disk).
  int writable_checks() const { return writable_checks_; }

  const std::string& name() const override { return target_->name(); }
  bool present() const override { return target_->present(); }
  uint64_t sector_count() const override { return target_->sector_count(); }
  bool write_protected() const override { return write_protected_ || target_->write_protected(); }
  bool fixed_size() const override { return target_->fixed_size(); }
  media::MediaStatus writable() const override;
  media::MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override;
  media::MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override;
  media::MediaStatus sync() override;
  media::MediaStatus resize(uint64_t sectors) override { return target_->resize(sectors); }

 private:
  std::unique_ptr<media::Disk> target_;
  std::optional<uint64_t> writes_left_;
  media::MediaStatus write_fault_ = media::MediaStatus::kIoError;
  std::vector<std::pair<uint64_t, media::MediaStatus>> read_faults_;
  bool write_protected_ = false;
  std::vector<uint64_t> written_;
  int syncs_ = 0;
  mutable int writable_checks_ = 0;
};

}  // namespace testing_media
