#pragma once

#include <string>

namespace base {

// Why a disk, a device or a whole platform cannot be used: what was found, as it goes into the one
// line of a refused run, such as "in use by another program (pid 4242, qemu-system-i386)". The
// factories that open them give Result<T, Refusal>: the thing, ready, or this.
struct Refusal {
  std::string reason;
};

}  // namespace base
