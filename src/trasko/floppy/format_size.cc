#include "trasko/floppy/format_size.h"

#include <array>
#include <cmath>

namespace trasko {

namespace {

constexpr std::array<float, kSizeTableEntries> kSizeTable = {0.0F, 360.0F, 1200.0F, 720.0F,
                                                             1440.0F};

}  // namespace

double round_half_even(double x) {
  const double down = std::floor(x);
  const double fraction = x - down;
  if (fraction > 0.5) return down + 1;
  if (fraction < 0.5) return down;
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1;
}

float size_table(int index) {
  return index >= 0 && index < kSizeTableEntries ? kSizeTable[static_cast<size_t>(index)] : 0.0F;
}

int resolve_size_index(float requested, const std::function<uint16_t()>& detect_drive_type) {
  float size = requested < 0 ? -requested : requested;
  if (size == 1.0F) size = static_cast<float>(detect_drive_type());

  // A number no size can come from (too large for the 16-bit rounding, or not a number at all)
  // resolves to nothing rather than wrapping around to some medium.
  double n = 0;
  if (std::isfinite(size) && size < 32767.5F) n = round_half_even(size);
  if (size == 1.2F) n = 1200;
  if (size == 1.4F) n = 1440;

  if (n < 10) n = n < kSizeTableEntries ? kSizeTable[static_cast<size_t>(n)] : 0;
  for (int i = 1; i < kSizeTableEntries; ++i) {
    if (kSizeTable[static_cast<size_t>(i)] == n) return i;
  }
  return 0;
}

}  // namespace trasko
