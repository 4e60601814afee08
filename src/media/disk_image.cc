#include "media/disk_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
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
// The longest run handed to the disk in one piece at a write-out.
constexpr uint32_t kMaxRun = 1024;

using Sector = std::array<uint8_t, kSectorSize>;

}  // namespace

// Sector contents live in one pool and the maps hold their places in it, so that a write, a
// write-out and a read-ahead cost no allocation per sector, and a sector written out becomes a
// clean one without a copy.
struct DiskImage::Cache {
  struct Held {
    uint32_t place = 0;
    // The number of its last write: the entry of the log with this number is its place in order.
    uint64_t write = 0;
  };
  // The pool grows by blocks that never move, so growing it copies nothing.
  static constexpr uint32_t kBlockSectors = kMaxRun;
  std::vector<std::unique_ptr<Sector[]>> blocks;
  uint32_t places = 0;
  std::vector<uint32_t> spare;
  std::unordered_map<uint64_t, uint32_t> clean;
  std::unordered_map<uint64_t, Held> dirty;
  // Every write of a held-back sector in turn, with its number; an entry older than its sector's
  // last write is stale and passed over.
  std::vector<std::pair<uint64_t, uint64_t>> log;
  uint64_t writes = 0;
  // The read-ahead of a miss, and the runs gathered for a write-out, kept between calls.
  std::vector<uint8_t> chunk;
  std::vector<uint8_t> staging;

  uint32_t take_place() {
    if (!spare.empty()) {
      const uint32_t place = spare.back();
      spare.pop_back();
      return place;
    }
    if (places == blocks.size() * kBlockSectors) {
      blocks.push_back(std::make_unique_for_overwrite<Sector[]>(kBlockSectors));
    }
    return places++;
  }
  uint8_t* at(uint32_t place) {
    return blocks[place / kBlockSectors][place % kBlockSectors].data();
  }

  void drop_clean() {
    for (const auto& [sector, place] : clean) spare.push_back(place);
    clean.clear();
  }
  // Keeps a sector read from the disk (or written out) as clean, while there is room.
  void keep_clean(uint64_t sector, const uint8_t* data) {
    if (auto k = clean.find(sector); k != clean.end()) {
      std::memcpy(at(k->second), data, kSectorSize);
      return;
    }
    if (clean.size() >= kMaxCleanSectors) return;
    const uint32_t place = take_place();
    std::memcpy(at(place), data, kSectorSize);
    clean.emplace(sector, place);
  }
  // The held-back sectors in the order of their last write; the log keeps only those.
  const std::vector<std::pair<uint64_t, uint64_t>>& compact_log() {
    std::erase_if(log, [this](const std::pair<uint64_t, uint64_t>& item) {
      auto d = dirty.find(item.first);
      return d == dirty.end() || d->second.write != item.second;
    });
    return log;
  }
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
    if (MediaStatus s = disk_->read(first_sector, count, out); s != MediaStatus::kOk) return s;
    if (c.dirty.size() < count) {
      for (const auto& [sector, held] : c.dirty) {
        if (sector < first_sector || sector - first_sector >= count) continue;
        std::memcpy(out.data() + (sector - first_sector) * kSectorSize, c.at(held.place),
                    kSectorSize);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        if (auto d = c.dirty.find(first_sector + i); d != c.dirty.end()) {
          std::memcpy(out.data() + size_t{i} * kSectorSize, c.at(d->second.place), kSectorSize);
        }
      }
    }
    return MediaStatus::kOk;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t sector = first_sector + i;
    uint8_t* dest = out.data() + static_cast<size_t>(i) * kSectorSize;
    if (auto d = c.dirty.find(sector); d != c.dirty.end()) {
      std::memcpy(dest, c.at(d->second.place), kSectorSize);
      continue;
    }
    if (auto k = c.clean.find(sector); k != c.clean.end()) {
      std::memcpy(dest, c.at(k->second), kSectorSize);
      continue;
    }
    // A miss reads ahead: files and directories are mostly read in order.
    const uint32_t ahead = static_cast<uint32_t>(std::min<uint64_t>(kReadAhead, sectors - sector));
    c.chunk.resize(size_t{ahead} * kSectorSize);
    if (MediaStatus s = disk_->read(sector, ahead, c.chunk); s != MediaStatus::kOk) return s;
    if (c.clean.size() + ahead > kMaxCleanSectors) c.drop_clean();
    for (size_t k = 0; k < ahead; ++k) {
      if (c.dirty.count(sector + k) != 0) continue;
      c.keep_clean(sector + k, c.chunk.data() + k * kSectorSize);
    }
    std::memcpy(dest, c.chunk.data(), kSectorSize);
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
    auto d = c.dirty.find(sector);
    if (d == c.dirty.end()) {
      // A clean copy gives its place to the held-back one.
      uint32_t place = 0;
      if (auto k = c.clean.find(sector); k != c.clean.end()) {
        place = k->second;
        c.clean.erase(k);
      } else {
        place = c.take_place();
      }
      d = c.dirty.emplace(sector, Cache::Held{place, 0}).first;
    }
    d->second.write = ++c.writes;
    c.log.emplace_back(sector, d->second.write);
    std::memcpy(c.at(d->second.place), src, kSectorSize);
  }
  // Sectors written again and again leave stale entries behind; they go before they outgrow
  // what is held.
  if (c.log.size() > 2 * c.dirty.size() + kMaxDirtySectors) c.compact_log();
  if (c.dirty.size() > kMaxDirtySectors) return flush();
  return MediaStatus::kOk;
}

MediaStatus DiskImage::flush() {
  Cache& c = *cache_;
  write_checked_ = false;
  if (c.dirty.empty()) return MediaStatus::kOk;
  // Writes that follow one another on consecutive sectors go out as one run; the runs are handed
  // to the disk together (a disk over a network sends them at once) in the order of the writes.
  // A run whose sectors lie one after another in the pool goes out from there, any other is
  // gathered in the staging buffer first.
  const std::vector<std::pair<uint64_t, uint64_t>>& order = c.compact_log();
  std::vector<uint32_t> places;
  places.reserve(order.size());
  std::vector<Disk::WriteRun> runs;
  std::vector<bool> in_pool;
  size_t staged = 0;
  for (const auto& [sector, write] : order) {
    const uint32_t place = c.dirty.find(sector)->second.place;
    // A run in the pool that reaches the end of a block goes on as another run: one more call of
    // the disk costs less than gathering it.
    const bool follows =
        !runs.empty() && sector == runs.back().first + runs.back().count &&
        runs.back().count < kMaxRun &&
        !(in_pool.back() && place == places.back() + 1 && place % Cache::kBlockSectors == 0);
    if (follows) {
      if (in_pool.back() && place != places.back() + 1) {
        in_pool.back() = false;
        staged += runs.back().count;
      }
      ++runs.back().count;
      if (!in_pool.back()) ++staged;
    } else {
      runs.push_back({sector, 1, {}});
      in_pool.push_back(true);
    }
    places.push_back(place);
  }
  c.staging.resize(staged * kSectorSize);
  size_t next = 0;
  size_t offset = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    Disk::WriteRun& run = runs[r];
    const size_t bytes = size_t{run.count} * kSectorSize;
    if (in_pool[r]) {
      run.data = std::span<const uint8_t>(c.at(places[next]), bytes);
    } else {
      for (uint32_t i = 0; i < run.count; ++i) {
        std::memcpy(c.staging.data() + offset + size_t{i} * kSectorSize, c.at(places[next + i]),
                    kSectorSize);
      }
      run.data = std::span<const uint8_t>(c.staging).subspan(offset, bytes);
      offset += bytes;
    }
    next += run.count;
  }
  const Disk::WriteOutcome outcome = disk_->write_runs(runs);
  // Even a failed write-out may have changed the disk.
  unsynced_ = true;
  // What is written leaves the held-back sectors. The sectors of short runs (entries, FAT
  // sectors, the odd sector of a file) are kept as clean while there is room, since they are read
  // again; a long run is bulk data, which kept would only push those out. A failed run and those
  // after it stay, in order.
  // Places set free are handed out again first to last, so that a run written next lies in order
  // in the pool.
  const size_t spare_before = c.spare.size();
  next = 0;
  for (size_t r = 0; r < outcome.written; ++r) {
    const bool keep = runs[r].count < kReadAhead;
    for (uint32_t i = 0; i < runs[r].count; ++i, ++next) {
      c.dirty.erase(order[next].first);
      if (keep && c.clean.size() < kMaxCleanSectors) {
        c.clean.emplace(order[next].first, places[next]);
      } else {
        c.spare.push_back(places[next]);
      }
    }
  }
  std::reverse(c.spare.begin() + static_cast<std::ptrdiff_t>(spare_before), c.spare.end());
  c.log.erase(c.log.begin(), c.log.begin() + static_cast<std::ptrdiff_t>(next));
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
  std::erase_if(c.clean, [&c, sectors](const auto& item) {
    if (item.first < sectors) return false;
    c.spare.push_back(item.second);
    return true;
  });
  return MediaStatus::kOk;
}

}  // namespace media
