#pragma once

#include "app/transfer_progress.h"
#include "bios/diskette_bios.h"

namespace app {

// The diskette services of another BIOS, passed on unchanged, with each track that is formatted
// shown on the progress line.
class ProgressBios final : public bios::DisketteBios {
 public:
  // target and progress must outlive this object.
  ProgressBios(bios::DisketteBios& target, TransferProgress& progress)
      : target_(target), progress_(progress) {}

  void reset(uint8_t drive) override { target_.reset(drive); }
  uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, std::span<const uint8_t> data) override {
    return target_.write_sectors(drive, cylinder, head, sector, count, data);
  }
  uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const bios::AddressField> fields) override {
    return target_.verify_track(drive, cylinder, head, sectors, fields);
  }
  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const bios::AddressField> fields) override;
  bios::DriveParameters get_drive_parameters(uint8_t drive) override;
  bios::DiskTypeAnswer get_disk_type(uint8_t drive) override {
    return target_.get_disk_type(drive);
  }
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override;
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override;
  bios::DisketteParameterTable& parameter_table() override { return target_.parameter_table(); }

 private:
  bios::DisketteBios& target_;
  TransferProgress& progress_;
  int cylinders_ = 0;  // of the medium being formatted, 0 while not known
};

}  // namespace app
