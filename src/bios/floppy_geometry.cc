/*
 * Maps drive types and image sizes to the four floppy layouts of the header, with an empty or
 * false result when none fits.
 */
#include "bios/floppy_geometry.h"

namespace bios {

std::optional<Geometry> native_geometry(media::FloppyType drive) {
  switch (drive) {
    case media::FloppyType::k360K:
      return k360K;
    case media::FloppyType::k1200K:
      return k1200K;
    case media::FloppyType::k720K:
      return k720K;
    case media::FloppyType::k1440K:
      return k1440K;
    case media::FloppyType::kNone:
      // Leaves the switch for the empty result below.
      break;
  }
  return std::nullopt;
}

bool drive_takes(media::FloppyType drive, const Geometry& medium) {
  switch (drive) {
    case media::FloppyType::k360K:
      return medium == k360K;
    case media::FloppyType::k1200K:
      return medium == k1200K || medium == k360K;
    case media::FloppyType::k720K:
      return medium == k720K;
    case media::FloppyType::k1440K:
      return medium == k1440K || medium == k720K;
    case media::FloppyType::kNone:
      break;
  }
  return false;
}

std::optional<Geometry> geometry_for_size(uint64_t bytes) {
  // The four sizes all differ, so the order of the search does not matter: 80 * 2 * 18 * 512 =
  // 1474560 bytes finds k1440K.
  for (const Geometry& g : {k360K, k1200K, k720K, k1440K}) {
    if (g.byte_count() == bytes) return g;
  }
  return std::nullopt;
}

}  // namespace bios
