#include "media/disk_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

#include "media/raw_file_disk.h"

namespace media {

namespace {

// Past this many held-back sectors the oldest writes go out, so a long copy to a large fixed
// image does not pile up in memory; the order of the writes is kept either way.
constexpr size_t kMaxDirtySectors = 4096;
// Clean sectors kept for reading; the cache is simply emptied when it grows past this.
constexpr size_t kMaxCleanSectors = 8192;
// Sectors read from the disk at once when a read misses the cache.
constexpr uint64_t kReadAhead = 64;

using Sector = std::array<uint8_t, kSectorSize>;

}  // namespace

struct DiskImage::Cache {
  std::unordered_map<uint64_t, Sector> clean;
  // Held-back writes: the sector contents, and the sectors in the order of their last write.
  std::unordered_map<uint64_t, std::pair<Sector, std::list<uint64_t>::iterator>> dirty;
  std::list<uint64_t> order;
};

DiskImage::DiskImage(std::filesystem::path path)
    : path_(path), disk_(make_raw_file_disk(std::move(path))), cache_(std::make_unique<Cache>()) {}

DiskImage::DiskImage(std::unique_ptr<Disk> disk)
    : path_(disk->name()), disk_(std::move(disk)), cache_(std::make_unique<Cache>()) {}

DiskImage::~DiskImage() { (void)flush(); }

MediaStatus DiskImage::read(uint64_t first_sector, uint32_t count, std::span<uint8_t> out) {
  if (out.size() < static_cast<size_t>(count) * kSectorSize) return MediaStatus::kIoError;
  Cache& c = *cache_;
  if (!disk_->present()) return MediaStatus::kNoFile;
  const uint64_t sectors = sector_count();
  if (first_sector >= sectors || count > sectors - first_sector) return MediaStatus::kOutOfRange;
  if (count >= kReadAhead) {
    // A long run (a pass over a whole FAT) is read at once and kept out of the cache, which it
    // would only flush; what is held back is newer than the disk and taken instead.
    // Holes of a sparse image read as zeros here rather than through the host's page cache.
    for (uint32_t done = 0; done < count;) {
      const uint32_t piece = std::min<uint32_t>(count - done, kReadAhead);
      uint8_t* at = out.data() + size_t{done} * kSectorSize;
      const auto zeros = static_cast<uint32_t>(disk_->zero_run(first_sector + done, piece));
      if (zeros > 0) {
        std::memset(at, 0, size_t{zeros} * kSectorSize);
        done += zeros;
        continue;
      }
      if (MediaStatus s =
              disk_->read(first_sector + done, piece, {at, size_t{piece} * kSectorSize});
          s != MediaStatus::kOk) {
        return s;
      }
      done += piece;
    }
    if (c.dirty.size() < count) {
      for (const auto& [sector, held] : c.dirty) {
        if (sector < first_sector || sector - first_sector >= count) continue;
        std::memcpy(out.data() + (sector - first_sector) * kSectorSize, held.first.data(),
                    kSectorSize);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        if (auto d = c.dirty.find(first_sector + i); d != c.dirty.end()) {
          std::memcpy(out.data() + size_t{i} * kSectorSize, d->second.first.data(), kSectorSize);
        }
      }
    }
    return MediaStatus::kOk;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t sector = first_sector + i;
    uint8_t* dest = out.data() + static_cast<size_t>(i) * kSectorSize;
    if (auto d = c.dirty.find(sector); d != c.dirty.end()) {
      std::memcpy(dest, d->second.first.data(), kSectorSize);
      continue;
    }
    if (auto k = c.clean.find(sector); k != c.clean.end()) {
      std::memcpy(dest, k->second.data(), kSectorSize);
      continue;
    }
    // A miss reads ahead: files and directories are mostly read in order.
    const uint32_t ahead = static_cast<uint32_t>(std::min<uint64_t>(kReadAhead, sectors - sector));
    std::vector<uint8_t> chunk(size_t{ahead} * kSectorSize);
    if (MediaStatus s = disk_->read(sector, ahead, chunk); s != MediaStatus::kOk) return s;
    if (c.clean.size() + ahead > kMaxCleanSectors) c.clean.clear();
    for (size_t k = 0; k < ahead; ++k) {
      if (c.dirty.count(sector + k) != 0) continue;
      std::memcpy(c.clean[sector + k].data(), chunk.data() + k * kSectorSize, kSectorSize);
    }
    std::memcpy(dest, chunk.data(), kSectorSize);
  }
  return MediaStatus::kOk;
}

MediaStatus DiskImage::check_writable() {
  const MediaStatus status = disk_->writable();
  write_checked_ = status == MediaStatus::kOk;
  return status;
}

MediaStatus DiskImage::write(uint64_t first_sector, uint32_t count, std::span<const uint8_t> in) {
  if (in.size() < static_cast<size_t>(count) * kSectorSize) return MediaStatus::kIoError;
  Cache& c = *cache_;
  // Once per operation (the writes between two flushes), not per sector: it costs a host call.
  if (!write_checked_) {
    if (MediaStatus s = disk_->writable(); s != MediaStatus::kOk) return s;
    write_checked_ = true;
  }
  const uint64_t sectors = sector_count();
  if (first_sector >= sectors || count > sectors - first_sector) return MediaStatus::kOutOfRange;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t sector = first_sector + i;
    const uint8_t* src = in.data() + static_cast<size_t>(i) * kSectorSize;
    c.clean.erase(sector);
    auto d = c.dirty.find(sector);
    if (d == c.dirty.end()) {
      c.order.push_back(sector);
      d = c.dirty.emplace(sector, std::make_pair(Sector{}, std::prev(c.order.end()))).first;
    } else {
      c.order.splice(c.order.end(), c.order, d->second.second);
    }
    std::memcpy(d->second.first.data(), src, kSectorSize);
  }
  if (c.dirty.size() > kMaxDirtySectors) return flush();
  return MediaStatus::kOk;
}

MediaStatus DiskImage::flush() {
  Cache& c = *cache_;
  write_checked_ = false;
  if (c.dirty.empty()) return MediaStatus::kOk;
  // Writes that follow one another on consecutive sectors go out as one run; the runs are handed
  // to the disk together (a disk over a network sends them at once) in the order of the writes.
  constexpr uint32_t kMaxRun = 1024;
  std::vector<uint8_t> bytes;
  bytes.reserve(c.order.size() * kSectorSize);
  std::vector<Disk::WriteRun> runs;
  for (auto it = c.order.begin(); it != c.order.end(); ++it) {
    const Sector& data = c.dirty.find(*it)->second.first;
    const bool follows = !runs.empty() && *it == runs.back().first + runs.back().count &&
                         runs.back().count < kMaxRun;
    if (follows) {
      ++runs.back().count;
    } else {
      runs.push_back({*it, 1, {}});
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  size_t offset = 0;
  for (Disk::WriteRun& run : runs) {
    run.data = std::span<const uint8_t>(bytes).subspan(offset, size_t{run.count} * kSectorSize);
    offset += run.data.size();
  }
  const Disk::WriteOutcome outcome = disk_->write_runs(runs);
  // Even a failed write-out may have changed the disk.
  unsynced_ = true;
  // What is written leaves the held-back list; a failed run and those after it stay, in order.
  for (size_t r = 0; r < outcome.written; ++r) {
    for (uint32_t i = 0; i < runs[r].count; ++i) {
      auto d = c.dirty.find(c.order.front());
      if (c.clean.size() < kMaxCleanSectors) c.clean[d->first] = d->second.first;
      c.dirty.erase(d);
      c.order.pop_front();
    }
  }
  return outcome.status;
}

MediaStatus DiskImage::sync() {
  if (MediaStatus s = flush(); s != MediaStatus::kOk) return s;
  if (!unsynced_) return MediaStatus::kOk;
  const MediaStatus status = disk_->sync();
  if (status == MediaStatus::kOk) unsynced_ = false;
  return status;
}

MediaStatus DiskImage::resize(uint64_t bytes) {
  Cache& c = *cache_;
  if (disk_->present()) {
    if (MediaStatus s = flush(); s != MediaStatus::kOk) return s;
  }
  unsynced_ = true;
  if (MediaStatus s = disk_->resize(bytes / kSectorSize); s != MediaStatus::kOk) return s;
  const uint64_t sectors = bytes / kSectorSize;
  std::erase_if(c.clean, [sectors](const auto& item) { return item.first >= sectors; });
  return MediaStatus::kOk;
}

}  // namespace media
