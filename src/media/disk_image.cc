#include "media/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

namespace media {

namespace {

// Past this many held-back sectors the oldest writes go out, so a long copy to a large fixed
// image does not pile up in memory; the order of the writes is kept either way.
constexpr size_t kMaxDirtySectors = 4096;
// Clean sectors kept for reading; the cache is simply emptied when it grows past this.
constexpr size_t kMaxCleanSectors = 8192;
// Sectors read from the file at once when a read misses the cache.
constexpr uint64_t kReadAhead = 64;

using Sector = std::array<uint8_t, kSectorSize>;

bool full_pread(int fd, uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    ssize_t got = ::pread(fd, data, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool full_pwrite(int fd, const uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    ssize_t put = ::pwrite(fd, data, length, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace

struct DiskImage::Cache {
  int fd = -1;
  bool fd_writable = false;
  bool size_known = false;
  uint64_t size = 0;
  std::unordered_map<uint64_t, Sector> clean;
  // Held-back writes: the sector contents, and the sectors in the order of their last write.
  std::unordered_map<uint64_t, std::pair<Sector, std::list<uint64_t>::iterator>> dirty;
  std::list<uint64_t> order;

  ~Cache() {
    if (fd >= 0) ::close(fd);
  }

  void close_file() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    fd_writable = false;
  }
};

DiskImage::DiskImage(std::filesystem::path path)
    : path_(std::move(path)), cache_(std::make_unique<Cache>()) {}

DiskImage::~DiskImage() { (void)flush(); }

bool DiskImage::exists() const {
  struct stat st {};
  return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DiskImage::write_protected() const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0;
}

uint64_t DiskImage::size_bytes() const {
  if (cache_->size_known) return cache_->size;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  cache_->size = static_cast<uint64_t>(st.st_size);
  cache_->size_known = true;
  return cache_->size;
}

namespace {

// Opens the image for reading (and for writing when asked); the status of the attempt.
MediaStatus open_file(const std::filesystem::path& path, int& fd, bool& fd_writable,
                      bool for_write) {
  if (fd >= 0 && (fd_writable || !for_write)) return MediaStatus::kOk;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return errno == ENOENT ? MediaStatus::kNoFile : MediaStatus::kIoError;
  }
  if (!S_ISREG(st.st_mode)) return MediaStatus::kIoError;
  bool writable = (st.st_mode & S_IWUSR) != 0;
  if (for_write && !writable) return MediaStatus::kWriteProtected;
  int opened = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (opened < 0 && writable) {
    opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    writable = false;
    if (opened >= 0 && for_write) {
      ::close(opened);
      return MediaStatus::kWriteProtected;
    }
  }
  if (opened < 0) return errno == ENOENT ? MediaStatus::kNoFile : MediaStatus::kIoError;
  if (fd >= 0) ::close(fd);
  fd = opened;
  fd_writable = writable;
  return MediaStatus::kOk;
}

}  // namespace

MediaStatus DiskImage::read(uint64_t first_sector, uint32_t count, std::span<uint8_t> out) {
  if (out.size() < static_cast<size_t>(count) * kSectorSize) return MediaStatus::kIoError;
  Cache& c = *cache_;
  if (c.fd < 0 && !exists()) return MediaStatus::kNoFile;
  const uint64_t sectors = sector_count();
  if (first_sector >= sectors || count > sectors - first_sector) return MediaStatus::kOutOfRange;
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
    if (MediaStatus s = open_file(path_, c.fd, c.fd_writable, false); s != MediaStatus::kOk) {
      return s;
    }
    // A miss reads ahead: files and directories are mostly read in order.
    const size_t ahead = static_cast<size_t>(std::min<uint64_t>(kReadAhead, sectors - sector));
    std::vector<uint8_t> chunk(ahead * kSectorSize);
    if (!full_pread(c.fd, chunk.data(), chunk.size(), static_cast<off_t>(sector * kSectorSize))) {
      return MediaStatus::kIoError;
    }
    if (c.clean.size() + ahead > kMaxCleanSectors) c.clean.clear();
    for (size_t k = 0; k < ahead; ++k) {
      if (c.dirty.count(sector + k) != 0) continue;
      std::memcpy(c.clean[sector + k].data(), chunk.data() + k * kSectorSize, kSectorSize);
    }
    std::memcpy(dest, chunk.data(), kSectorSize);
  }
  return MediaStatus::kOk;
}

MediaStatus DiskImage::write(uint64_t first_sector, uint32_t count, std::span<const uint8_t> in) {
  if (in.size() < static_cast<size_t>(count) * kSectorSize) return MediaStatus::kIoError;
  Cache& c = *cache_;
  // The mode bits are looked at on every write, so a disk write-protected meanwhile is seen;
  // through the open descriptor when there is one (no walk of the path for every sector), where
  // an image file removed or replaced meanwhile is a disk taken out.
  struct stat st {};
  const bool found =
      c.fd >= 0 ? ::fstat(c.fd, &st) == 0 && st.st_nlink > 0 : ::stat(path_.c_str(), &st) == 0;
  if (!found || !S_ISREG(st.st_mode)) return MediaStatus::kNoFile;
  if ((st.st_mode & S_IWUSR) == 0) return MediaStatus::kWriteProtected;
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
  if (c.dirty.empty()) return MediaStatus::kOk;
  if (MediaStatus s = open_file(path_, c.fd, c.fd_writable, true); s != MediaStatus::kOk) {
    return s;
  }
  // Writes that follow one another on consecutive sectors go out as one host write; the order of
  // the writes is kept exactly.
  constexpr size_t kMaxRun = 128;
  std::vector<uint8_t> run;
  run.reserve(kMaxRun * kSectorSize);
  while (!c.order.empty()) {
    const uint64_t first = c.order.front();
    size_t count = 0;
    run.clear();
    for (auto it = c.order.begin(); it != c.order.end() && *it == first + count && count < kMaxRun;
         ++it, ++count) {
      const Sector& data = c.dirty.find(*it)->second.first;
      run.insert(run.end(), data.begin(), data.end());
    }
    if (!full_pwrite(c.fd, run.data(), run.size(), static_cast<off_t>(first * kSectorSize))) {
      return MediaStatus::kIoError;  // what is left stays held back, in order
    }
    for (size_t i = 0; i < count; ++i) {
      const uint64_t sector = c.order.front();
      auto d = c.dirty.find(sector);
      if (c.clean.size() < kMaxCleanSectors) c.clean[sector] = d->second.first;
      c.dirty.erase(d);
      c.order.pop_front();
    }
  }
  return MediaStatus::kOk;
}

MediaStatus DiskImage::resize(uint64_t bytes) {
  Cache& c = *cache_;
  if (exists()) {
    if (MediaStatus s = flush(); s != MediaStatus::kOk) return s;
  }
  if (exists() && write_protected()) return MediaStatus::kWriteProtected;
  if (!exists()) {
    c.close_file();
    int created = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (created < 0) return MediaStatus::kIoError;
    ::close(created);
  }
  if (MediaStatus s = open_file(path_, c.fd, c.fd_writable, true); s != MediaStatus::kOk) {
    return s;
  }
  if (::ftruncate(c.fd, static_cast<off_t>(bytes)) != 0) return MediaStatus::kIoError;
  c.size = bytes;
  c.size_known = true;
  const uint64_t sectors = bytes / kSectorSize;
  std::erase_if(c.clean, [sectors](const auto& item) { return item.first >= sectors; });
  return MediaStatus::kOk;
}

}  // namespace media
