#pragma once

#include "dos/dos_error.h"

namespace dos {

// Whether the host call that failed was changing the disk: an errno the table does not name is
// then access denied rather than a critical error.
enum class HostAccess : uint8_t { kRead, kWrite };

// The DOS error of a failed host call. ENOENT means the file itself is missing (53); a caller that
// was walking the directories on the way reports those as path not found (76) itself.
DosError dos_error_from_errno(int host_errno, HostAccess access);

}  // namespace dos
