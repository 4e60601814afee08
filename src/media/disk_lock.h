#pragma once

#include <memory>

#include "base/refusal.h"
#include "base/result.h"

namespace media {

// The lock a run holds on every image file and block device it mounts, so two writers never
// share a disk: a flock (which excludes only programs that lock too: mtools takes none on an
// image it opens with -i), exclusive on a disk that may be written, shared on one opened read-only;
// taken without waiting. Byte-range locks (open file description or POSIX locks, as a running PC
// emulator holds on its image) also count as in use. The lock's handle when it is taken; otherwise
// what holds the disk, as in "in use by another program (pid 4242, qemu-system-i386, holds a
// byte-range lock on it)". A loop device locks its backing file as well, so that it and the image
// file exclude each other; an image file written while the kernel holds a loop device over it (a
// file system mounted from it) is refused, as "in use through /dev/loop0 (mounted, or held by
// another program)". The lock is held while any holder of the returned handle lives. Within one
// process a disk is locked once (a loop device and its file being one disk): a second disk object
// over the same file (another partition of it, a drive made again while an open file still holds
// the old one) shares the lock instead of refusing itself.
using DiskLock = base::Result<std::shared_ptr<const void>, base::Refusal>;
DiskLock lock_disk(int fd, bool exclusive);

}  // namespace media
