#pragma once

#include <sys/types.h>

#include <cstdint>

namespace dos {

// The kernel's copy between two descriptors at given offsets, as copy_file_range(2) takes it with
// no flags. Tests put another call in its place to see what happens where the kernel refuses it.
using CopyRangeCall = ssize_t (*)(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset,
                                  size_t length);

// Puts call in the place of the kernel's copy (nullptr: the kernel's own again) and returns the
// one that was in place.
CopyRangeCall set_copy_range_call(CopyRangeCall call);

// Puts a copy call in place for as long as it lives.
class CopyRangeCallScope {
 public:
  explicit CopyRangeCallScope(CopyRangeCall call) : before_(set_copy_range_call(call)) {}
  ~CopyRangeCallScope() { set_copy_range_call(before_); }
  CopyRangeCallScope(const CopyRangeCallScope&) = delete;
  CopyRangeCallScope& operator=(const CopyRangeCallScope&) = delete;

 private:
  CopyRangeCall before_;
};

// Moves up to count bytes from from_fd at from_offset to to_fd at to_offset, inside the kernel
// where it can (copy_file_range), by large reads and writes where it refuses that for this pair
// of files (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP). Neither descriptor's file position is used or
// moved. Returns the bytes that reached the destination. Fewer than count: the source ended, or
// something failed (no space, a failing disk); no error is reported here, so the caller's own
// reads and writes from where this stopped meet the same end or fault and report it as they
// always do.
uint64_t move_host_bytes(int from_fd, uint64_t from_offset, int to_fd, uint64_t to_offset,
                         uint64_t count);

}  // namespace dos
