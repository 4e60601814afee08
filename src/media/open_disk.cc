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

bool is_block_device(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

OpenedDisk open_disk(const std::filesystem::path& path) {
  if (is_nbd_uri(path.native())) {
    NbdOpen opened = open_nbd_uri_disk(path.native());
    return {std::move(opened.disk), Container::kNbd, opened.problem};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return {make_raw_file_disk(path), Container::kRawFile, ""};
    return {nullptr, Container::kRawFile,
            std::string("cannot be read (") + std::strerror(errno) + ")"};
  }
  if (S_ISBLK(st.st_mode)) {
    BlockDeviceOpen opened = open_block_device_disk(path);
    return {std::move(opened.disk), Container::kBlockDevice, opened.problem};
  }
  if (!S_ISREG(st.st_mode))
    return {nullptr, Container::kRawFile, "neither an image file nor a block device"};

  // The mode bits decide write protection, since root may write anything.
  bool writable = (st.st_mode & S_IWUSR) != 0;
  int fd = writable ? ::open(path.c_str(), O_RDWR | O_CLOEXEC) : -1;
  if (fd < 0) {
    writable = false;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    return {nullptr, Container::kRawFile,
            std::string("cannot be opened (") + std::strerror(errno) + ")"};
  }
  DiskLock lock = lock_disk(fd, writable);
  if (!lock.held) {
    ::close(fd);
    return {nullptr, Container::kRawFile, lock.refusal};
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size >= kSectorSize) {
    std::vector<uint8_t> head(kSectorSize);
    std::vector<uint8_t> tail(kSectorSize);
    if (full_pread(fd, tail.data(), tail.size(), static_cast<off_t>(size - kSectorSize)) &&
        is_vhd_footer(tail)) {
      VhdOpen opened = open_vhd_disk(path, fd, writable, std::move(lock.held));
      return {std::move(opened.disk), Container::kVhd, opened.problem};
    }
    if (full_pread(fd, head.data(), head.size(), 0)) {
      if (std::optional<std::string> kind = container_signature(head, tail)) {
        if (std::optional<std::string> format = qemu_format(*kind, head)) {
          NbdOpen opened = open_qemu_image_disk(path, fd, writable, *format, std::move(lock.held));
          return {std::move(opened.disk), Container::kNbd, opened.problem};
        }
        ::close(fd);
        return {
            nullptr, Container::kRawFile,
            (*kind == "qcow2" ? std::string("a qcow image of version 1") : "a " + *kind + " file") +
                ", not a disk image that trasko takes (raw, VHD, qcow2, VMDK, VDI, VHDX)"};
      }
    }
  }
  return {make_raw_file_disk(path, fd, writable, std::move(lock.held)), Container::kRawFile, ""};
}

}  // namespace media
