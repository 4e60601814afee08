#pragma once

#include "app/transfer_progress.h"
#include "bios/diskette_bios.h"
#include "bios/diskette_bios_wrapper.h"

namespace app {

// The diskette services of another BIOS, passed on unchanged, with each track that is formatted
// shown on the progress line.
class ProgressBios final : public bios::DisketteBiosWrapper {
 public:
  // target and progress must outlive this object.
  ProgressBios(bios::DisketteBios& target, TransferProgress& progress)
      : DisketteBiosWrapper(target), progress_(progress) {}

  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const bios::AddressField> fields) override;
  bios::DriveParameters get_drive_parameters(uint8_t drive) override;
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override;
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override;

 private:
  TransferProgress& progress_;
  int cylinders_ = 0;  // of the medium being formatted, 0 while not known
};

}  // namespace app
