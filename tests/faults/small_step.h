#pragma once

#include <cstdint>

namespace faults {

// The in-kernel copy step of the trasko_small_step executable: small, so that a file of a few
// hundred KiB takes several steps onto a host drive, as a large file does with the real step.
inline constexpr uint32_t kSmallDirectStep = 256u << 10;

}  // namespace faults
