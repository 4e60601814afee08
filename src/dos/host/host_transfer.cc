#include "dos/host/host_transfer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace dos {
namespace {

// The most one read and write of the fallback moves, through one buffer kept for each thread.
constexpr size_t kFallbackBuffer = 1024 * 1024;

ssize_t kernel_copy_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset,
                          size_t length) {
  return copy_file_range(in_fd, in_offset, out_fd, out_offset, length, 0);
}

CopyRangeCall g_copy_range = kernel_copy_range;

// The kernel's answers that mean "not for these two files", not a fault of either.
bool is_refusal(int error) {
  return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

bool same_host_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The kernel's copy: bytes moved, and whether it refused to go on for this pair.
struct KernelCopy {
  uint64_t moved = 0;
  bool refused = false;
};

KernelCopy copy_in_kernel(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset,
                          uint64_t count) {
  KernelCopy copy;
  while (copy.moved < count) {
    off_t in = static_cast<off_t>(from_offset + copy.moved);
    off_t out = static_cast<off_t>(to_offset + copy.moved);
    const ssize_t n = g_copy_range(from_fd, &in, to_fd, &out, count - copy.moved);
    if (n > 0) {
      copy.moved += static_cast<uint64_t>(n);
      continue;
    }
    // A signal with nothing moved yet: again (the caller looks for Ctrl-C between its steps).
    if (n < 0 && errno == EINTR && copy.moved == 0) continue;
    // Refused before any byte moved: the reads and writes take over. A same-file copy is left
    // to the caller, whose reads and writes define what it does.
    if (n < 0 && copy.moved == 0 && is_refusal(errno)) {
      copy.refused = !(errno == EINVAL && same_host_file(from_fd, to_fd));
    }
    break;
  }
  return copy;
}

uint64_t copy_by_reads_and_writes(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset,
                                  uint64_t count) {
  // One for each thread that copies: the work-ahead's workers copy too.
  thread_local const std::unique_ptr<uint8_t[]> buffer =
      std::make_unique_for_overwrite<uint8_t[]>(kFallbackBuffer);
  uint64_t moved = 0;
  while (moved < count) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(count - moved, kFallbackBuffer));
    const ssize_t got = pread(from_fd, buffer.get(), want, static_cast<off_t>(from_offset + moved));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size_t put = 0;
    while (put < static_cast<size_t>(got)) {
      const ssize_t n = pwrite(to_fd, buffer.get() + put, static_cast<size_t>(got) - put,
                               static_cast<off_t>(to_offset + moved + put));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      put += static_cast<size_t>(n);
    }
    moved += put;
    if (put < static_cast<size_t>(got)) break;
  }
  return moved;
}

}  // namespace

CopyRangeCall set_copy_range_call(CopyRangeCall call) {
  const CopyRangeCall before = g_copy_range;
  g_copy_range = call != nullptr ? call : kernel_copy_range;
  return before;
}

uint64_t move_host_bytes(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset,
                         uint64_t count) {
  const KernelCopy copy = copy_in_kernel(from_fd, from_offset, to_fd, to_offset, count);
  if (!copy.refused) return copy.moved;
  return copy.moved + copy_by_reads_and_writes(from_fd, from_offset + copy.moved, to_fd,
                                               to_offset + copy.moved, count - copy.moved);
}

}  // namespace dos
