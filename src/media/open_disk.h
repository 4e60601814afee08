#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "media/disk.h"

namespace media {

// What holds a disk.
enum class Container : uint8_t { kRawFile, kVhd, kBlockDevice };

// The outcome of opening the disk at a host path.
struct OpenedDisk {
  std::unique_ptr<Disk> disk;  // null when refused
  Container container = Container::kRawFile;
  std::string refusal;  // what was found, for the one line of a refusal
};

// Opens the disk at path for the run and locks it (see disk_lock.h): a block device, a VHD file
// (told by its footer) or a raw image file; a path where no file exists yet is a blank raw disk
// (locked when formatting makes it). An image file is opened for writing when its mode bits allow
// it, and is a write-protected disk otherwise. Refused: a disk in use by another program, a
// damaged or differencing VHD, a device that cannot be used (see block_device_disk.h), anything
// else that is no file.
OpenedDisk open_disk(const std::filesystem::path& path);

// True when path names a block device.
bool is_block_device(const std::filesystem::path& path);

}  // namespace media
