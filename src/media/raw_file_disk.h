#pragma once

#include <filesystem>
#include <memory>

#include "media/disk.h"

namespace media {

// A disk over a raw sector image file, which may not exist yet (a blank disk: present() is false
// until resize makes it). The file is opened at its first use. Write protection is the owner's
// missing write permission, checked here since root may write anything; an image file removed or
// replaced meanwhile is a disk taken out (kNoFile).
std::unique_ptr<Disk> make_raw_file_disk(std::filesystem::path path);
// The same over a descriptor already open on the image, which the disk then owns with its lock.
std::unique_ptr<Disk> make_raw_file_disk(std::filesystem::path path, int fd, bool writable,
                                         std::shared_ptr<const void> lock);

}  // namespace media
