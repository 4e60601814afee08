#include "media/raw_file_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "media/disk_lock.h"
#include "media/file_io.h"

namespace media {
namespace {

class RawFileDisk final : public Disk {
 public:
  // name_ is made from path_, which is declared first and so already set; the parameter has been
  // moved from by then.
  explicit RawFileDisk(std::filesystem::path path) : path_(std::move(path)), name_(path_) {}
  RawFileDisk(std::filesystem::path path, int fd, bool fd_writable,
              std::shared_ptr<const void> lock)
      : path_(std::move(path)),
        name_(path_),
        fd_(fd),
        fd_writable_(fd_writable),
        lock_(std::move(lock)) {}
  ~RawFileDisk() override { close_file(); }

  const std::string& name() const override { return name_; }

  bool present() const override {
    if (fd_ >= 0) return true;  // opened: a removal is seen by writable()
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  uint64_t sector_count() const override {
    // The size is read once and kept, but a failed stat is not, so a file that appears later is
    // still seen. Bytes past the last whole sector do not count: a file of 1300 bytes has 2
    // sectors.
    if (!size_known_) {
      struct stat st {};
      if (::stat(path_.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
      size_ = static_cast<uint64_t>(st.st_size);
      size_known_ = true;
    }
    return size_ / kSectorSize;
  }

  bool write_protected() const override {
    struct stat st {};
    if (fd_ >= 0 ? ::fstat(fd_, &st) != 0 : ::stat(path_.c_str(), &st) != 0) return false;
    return (st.st_mode & S_IWUSR) == 0;
  }

  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    if (out.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    if (fd_ < 0 && !present()) return MediaStatus::kNoFile;
    const uint64_t sectors = sector_count();
    if (first >= sectors || count > sectors - first) return MediaStatus::kOutOfRange;
    if (MediaStatus s = open_file(false); s != MediaStatus::kOk) return s;
    // The stored stretches are read and the holes between them filled with zeros: reading a hole
    // through the page cache costs the host far more than the zeros (it fills pages ahead).
    const uint64_t end = first + count;
    for (uint64_t at = first; at < end;) {
      uint8_t* dest = out.data() + (at - first) * kSectorSize;
      uint64_t stored = stored_run(at, end - at);
      if (stored == 0) {
        const uint64_t zeros = zero_run(at, end - at);
        if (zeros > 0) {
          std::memset(dest, 0, zeros * kSectorSize);
          at += zeros;
          continue;
        }
        stored = end - at;  // neither is known: read it
      }
      if (!full_pread(fd_, dest, stored * kSectorSize, static_cast<off_t>(at * kSectorSize))) {
        return MediaStatus::kIoError;
      }
      at += stored;
    }
    return MediaStatus::kOk;
  }

  // How many of the sectors from first on (at most limit) are stored, before a hole; limit when
  // the host does not tell.
  uint64_t stored_run(uint64_t first, uint64_t limit) const {
    const off_t hole = ::lseek(fd_, static_cast<off_t>(first * kSectorSize), SEEK_HOLE);
    if (hole < 0) return limit;
    const uint64_t from = first * kSectorSize;
    if (static_cast<uint64_t>(hole) <= from) return 0;
    // A sector that a hole begins inside of (only the end of an odd-sized file) is read whole.
    return std::min(limit, (static_cast<uint64_t>(hole) - from + kSectorSize - 1) / kSectorSize);
  }

  uint64_t zero_run(uint64_t first, uint64_t limit) const override {
    if (fd_ < 0 || limit == 0) return 0;
    // Finds the next byte that is not in a hole. Its sector is rounded down, so a sector with data
    // anywhere in it ends the run: from sector 8 with data next at byte 10300, in sector 20, the
    // run is 12. Errors other than ENXIO give 0, which claims nothing.
    const off_t data = ::lseek(fd_, static_cast<off_t>(first * kSectorSize), SEEK_DATA);
    // No data from here to the end of the file: all of it is a hole.
    if (data < 0) return errno == ENXIO ? limit : 0;
    const uint64_t data_sector = static_cast<uint64_t>(data) / kSectorSize;
    return data_sector > first ? std::min(limit, data_sector - first) : 0;
  }

  MediaStatus writable() const override {
    // Through the open descriptor when there is one (no walk of the path), where an image file
    // removed or replaced meanwhile is a disk taken out.
    struct stat st {};
    // An open file outlives its name: fstat still succeeds after the last link is gone, and a link
    // count of 0 is what tells.
    const bool found =
        fd_ >= 0 ? ::fstat(fd_, &st) == 0 && st.st_nlink > 0 : ::stat(path_.c_str(), &st) == 0;
    if (!found || !S_ISREG(st.st_mode)) return MediaStatus::kNoFile;
    if ((st.st_mode & S_IWUSR) == 0) return MediaStatus::kWriteProtected;
    return MediaStatus::kOk;
  }

  MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    if (in.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    // The cache above checks writable() once per operation; here only what the descriptor allows.
    if (fd_ < 0 && !present()) return MediaStatus::kNoFile;
    const uint64_t sectors = sector_count();
    if (first >= sectors || count > sectors - first) return MediaStatus::kOutOfRange;
    if (MediaStatus s = open_file(true); s != MediaStatus::kOk) return s;
    if (!full_pwrite(fd_, in.data(), size_t{count} * kSectorSize,
                     static_cast<off_t>(first * kSectorSize))) {
      return MediaStatus::kIoError;
    }
    return MediaStatus::kOk;
  }

  MediaStatus sync() override {
    // Nothing can have been written through a read-only descriptor.
    if (fd_ < 0 || !fd_writable_) return MediaStatus::kOk;
    return ::fdatasync(fd_) == 0 ? MediaStatus::kOk : MediaStatus::kIoError;
  }

  MediaStatus resize(uint64_t sectors) override {
    if (present() && write_protected()) return MediaStatus::kWriteProtected;
    if (!present()) {
      close_file();
      // Made and closed again, so that open_file() below opens it like any other image, with its
      // lock.
      const int created = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (created < 0) return MediaStatus::kIoError;
      ::close(created);
    }
    if (MediaStatus s = open_file(true); s != MediaStatus::kOk) return s;
    if (::ftruncate(fd_, static_cast<off_t>(sectors * kSectorSize)) != 0) {
      return MediaStatus::kIoError;
    }
    // The cached size has to follow, or the range checks would go on using the old one.
    size_ = sectors * kSectorSize;
    size_known_ = true;
    return MediaStatus::kOk;
  }

 private:
  // Opens the image for reading (and for writing when asked).
  MediaStatus open_file(bool for_write) {
    if (fd_ >= 0 && (fd_writable_ || !for_write)) return MediaStatus::kOk;
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) {
      return errno == ENOENT ? MediaStatus::kNoFile : MediaStatus::kIoError;
    }
    if (!S_ISREG(st.st_mode)) return MediaStatus::kIoError;
    bool may_write = (st.st_mode & S_IWUSR) != 0;
    if (for_write && !may_write) return MediaStatus::kWriteProtected;
    int opened = ::open(path_.c_str(), (may_write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (opened < 0 && may_write) {
      opened = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
      may_write = false;
      if (opened >= 0 && for_write) {
        ::close(opened);
        return MediaStatus::kWriteProtected;
      }
    }
    if (opened < 0) return errno == ENOENT ? MediaStatus::kNoFile : MediaStatus::kIoError;
    // A disk opened here (a blank disk made by formatting) is locked as the disks opened at start.
    DiskLock lock = lock_disk(opened, may_write);
    if (!lock) {
      ::close(opened);
      return MediaStatus::kNoFile;
    }
    close_file();
    fd_ = opened;
    lock_ = std::move(*lock);
    fd_writable_ = may_write;
    return MediaStatus::kOk;
  }

  // lock_ stays: open_file() puts a new one in its place, and otherwise it goes with the disk.
  void close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    fd_writable_ = false;
  }

  std::filesystem::path path_;
  std::string name_;
  int fd_ = -1;
  bool fd_writable_ = false;
  std::shared_ptr<const void> lock_;
  mutable bool size_known_ = false;
  mutable uint64_t size_ = 0;
};

}  // namespace

std::unique_ptr<Disk> make_raw_file_disk(std::filesystem::path path) {
  return std::make_unique<RawFileDisk>(std::move(path));
}

std::unique_ptr<Disk> make_raw_file_disk(std::filesystem::path path, int fd, bool writable,
                                         std::shared_ptr<const void> lock) {
  return std::make_unique<RawFileDisk>(std::move(path), fd, writable, std::move(lock));
}

}  // namespace media
