/*
 * Serves a media::Disk from a byte vector, so reads and writes are plain copies between that
 * vector and the caller's span. The vector is kept at a whole number of sectors, and the sector
 * count is derived from its size, so a resize takes effect at once. Callers hold the disk only
 * through the interface pointer that the factory returns.
 */
#include "testing/media/memory_disk.h"

#include <algorithm>

namespace testing_media {
namespace {

class MemoryDisk final : public media::Disk {
 public:
  MemoryDisk(std::vector<uint8_t> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {
    // Rounds down: a partial sector at the end is dropped.
    bytes_.resize(bytes_.size() / media::kSectorSize * media::kSectorSize);
  }

  const std::string& name() const override { return name_; }
  bool present() const override { return true; }
  uint64_t sector_count() const override { return bytes_.size() / media::kSectorSize; }
  bool write_protected() const override { return false; }
  media::MediaStatus writable() const override { return media::MediaStatus::kOk; }

  media::MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    // Only the sector range is checked; out must have room for count whole sectors.
    if (!in_range(first, count)) return media::MediaStatus::kOutOfRange;
    std::copy_n(bytes_.begin() + static_cast<long>(first * media::kSectorSize),
                size_t{count} * media::kSectorSize, out.begin());
    return media::MediaStatus::kOk;
  }

  media::MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    if (!in_range(first, count)) return media::MediaStatus::kOutOfRange;
    std::copy_n(in.begin(), size_t{count} * media::kSectorSize,
                bytes_.begin() + static_cast<long>(first * media::kSectorSize));
    return media::MediaStatus::kOk;
  }

  media::MediaStatus sync() override { return media::MediaStatus::kOk; }

  media::MediaStatus resize(uint64_t sectors) override {
    // Growth adds zeroed sectors at the end; shrinking discards the content past the new end.
    bytes_.resize(sectors * media::kSectorSize, 0);
    return media::MediaStatus::kOk;
  }

 private:
  // The end is exclusive, so a transfer may finish exactly at the last sector.
  bool in_range(uint64_t first, uint32_t count) const { return first + count <= sector_count(); }

  std::vector<uint8_t> bytes_;
  std::string name_;
};

}  // namespace

std::unique_ptr<media::Disk> make_memory_disk(std::vector<uint8_t> bytes, std::string name) {
  return std::make_unique<MemoryDisk>(std::move(bytes), std::move(name));
}

}  // namespace testing_media
