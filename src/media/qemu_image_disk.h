#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "media/nbd_disk.h"

namespace media {

// The name that QEMU's block layer gives the format of an image of this container kind (see
// container_signature.h), told from the image's first bytes: "qcow2", "vmdk", "vdi" or "vhdx".
// Nothing for any other kind, and for a qcow image of version 1, which trasko does not take.
std::optional<std::string> qemu_format(const std::string& kind, std::span<const uint8_t> head);

// A disk over an image file in one of QEMU's formats, served by a qemu-nbd that this run starts
// for it through socket activation, the format given (so a raw file is never probed), the path
// made absolute (never a protocol or options), read-only when the file is not writable (a
// write-protected disk); see server_child.h for how the server is set up, and nbd_disk.h for the
// disk. The server ends when the last disk over it goes. fd is open on the file and locked
// (lock); the disk keeps the lock. Refused: an image over a backing file (named), one that
// qemu-img cannot read, one whose QEMU locks another program holds (in use), qemu-nbd missing.
// While a disk over the file lives, opening it again gives another disk over the same server.
DiskOpening open_qemu_image_disk(const std::filesystem::path& path, int fd, bool writable,
                                 const std::string& format, std::shared_ptr<const void> lock);

}  // namespace media
