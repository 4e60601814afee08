#pragma once

#include "dos/fat/volume.h"

namespace fat {

// Walks the directory tree of volume and tells its FAT table the first cluster of every entry
// (files, directories, the FAT32 root), so that no allocation takes a cluster a file still names
// while the FAT calls it free. The walk goes into every sound subdirectory once; a directory that
// cannot be read or is damaged is passed over (its entries name nothing DOS can reach).
void note_named_clusters(Volume& volume);

}  // namespace fat
