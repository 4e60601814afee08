#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "media/disk.h"

namespace media {

// What holds a disk.
// kNbd: an export of an NBD server, the one that serves an image file in one of QEMU's formats
// among them.
enum class Container : uint8_t { kRawFile, kVhd, kBlockDevice, kNbd };

// A disk opened at a host path, with what holds it.
struct OpenedDisk {
  std::unique_ptr<Disk> disk;
  Container container = Container::kRawFile;
};

// Opens the disk at path for the run and locks it (see disk_lock.h): a block device, a VHD file
// (told by its footer), a qcow2, VMDK, VDI or VHDX image (told by its signature, served through
// qemu-nbd: see qemu_image_disk.h) or a raw image file; a path where no file exists yet is a blank
// raw disk (locked when formatting makes it). An nbd:// or nbd+unix:// address is the export it
// names (see nbd_disk.h). An image file is opened for writing when its mode bits allow it, and is
// a write-protected disk otherwise. Refused: a disk in use by another program, a damaged or
// differencing VHD, an image over a backing file, a compressed, archive or other container file
// that is no disk image trasko takes, a device that cannot be used (see block_device_disk.h), an
// export that cannot be reached, anything else that is no file. A refusal says what was found, for
// the one line of a refused run.
base::Result<OpenedDisk, Refusal> open_disk(const std::filesystem::path& path);

// True when path names a block device.
bool is_block_device(const std::filesystem::path& path);

}  // namespace media
