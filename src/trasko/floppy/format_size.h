#pragma once

#include <cstdint>
#include <functional>

namespace trasko {

// The size table of FORMAT: index 0 is "no size", 1 to 4 the media in kilobytes.
inline constexpr int kSizeTableEntries = 5;
float size_table(int index);

// Rounds to the nearest integer, a half to the even neighbour, whatever the floating-point
// environment says: how a /F size becomes a whole number.
double round_half_even(double x);

// Resolves a requested format size (the magnitude of /F or /FF's number; negative means forced)
// to an index of the size table, 0 when no size can be resolved. 1 asks the drive:
// detect_drive_type is called then (and only then) and its answer is taken as an index. Otherwise
// the number is rounded half to even; the single-precision values 1.2 and 1.4 stand for 1200 and
// 1440, a number below 10 is an index (5 to 9 none), any other must be one of the four sizes.
int resolve_size_index(float requested, const std::function<uint16_t()>& detect_drive_type);

}  // namespace trasko
