#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace media {

// pread and pwrite of the whole length (EINTR and short transfers retried); false on an error or
// an end of file before the length.
bool full_pread(int fd, uint8_t* data, size_t length, off_t offset);
bool full_pwrite(int fd, const uint8_t* data, size_t length, off_t offset);

}  // namespace media
