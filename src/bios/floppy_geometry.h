#pragma once

#include <cstdint>
#include <optional>

#include "media/floppy_type.h"

namespace bios {

// The layout of one floppy medium: cylinders, two heads, sectors per track, 512-byte sectors.
struct Geometry {
  uint8_t cylinders = 0;
  uint8_t heads = 2;
  uint8_t sectors = 0;

  uint32_t sector_count() const { return uint32_t{cylinders} * heads * sectors; }
  uint64_t byte_count() const { return uint64_t{sector_count()} * 512; }
  // Function 08h's CX for a drive of this geometry: CH highest cylinder, CL sectors per track.
  uint16_t cx() const { return static_cast<uint16_t>(((cylinders - 1) << 8) | sectors); }
  bool operator==(const Geometry&) const = default;
};

inline constexpr Geometry k360K{40, 2, 9};
inline constexpr Geometry k1200K{80, 2, 15};
inline constexpr Geometry k720K{80, 2, 9};
inline constexpr Geometry k1440K{80, 2, 18};

// The medium a drive of this type reads and formats by default; nothing for kNone.
std::optional<Geometry> native_geometry(media::FloppyType drive);
// True when a drive of this type can format and read this medium: a 1.2M drive also takes 360K
// disks, a 1.44M drive also takes 720K disks.
bool drive_takes(media::FloppyType drive, const Geometry& medium);
// The medium whose formatted image has exactly this many bytes; nothing for any other size.
std::optional<Geometry> geometry_for_size(uint64_t bytes);

}  // namespace bios
