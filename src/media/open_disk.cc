/*
 * Decides from a path what kind of disk stands there and passes it to the factory for that kind.
 * The order of the tests matters: an NBD address first, then what stat reports, then the contents
 * of a regular file, with raw as the answer when nothing else fits. An image file is opened and
 * locked before its contents are read, and the descriptor and the lock then go on together to the
 * factory.
 */
#include "media/open_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "media/block_device_disk.h"
#include "media/container_signature.h"
#include "media/disk_lock.h"
#include "media/file_io.h"
#include "media/nbd_disk.h"
#include "media/qemu_image_disk.h"
#include "media/raw_file_disk.h"
#include "media/vhd_disk.h"

namespace media {

namespace {

// The disk that a container's factory opened, or its refusal.
base::Result<OpenedDisk, Refusal> held_by(Container container, DiskOpening opened) {
  if (!opened) return opened.error();
  return OpenedDisk{std::move(*opened), container};
}

base::Result<OpenedDisk, Refusal> raw_file(std::unique_ptr<Disk> disk) {
  return OpenedDisk{std::move(disk), Container::kRawFile};
}

}  // namespace

bool is_block_device(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

base::Result<OpenedDisk, Refusal> open_disk(const std::filesystem::path& path) {
  // Comes before stat, which would look for the address as a file name, report ENOENT and so yield
  // a blank raw disk.
  if (is_nbd_uri(path.native())) return held_by(Container::kNbd, open_nbd_uri_disk(path.native()));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return raw_file(make_raw_file_disk(path));
    return Refusal{std::string("cannot be read (") + std::strerror(errno) + ")"};
  }
  if (S_ISBLK(st.st_mode)) return held_by(Container::kBlockDevice, open_block_device_disk(path));
  if (!S_ISREG(st.st_mode)) return Refusal{"neither an image file nor a block device"};

  // The mode bits decide write protection, since root may write anything.
  bool writable = (st.st_mode & S_IWUSR) != 0;
  int fd = writable ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  // Also reached when opening for writing failed, for example on a read-only file system: the disk
  // is then write-protected instead of refused.
  if (fd < 0) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) return Refusal{std::string("cannot be opened (") + std::strerror(errno) + ")"};
  DiskLock lock = lock_disk(fd, writable);
  if (!lock) {
    ::close(fd);
    return lock.error();
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file shorter than one sector has no whole sector to examine, and size - kSectorSize would
  // wrap around. At exactly one sector, head and tail are the same bytes.
  if (size >= kSectorSize) {
    std::vector<uint8_t> head(kSectorSize);
    std::vector<uint8_t> tail(kSectorSize);
    if (full_pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - kSectorSize)) &&
        is_vhd_footer(tail)) {
      return held_by(Container::kVhd, open_vhd_disk(path, fd, writable, std::move(*lock)));
    }
    if (full_pread(fd, head.data(), head.size(), 0)) {
      if (std::optional<std::string> kind = container_signature(head, tail)) {
        // A known signature without a QEMU format is refused, not taken as raw. A qcow2 signature
        // gets that far when its version is neither 2 nor 3.
        if (std::optional<std::string> format = qemu_format(*kind, head)) {
          return held_by(Container::kNbd,
                         open_qemu_image_disk(path, fd, writable, *format, std::move(*lock)));
        }
        ::close(fd);
        return Refusal{
            (*kind == "qcow2" ? std::string("a qcow image of version 1") : "a " + *kind + " file") +
            ", not a disk image that trasko takes (raw, VHD, qcow2, VMDK, VDI, VHDX)"};
      }
    }
  }
  return raw_file(make_raw_file_disk(path, fd, writable, std::move(*lock)));
}

}  // namespace media
