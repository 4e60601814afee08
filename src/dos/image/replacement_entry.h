#pragma once

#include <cstdint>

#include "dos/fat/dir_entry.h"
#include "dos/fat/volume.h"
#include "dos/image/disk_mount.h"
#include "dos/result.h"

namespace dos::image {

// The entry that holds the chain of a file's new copy while it is written beside the previous
// copy, so the growing chain is never lost to a kill: named "~TRASKO+" with a serial as its
// extension (a name DOS cannot make, so it meets no DOS name), size 0 and dated 1980-01-01.
// DOS never sees one; the close of the new copy deletes it.
fat::ShortName replacement_name(uint32_t serial);
bool is_replacement_name(const fat::ShortName& name);

// Deletes the replacement entries a killed run left in directory dir, and frees their chains;
// entries of files open now are kept. Done once per directory and disk.
Status sweep_replacement_entries(DiskMount& mount, fat::Volume& volume, uint32_t dir);

}  // namespace dos::image
