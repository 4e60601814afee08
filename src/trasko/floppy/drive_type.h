#pragma once

#include <cstdint>

#include "bios/diskette_bios.h"

namespace trasko {

// Drive types as the format engine numbers them (the BIOS's own numbers for function 08h's BL).
inline constexpr uint16_t kDriveTypeNone = 0;
inline constexpr uint16_t kDriveType360K = 1;
inline constexpr uint16_t kDriveType1200K = 2;
inline constexpr uint16_t kDriveType720K = 3;
inline constexpr uint16_t kDriveType1440K = 4;

// DRIVETYPE: the type of BIOS diskette drive `drive` (0 for A:, 1 for B:): 0 when there is no such
// drive or its type is not recognised, 1 to 4 for the four drives, a higher value as the BIOS
// reports it. Asks function 08h, then 15h for a BIOS without 08h; a BIOS with neither makes every
// drive a 360K drive.
uint16_t detect_drive_type(bios::DisketteBios& bios, uint8_t drive);

}  // namespace trasko
