/*
 * Checks the errno mapping from a table, calling dos_error_from_errno twice per row, once for
 * reading and once for writing.
 */
#include "dos/host/host_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace dos {
namespace {

// One errno with the error expected for each kind of access; the two differ only where the mapping
// falls to its default.
struct ErrnoCase {
  int host_errno;
  DosError reading;
  DosError writing;
};

TEST(HostErrorsTest, EveryErrnoOfTheTable) {
  // The last three rows, EBUSY, EXDEV and 0, have no case in the switch and so cover both outcomes
  // of the default. A new case there needs a row here.
  const ErrnoCase cases[] = {
      {ENOENT, DosError::kFileNotFound, DosError::kFileNotFound},
      {ENOTDIR, DosError::kPathNotFound, DosError::kPathNotFound},
      {ENAMETOOLONG, DosError::kPathNotFound, DosError::kPathNotFound},
      {ELOOP, DosError::kPathNotFound, DosError::kPathNotFound},
      {EACCES, DosError::kAccessDenied, DosError::kAccessDenied},
      {EPERM, DosError::kAccessDenied, DosError::kAccessDenied},
      {EISDIR, DosError::kAccessDenied, DosError::kAccessDenied},
      {EROFS, DosError::kAccessDenied, DosError::kAccessDenied},
      {EMFILE, DosError::kTooManyOpenFiles, DosError::kTooManyOpenFiles},
      {ENFILE, DosError::kTooManyOpenFiles, DosError::kTooManyOpenFiles},
      {EBADF, DosError::kInvalidHandle, DosError::kInvalidHandle},
      {EIO, DosError::kCriticalError, DosError::kCriticalError},
      {ENOSPC, DosError::kDiskFull, DosError::kDiskFull},
      {EDQUOT, DosError::kDiskFull, DosError::kDiskFull},
      {EFBIG, DosError::kDiskFull, DosError::kDiskFull},
      {EBUSY, DosError::kCriticalError, DosError::kAccessDenied},
      {EXDEV, DosError::kCriticalError, DosError::kAccessDenied},
      {0, DosError::kCriticalError, DosError::kAccessDenied},
  };
  for (const ErrnoCase& c : cases) {
    // The streamed errno tells which row failed, and EXPECT_EQ lets the remaining rows run.
    EXPECT_EQ(dos_error_from_errno(c.host_errno, HostAccess::kRead), c.reading) << c.host_errno;
    EXPECT_EQ(dos_error_from_errno(c.host_errno, HostAccess::kWrite), c.writing) << c.host_errno;
  }
}

}  // namespace
}  // namespace dos
