#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <optional>
#include <vector>

namespace media {

// What a disk is, whatever path reaches it. A hard link, a bind mount and a symbolic link reach
// one file (its device and inode); a loop device is the file behind it (the device and inode the
// kernel reports for its backing file); any other block device is its device number.
struct DiskIdentity {
  bool block_device = false;  // true: device is a block device's number and inode is 0
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const DiskIdentity&) const = default;
};

// The identity of the disk open on fd; nothing when fd cannot be examined.
std::optional<DiskIdentity> disk_identity(int fd);
// The identity of the disk path names; nothing when it names nothing that exists or it cannot
// be examined. A loop device is known by its backing file even when it cannot be opened here.
std::optional<DiskIdentity> disk_identity(const std::filesystem::path& path);
// Whether two paths name one disk: by identity where both exist, else by their absolute,
// normalised paths (an image not made yet).
bool same_disk(const std::filesystem::path& a, const std::filesystem::path& b);

// The backing file of the loop device open on fd, opened read-only (a descriptor the caller
// closes): only when the path the kernel shows still names the very file the loop reads. -1 when
// fd is no loop device or its file cannot be reached from here.
int open_loop_backing_file(int fd);

// The loop devices whose backing file is the file of this identity, as /dev/loopN paths.
std::vector<std::filesystem::path> loop_devices_over(const DiskIdentity& identity);

}  // namespace media
