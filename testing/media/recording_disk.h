#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/disk.h"

namespace testing_media {

// One sector written to a disk, with what was written.
struct SectorWrite {
  uint64_t sector = 0;
  std::array<uint8_t, media::kSectorSize> bytes{};
};

// A disk that forwards to another and keeps every sector written, in order, so a test can build
// the disk as a kill after any number of sector writes would have left it.
class RecordingDisk final : public media::Disk {
 public:
  explicit RecordingDisk(std::unique_ptr<media::Disk> target) : target_(std::move(target)) {}

  const std::vector<SectorWrite>& writes() const { return writes_; }

  const std::string& name() const override { return target_->name(); }
  bool present() const override { return target_->present(); }
  uint64_t sector_count() const override { return target_->sector_count(); }
  bool write_protected() const override { return target_->write_protected(); }
  media::MediaStatus writable() const override { return target_->writable(); }
  media::MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    return target_->read(first, count, out);
  }
  media::MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override;
  media::MediaStatus sync() override { return target_->sync(); }
  media::MediaStatus resize(uint64_t sectors) override { return target_->resize(sectors); }

 private:
  std::unique_ptr<media::Disk> target_;
  std::vector<SectorWrite> writes_;
};

// The disk image as it is after the first count writes, applied to the image it was before them.
std::vector<uint8_t> after_writes(std::vector<uint8_t> before,
                                  const std::vector<SectorWrite>& writes, size_t count);

}  // namespace testing_media
