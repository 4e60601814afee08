#include "app/progress_bios.h"

namespace app {

uint8_t ProgressBios::format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                                   std::span<const bios::AddressField> fields) {
  progress_.formatting_track(static_cast<char>('A' + drive), cylinder, head, cylinders_);
  return target().format_track(drive, cylinder, head, sectors, fields);
}

bios::DriveParameters ProgressBios::get_drive_parameters(uint8_t drive) {
  const bios::DriveParameters answer = target().get_drive_parameters(drive);
  // The drive's own cylinders, until a format says which medium it makes.
  if (!answer.carry && answer.cx != 0) cylinders_ = (answer.cx >> 8) + 1;
  return answer;
}

uint8_t ProgressBios::set_dasd_type(uint8_t drive, uint8_t dasd_type) {
  const uint8_t status = target().set_dasd_type(drive, dasd_type);
  // Types 1 and 2 format a 360K disk: 40 cylinders; 3 and 4 have the drive's 80.
  if (status == bios::kStatusOk && (dasd_type == 1 || dasd_type == 2)) cylinders_ = 40;
  return status;
}

uint8_t ProgressBios::set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) {
  const uint8_t status = target().set_media_type(drive, max_cylinder, sectors);
  if (status == bios::kStatusOk) cylinders_ = max_cylinder + 1;
  return status;
}

}  // namespace app
