#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "media/disk.h"

namespace media {

// What a stretch of a disk holds when it is no FAT volume, as libblkid names it ("ext4", "ntfs",
// "swap", "exfat", "iso9660", ...), for the line that refuses it. Probes the first few MiB of the
// range, read through the disk interface (so a partition inside a VHD is named too); empty when
// nothing is recognised.
std::string probe_content(Disk& disk, uint64_t first, uint64_t count);
// The same for bytes held in memory (the start of a file, say): "vfat" for a FAT volume.
std::string probe_bytes(std::span<const uint8_t> bytes);

}  // namespace media
