#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/fat/volume.h"
#include "dos/result.h"

namespace fat {

// count free slots one after another in directory dir, for an entry and the long-name entries
// before it: the first run of deleted slots or of slots from the end mark on that is long
// enough, inside one sector where count fits in one (so the run and its entry reach the disk in
// one write). Where the run lies past the end mark, the slots between become deleted ones and
// the slot after the run the end mark (held with the volume's directory sectors, which go out in
// order, so a kill leaves free slots at worst). A subdirectory, or a FAT32 root, without such a run
// grows by as many zeroed clusters as the run needs, allocated by the volume (never a cluster that
// an entry or a chain points to), up to the 65,536 entries a directory may have. kAccessDenied
// when a fixed root or a directory at its largest has no such run, kDiskFull when no cluster is
// free to grow it.
dos::Result<std::vector<EntryPos>> find_free_slots(Volume& volume, uint32_t dir, size_t count);

// Whether a failure of find_free_slots, or of an allocation, says there is no room: no free
// cluster (kDiskFull), or no slot in a directory that cannot grow (kAccessDenied).
inline bool is_no_room(dos::DosError error) {
  return error == dos::DosError::kDiskFull || error == dos::DosError::kAccessDenied;
}

}  // namespace fat
