/*
 * Passes the whole diskette interface through to a second BIOS object, with arguments and results
 * unchanged. A subclass overrides single services and reaches the wrapped ones through target().
 * As a wrapper is itself a DisketteBios, one can wrap another.
 */
#pragma once

#include <cstdint>
#include <span>

#include "bios/diskette_bios.h"

namespace bios {

// Forwards every call to another diskette BIOS; a wrapper overrides only what it changes (the
// progress line of a format, the faults of a test BIOS).
class DisketteBiosWrapper : public DisketteBios {
 public:
  // Only a reference is kept, so the target must outlive the wrapper.
  explicit DisketteBiosWrapper(DisketteBios& target) : target_(target) {}

  // An override passes its call on through this; calling its own method of the same name would
  // recurse.
  DisketteBios& target() { return target_; }

  void reset(uint8_t drive) override { target_.reset(drive); }
  uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, std::span<const uint8_t> data) override {
    return target_.write_sectors(drive, cylinder, head, sector, count, data);
  }
  uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override {
    return target_.verify_track(drive, cylinder, head, sectors, fields);
  }
  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override {
    return target_.format_track(drive, cylinder, head, sectors, fields);
  }
  DriveParameters get_drive_parameters(uint8_t drive) override {
    return target_.get_drive_parameters(drive);
  }
  DiskTypeAnswer get_disk_type(uint8_t drive) override { return target_.get_disk_type(drive); }
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override {
    return target_.set_dasd_type(drive, dasd_type);
  }
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override {
    return target_.set_media_type(drive, max_cylinder, sectors);
  }
  // Hands out the target's table itself, not a copy, so bytes patched and put back through the
  // wrapper change that table.
  DisketteParameterTable& parameter_table() override { return target_.parameter_table(); }

 private:
  DisketteBios& target_;
};

}  // namespace bios
