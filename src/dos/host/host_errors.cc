/*
 * Maps a host errno to a DOS error with a single switch; the access argument matters only for
 * values without a case.
 */
#include "dos/host/host_errors.h"

#include <cerrno>

namespace dos {

DosError dos_error_from_errno(int host_errno, HostAccess access) {
  switch (host_errno) {
    case ENOENT:
      return DosError::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return DosError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return DosError::kAccessDenied;
    case EMFILE:
    case ENFILE:
      return DosError::kTooManyOpenFiles;
    case EBADF:
      return DosError::kInvalidHandle;
    case EIO:
      return DosError::kCriticalError;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::kDiskFull;
    // EBUSY, for example, becomes kAccessDenied when writing and kCriticalError when reading.
    default:
      return access == HostAccess::kWrite ? DosError::kAccessDenied : DosError::kCriticalError;
  }
}

}  // namespace dos
