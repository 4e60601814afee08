/*
 * Decides whether a path may go into a floppy drive, by size first and then, for a regular file
 * that is not empty, by the signatures in its first and last sectors. It only reads and takes no
 * lock. A path that cannot be examined gets no refusal here.
 */
#include "media/floppy_check.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "media/container_signature.h"
#include "media/disk.h"
#include "media/file_io.h"

namespace media {

std::string grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  // Works from the right, so a comma put in does not shift the places still to come: "2949120"
  // gets one at 4, then at 1. The signed type lets short numbers start below zero and skip the
  // loop.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
  return digits;
}

std::optional<std::string> floppy_refusal(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;  // a blank disk
  if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;  // an empty drive, or unreadable: the drive says so itself
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (S_ISBLK(st.st_mode) && ::ioctl(fd, BLKGETSIZE64, &size) != 0) size = 0;
  std::optional<std::string> refusal;
  if (size > kLargestFloppyBytes) {
    refusal = (S_ISBLK(st.st_mode) ? "a device of " : "a file of ") + grouped(size) +
              " bytes, larger than any floppy disk (" + grouped(kLargestFloppyBytes) + " bytes)";
  } else if (S_ISREG(st.st_mode) && size > 0) {
    std::vector<uint8_t> head(std::min<uint64_t>(size, kSectorSize));
    // Left empty for a file shorter than a sector, where size - kSectorSize would wrap around.
    std::vector<uint8_t> tail(size >= kSectorSize ? kSectorSize : 0);
    const bool read = full_pread(fd, head.data(), head.size(), 0) &&
                      (tail.empty() || full_pread(fd, tail.data(), tail.size(),
                                                  static_cast<off_t>(size - kSectorSize)));
    if (read) {
      if (std::optional<std::string> kind = container_signature(head, tail)) {
        refusal = "a " + *kind + " file, not a floppy image";
      }
    }
  }
  ::close(fd);
  if (refusal) *refusal += "; a floppy drive never formats it";
  return refusal;
}

}  // namespace media
