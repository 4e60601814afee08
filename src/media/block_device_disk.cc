/*
 * Opens a block device by path, asks the kernel for its sector size, byte size and read-only flag,
 * and serves it as a disk of 512-byte sectors. The opening function gathers these facts and hands
 * them with the descriptor to the factory, which checks them, takes the lock and builds the disk.
 * The descriptor has one owner at a time: a failing step closes it, and after success the disk's
 * destructor does. An empty drive becomes a disk with descriptor -1 and no sectors.
 */
#include "media/block_device_disk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "media/disk_lock.h"
#include "media/file_io.h"

namespace media {
namespace {

class BlockDeviceDisk final : public Disk {
 public:
  BlockDeviceDisk(std::string name, int fd, bool writable, uint64_t sectors,
                  std::shared_ptr<const void> lock)
      : name_(std::move(name)),
        fd_(fd),
        writable_(writable),
        sectors_(sectors),
        lock_(std::move(lock)) {}
  ~BlockDeviceDisk() override {
    if (fd_ >= 0) ::close(fd_);
  }

  const std::string& name() const override { return name_; }
  bool present() const override { return fd_ >= 0; }
  uint64_t sector_count() const override { return fd_ >= 0 ? sectors_ : 0; }
  bool write_protected() const override { return !writable_; }
  bool fixed_size() const override { return true; }
  MediaStatus writable() const override {
    if (fd_ < 0) return MediaStatus::kNoFile;
    return writable_ ? MediaStatus::kOk : MediaStatus::kWriteProtected;
  }

  MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) override {
    // count is widened before the multiplication, since the product of two 32-bit values can wrap:
    // 8388608 * 512 would give 0 and let a short buffer through.
    if (out.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    if (fd_ < 0) return MediaStatus::kNoFile;
    // Testing first before subtracting keeps sectors_ - first from wrapping, and no sum is formed
    // that could overflow. With 2880 sectors, first 2879 allows count 1 but not 2.
    if (first >= sectors_ || count > sectors_ - first) return MediaStatus::kOutOfRange;
    return full_pread(fd_, out.data(), size_t{count} * kSectorSize,
                      static_cast<off_t>(first * kSectorSize))
               ? MediaStatus::kOk
               : status_of_errno();
  }

  MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) override {
    if (in.size() < size_t{count} * kSectorSize) return MediaStatus::kIoError;
    // Asked before the range check, so a protected disk answers kWriteProtected even for a sector
    // past its end.
    if (MediaStatus s = writable(); s != MediaStatus::kOk) return s;
    if (first >= sectors_ || count > sectors_ - first) return MediaStatus::kOutOfRange;
    return full_pwrite(fd_, in.data(), size_t{count} * kSectorSize,
                       static_cast<off_t>(first * kSectorSize))
               ? MediaStatus::kOk
               : status_of_errno();
  }

  MediaStatus sync() override {
    // Nothing can have been written through an absent or read-only disk, so there is nothing to
    // flush and this counts as success.
    if (fd_ < 0 || !writable_) return MediaStatus::kOk;
    return ::fsync(fd_) == 0 ? MediaStatus::kOk : status_of_errno();
  }

  // A device holds the medium it holds: formatting can only confirm its size.
  MediaStatus resize(uint64_t sectors) override {
    if (fd_ < 0) return MediaStatus::kNoFile;
    return sectors == sectors_ ? MediaStatus::kOk : MediaStatus::kIoError;
  }

 private:
  // Reads errno, so it must run straight after the failed call, before another one can overwrite
  // it.
  static MediaStatus status_of_errno() {
    if (errno == ENOMEDIUM) return MediaStatus::kNoFile;
    if (errno == EROFS) return MediaStatus::kWriteProtected;
    return MediaStatus::kIoError;
  }

  std::string name_;
  int fd_;
  bool writable_;
  uint64_t sectors_;
  // Held only to keep the lock alive as long as the disk. Members are destroyed after the
  // destructor's body, so fd_ is closed before this reference is dropped.
  std::shared_ptr<const void> lock_;
};

}  // namespace

// Takes fd over whatever the outcome: a refusal closes it here, so the caller must not close it
// again.
DiskOpening make_block_device_disk(const std::filesystem::path& path, int fd, bool writable,
                                   const BlockDeviceFacts& facts) {
  if (fd < 0) {  // no medium
    return std::unique_ptr<Disk>(
        std::make_unique<BlockDeviceDisk>(path.string(), -1, false, 0, nullptr));
  }
  if (facts.logical_sector_size != kSectorSize) {
    ::close(fd);
    return Refusal{"a device of " + std::to_string(facts.logical_sector_size) +
                   "-byte sectors (only 512-byte sectors can hold a DOS disk here)"};
  }
  // Writing needs both a descriptor opened for it and a device the kernel does not flag read-only.
  // The lock and the disk get the same combined answer, so they agree.
  DiskLock lock = lock_disk(fd, writable && !facts.read_only);
  if (!lock) {
    ::close(fd);
    return lock.error();
  }
  // The division rounds down: 1474560 bytes give 2880 sectors, and a trailing part of a sector
  // would not be reachable.
  return std::unique_ptr<Disk>(
      std::make_unique<BlockDeviceDisk>(path.string(), fd, writable && !facts.read_only,
                                        facts.size_bytes / kSectorSize, std::move(*lock)));
}

DiskOpening open_block_device_disk(const std::filesystem::path& path) {
  bool writable = true;
  int fd = ::open(path.c_str(), O_RDWR | O_EXCL | O_CLOEXEC);
  // Only these errors lead to a second try without write access; others, such as EBUSY, go
  // straight to the checks below. If the second open fails too, errno is now its own.
  if (fd < 0 && (errno == EROFS || errno == EACCES || errno == EPERM)) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
  }
  if (fd < 0) {
    if (errno == ENOMEDIUM) return make_block_device_disk(path, -1, false, {});
    if (errno == EBUSY) {
      return Refusal{"in use: the kernel has it mounted or another program holds it"};
    }
    return Refusal{std::string("cannot be opened (") + std::strerror(errno) + ")"};
  }
  BlockDeviceFacts facts;
  int sector_size = 0;
  int read_only = 0;
  if (::ioctl(fd, BLKSSZGET, &sector_size) != 0 ||
      ::ioctl(fd, BLKGETSIZE64, &facts.size_bytes) != 0) {
    // Saved first, because close may change errno and an empty drive must still be told from a
    // real failure.
    const int error = errno;
    ::close(fd);
    if (error == ENOMEDIUM) return make_block_device_disk(path, -1, false, {});
    return Refusal{"the kernel does not say the device's size"};
  }
  facts.logical_sector_size = static_cast<uint32_t>(sector_size);
  // This answer is optional: if the ioctl fails, read_only stays false and the mode of the open
  // alone decides about writing.
  if (::ioctl(fd, BLKROGET, &read_only) == 0) facts.read_only = read_only != 0;
  return make_block_device_disk(path, fd, writable, facts);
}

}  // namespace media
