#pragma once

#include <cstdint>
#include <span>

#include "bios/diskette_bios.h"

namespace trasko {

// The work buffer that FORMAT hands to the engine: the FAT image and the address-field list of
// the largest medium (1.44M: 9 * 512 + 18 * 4 bytes) fit with room to spare.
inline constexpr size_t kFormatBufferSize = 9360;

// Format statuses of the engine's own; any other value above 0 is the BIOS status of the step
// that failed.
inline constexpr uint16_t kFormatComplete = 0;
inline constexpr uint16_t kFormatNoDrive = 5;
inline constexpr uint16_t kFormatBadSize = 7;  // the drive cannot take the size, or the BIOS
                                               // cannot be told the medium
inline constexpr uint16_t kFormatTrackZeroBad = 10;
inline constexpr uint16_t kFormatBadTracks = 11;  // formatted; bad tracks marked in the FAT

// FMTDISK: formats the disk in BIOS diskette drive `drive` (0 A:, 1 B:) as a medium of size_kb
// (360, 1200, 720 or 1440) through the diskette BIOS alone, and writes an empty FAT12 file system:
// two FATs, the root directory and the boot sector. Cylinder 0 must format and verify (five
// attempts per step); a bad track elsewhere (three attempts) has its clusters marked bad and the
// format goes on. Returns 0, 11 when tracks were marked bad, 5 when there is no drive, 7 when the
// size does not suit the drive or the BIOS cannot be told the medium, 10 (or 03h, 80h as they are)
// when cylinder 0 fails, or the BIOS status of a failed media setting or write. Once the size is
// accepted, bytes 4 and 7 of the diskette parameter table are patched for the medium, and they
// hold their old values again on every return.
uint16_t format_disk(bios::DisketteBios& bios, uint8_t drive, uint16_t size_kb,
                     std::span<uint8_t, kFormatBufferSize> buffer);

}  // namespace trasko
