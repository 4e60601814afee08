#include "trasko/floppy/drive_type.h"

namespace trasko {

uint16_t detect_drive_type(bios::DisketteBios& bios, uint8_t drive) {
  const bios::DriveParameters parameters = bios.get_drive_parameters(drive);
  if (parameters.carry) {
    // No 08h: function 15h tells only whether there is a drive and whether it has a change line
    // (1 a 360K drive without one, 2 a 1.2M drive with one).
    const bios::DiskTypeAnswer answer = bios.get_disk_type(drive);
    return answer.carry ? kDriveType360K : answer.ah;
  }
  if (parameters.cx == 0) return kDriveTypeNone;
  if (parameters.drive_type != 0) return parameters.drive_type;
  switch (parameters.cx) {  // CH highest cylinder, CL sectors per track
    case 0x4F12:
      return kDriveType1440K;
    case 0x4F09:
      return kDriveType720K;
    case 0x4F0F:
      return kDriveType1200K;
    case 0x2709:
      return kDriveType360K;
    default:
      return kDriveTypeNone;
  }
}

}  // namespace trasko
