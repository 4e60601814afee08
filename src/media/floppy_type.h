#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace media {

// The BIOS type of a floppy drive, numbered as the diskette BIOS reports it (function 08h, BL).
enum class FloppyType : uint8_t {
  kNone = 0,
  k360K = 1,   // 5.25-inch, 40 cylinders, 9 sectors
  k1200K = 2,  // 5.25-inch, 80 cylinders, 15 sectors
  k720K = 3,   // 3.5-inch, 80 cylinders, 9 sectors
  k1440K = 4,  // 3.5-inch, 80 cylinders, 18 sectors
};

// "360K", "1.2M", "720K", "1.44M" or "none" (any case); nothing for another text.
std::optional<FloppyType> parse_floppy_type(std::string_view text);

}  // namespace media
