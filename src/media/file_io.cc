/*
 * Loops over pread and pwrite until the whole length has moved, advancing pointer and offset by
 * each partial transfer and leaving the descriptor's own position alone.
 */
#include "media/file_io.h"

#include <unistd.h>

#include <cerrno>

namespace media {

bool full_pread(int fd, uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t got = ::pread(fd, data, length, offset);
    if (got < 0 && errno == EINTR) continue;
    // A count of 0 ends the loop too, since it would otherwise repeat without progress.
    if (got <= 0) return false;
    data += got;
    length -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

bool full_pwrite(int fd, const uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    const ssize_t put = ::pwrite(fd, data, length, offset);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    length -= static_cast<size_t>(put);
    offset += put;
  }
  return true;
}

}  // namespace media
