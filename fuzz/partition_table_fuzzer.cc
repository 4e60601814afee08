// Reads the partition table of an arbitrary disk and reads through a window over every partition
// found: any input must give a table (possibly empty or marked damaged), never a crash, a hang, a
// read outside the disk or a window that reaches past its partition.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/disk.h"
#include "media/partition_table.h"
#include "media/partition_window.h"

namespace {

// A disk of the input's bytes; the first 4 bytes of the input claim its size in sectors (the
// input may be far smaller: the sectors past it read as zeros, as a sparse image does).
class InputDisk final : public media::Disk {
 public:
  InputDisk(const uint8_t* data, size_t size) {
    uint32_t claimed = 0;
    if (size >= 4) std::memcpy(&claimed, data, 4);
    bytes_.assign(data + std::min<size_t>(size, 4), data + size);
    sectors_ =
        std::max<uint64_t>(claimed, (bytes_.size() + media::kSectorSize - 1) / media::kSectorSize);
  }
  const std::string& name() const override { return name_; }
  bool present() const override { return true; }
  uint64_t sector_count() const override { return sectors_; }
  bool write_protected() const override { return true; }
  media::MediaStatus writable() const override { return media::MediaStatus::kWriteProtected; }
  media::MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    if (first >= sectors_ || count > sectors_ - first) __builtin_trap();  // outside the disk
    if (out.size() < size_t{count} * media::kSectorSize) __builtin_trap();
    std::fill(out.begin(), out.begin() + size_t{count} * media::kSectorSize, 0);
    const uint64_t from = first * media::kSectorSize;
    if (from < bytes_.size()) {
      const size_t n = std::min<uint64_t>(bytes_.size() - from, size_t{count} * media::kSectorSize);
      std::memcpy(out.data(), bytes_.data() + from, n);
    }
    return media::MediaStatus::kOk;
  }
  media::MediaStatus write(uint64_t, uint32_t, std::span<const uint8_t>) override {
    __builtin_trap();  // the reader never writes
  }
  media::MediaStatus sync() override { return media::MediaStatus::kOk; }
  media::MediaStatus resize(uint64_t) override { return media::MediaStatus::kIoError; }

 private:
  std::string name_ = "fuzz";
  std::vector<uint8_t> bytes_;
  uint64_t sectors_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto disk = std::make_shared<InputDisk>(data, size);
  const media::PartitionTable table = media::read_partition_table(*disk);
  std::vector<uint8_t> sector(media::kSectorSize);
  for (const media::Partition& p : table.partitions) {
    (void)p.type_name();
    if (p.first + p.count > disk->sector_count() || p.count == 0) __builtin_trap();
    auto window = media::make_partition_window(disk, p.first, p.count);
    (void)window->read(0, 1, sector);
    (void)window->read(p.count - 1, 1, sector);
    if (window->read(p.count, 1, sector) != media::MediaStatus::kOutOfRange) __builtin_trap();
  }
  return 0;
}
