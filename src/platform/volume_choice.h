#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "dos/refusal.h"
#include "media/disk.h"

namespace platform {

// Where the FAT volume to mount lies on a disk.
struct VolumeChoice {
  uint64_t first = 0;  // sectors on the disk
  uint64_t count = 0;
  uint32_t partition = 0;  // its number, 0 for a superfloppy (sector 0 is its boot sector)
};

// Picks the FAT volume of a disk for the fixed drive letter: the disk itself when sector 0 is a
// FAT boot sector; on a partitioned disk the partition asked for (Linux numbering) or, when none
// is asked for, the first one whose type and boot sector say FAT (MBR: primaries in table order,
// then logicals in chain order; GPT: entry order). Reads the disk only. Refused with what was
// found, for the one line of the refusal, as in "MBR: 1 FAT16 63 MiB, 2 Linux (83h) 60 MiB;
// --partition E:=1 picks one".
dos::Result<VolumeChoice, dos::Refusal> choose_volume(media::Disk& disk,
                                                      std::optional<uint32_t> partition,
                                                      char letter);

}  // namespace platform
