/*
 * Reduces a path or a descriptor to what really holds the data, so that different names of one
 * disk compare equal. For a block device the loop driver is asked first through an ioctl, and
 * sysfs helps where the device cannot be opened. The path comparison builds on this, and two
 * further functions go from a loop device to its opened file and from a file to the loop devices
 * over it. Nothing is cached: each call asks the system afresh.
 */
#include "media/disk_identity.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>

namespace media {
namespace {

// Inode numbers repeat across file systems, so st_dev, the device holding the file, is part of the
// identity. Block devices use st_rdev instead, their own number.
DiskIdentity file_identity(const struct stat& st) { return {false, st.st_dev, st.st_ino}; }

// The backing file of a loop device as the kernel reports it: its device and inode.
std::optional<DiskIdentity> loop_backing(int fd) {
  struct loop_info64 info {};
  // Fails both for a device that is no loop device and for a loop device with no file attached.
  if (::ioctl(fd, LOOP_GET_STATUS64, &info) != 0) return std::nullopt;
  // Marked as a file, not a block device, so that it equals file_identity() of the backing file.
  return DiskIdentity{false, static_cast<dev_t>(info.lo_device), static_cast<ino_t>(info.lo_inode)};
}

// The path of a loop device's backing file from sysfs; empty when the device has none.
std::string sysfs_backing_path(dev_t device) {
  // sysfs lists devices by major:minor, such as 7:0 for loop0. If the file is missing, getline
  // fails and path stays empty.
  std::ifstream in("/sys/dev/block/" + std::to_string(major(device)) + ":" +
                   std::to_string(minor(device)) + "/loop/backing_file");
  std::string path;
  std::getline(in, path);
  return path;
}

std::optional<DiskIdentity> block_device_identity(const std::filesystem::path& path,
                                                  const struct stat& st) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    // This also answers for a block device that is no loop device, so the sysfs fallback is
    // reached only when the open or fstat fails.
    std::optional<DiskIdentity> identity = disk_identity(fd);
    ::close(fd);
    if (identity) return identity;
  }
  // A loop device this user may not open is still known by the file sysfs names for it.
  const std::string backing = sysfs_backing_path(st.st_rdev);
  struct stat file {};
  // If the sysfs path does not lead to a regular file here, the device number serves as the
  // identity.
  if (!backing.empty() && ::stat(backing.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
    return file_identity(file);
  }
  return DiskIdentity{true, st.st_rdev, 0};
}

}  // namespace

std::optional<DiskIdentity> disk_identity(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  if (!S_ISBLK(st.st_mode)) return file_identity(st);
  if (std::optional<DiskIdentity> backing = loop_backing(fd)) return backing;
  return DiskIdentity{true, st.st_rdev, 0};
}

std::optional<DiskIdentity> disk_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISBLK(st.st_mode)) return block_device_identity(path, st);
  return file_identity(st);
}

bool same_disk(const std::filesystem::path& a, const std::filesystem::path& b) {
  const std::optional<DiskIdentity> first = disk_identity(a);
  const std::optional<DiskIdentity> second = disk_identity(b);
  if (first && second) return *first == *second;
  // Just one of them could be examined, so they count as different without comparing paths.
  if (first || second) return false;
  std::error_code left_error, right_error;
  // Resolves links in the part of the path that exists and normalises the rest, so a file not made
  // yet can be compared. If that fails, the comparison below works on the text of the paths alone.
  const std::filesystem::path left = std::filesystem::weakly_canonical(a, left_error);
  const std::filesystem::path right = std::filesystem::weakly_canonical(b, right_error);
  if (left_error || right_error) {
    return std::filesystem::absolute(a, left_error).lexically_normal() ==
           std::filesystem::absolute(b, right_error).lexically_normal();
  }
  return left == right;
}

int open_loop_backing_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISBLK(st.st_mode)) return -1;
  const std::optional<DiskIdentity> backing = loop_backing(fd);
  if (!backing) return -1;
  const std::string path = sysfs_backing_path(st.st_rdev);
  if (path.empty()) return -1;
  const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return -1;
  struct stat opened {};
  // The check is made on the opened descriptor, not the path, so a file swapped in under that name
  // before the open is noticed and closed.
  if (::fstat(file, &opened) != 0 || file_identity(opened) != *backing) {
    ::close(file);
    return -1;
  }
  return file;
}

std::vector<std::filesystem::path> loop_devices_over(const DiskIdentity& identity) {
  std::vector<std::filesystem::path> devices;
  // file_identity() never sets block_device, so such an identity could match nothing below.
  if (identity.block_device) return devices;
  std::error_code error;
  // With an error code given, an unreadable /sys/block yields an end iterator instead of an
  // exception, and the result is empty.
  for (const auto& entry : std::filesystem::directory_iterator("/sys/block", error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("loop", 0) != 0) continue;
    std::ifstream in(entry.path() / "loop" / "backing_file");
    std::string backing;
    // A loop device with nothing attached has no backing file to name and is passed over.
    if (!std::getline(in, backing) || backing.empty()) continue;
    struct stat file {};
    if (::stat(backing.c_str(), &file) == 0 && file_identity(file) == identity) {
      devices.push_back(std::filesystem::path("/dev") / name);
    }
  }
  return devices;
}

}  // namespace media
