#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "bios/diskette_bios.h"
#include "bios/floppy_geometry.h"
#include "media/floppy_slot.h"

namespace bios {

// The diskette services over the images in the floppy drives A: and B:. Every write (format,
// write sectors) goes through the slot's DiskImage and raises its generation, so the DOS drive on
// the same slot reads the disk afresh.
//
// Statuses: 80h for an operation on a missing drive or an empty one, 03h for a format or a write on
// a write-protected disk, 04h for a sector outside the medium (or on a blank disk, which has no
// sectors yet), 0Ch for a medium the drive cannot take, 01h for parameters it cannot carry out,
// 10h for a host read failure and 20h for a host write failure.
//
// As on a real drive, what the BIOS wrote is on the disk when the call returns: the image is
// written out before each format or write answers.
//
// A format fills the track's sectors with the filler byte of the parameter table (byte 8, F6h as a
// PC BIOS has it), so a freshly formatted data area reads as a real one does. Formatting cylinder
// 0 head 0 gives the image exactly the size of the medium being formatted: a blank disk is created,
// a larger image is cut. Other tracks grow an image that is still too short for the medium.
class ImageDisketteBios final : public DisketteBios {
 public:
  // slots[0] is A:, slots[1] B:; nullptr, or a slot of type kNone, for a drive that is missing.
  explicit ImageDisketteBios(std::array<media::FloppySlot*, 2> slots);

  void reset(uint8_t drive) override;
  uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, std::span<const uint8_t> data) override;
  uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override;
  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override;
  DriveParameters get_drive_parameters(uint8_t drive) override;
  DiskTypeAnswer get_disk_type(uint8_t drive) override;
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override;
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override;
  DisketteParameterTable& parameter_table() override { return parameter_table_; }

  // The medium that the next format of this drive lays down (the drive's own medium until 17h or
  // 18h sets another); nothing for a missing drive.
  std::optional<Geometry> format_medium(uint8_t drive) const;

 private:
  struct DriveState {
    media::FloppySlot* slot = nullptr;
    std::optional<Geometry> format_medium;  // set by 17h / 18h
  };

  // The drive's state, or nullptr for a missing drive (any number but 0 and 1 included).
  DriveState* drive_state(uint8_t drive);
  const DriveState* drive_state(uint8_t drive) const;
  // The layout used to find a sector of the disk in the drive: the medium its image has the size
  // of, when the drive can take that medium; the format medium otherwise.
  Geometry medium_in_drive(const DriveState& state, const media::DiskImage& disk) const;
  uint8_t set_format_medium(DriveState& state, const Geometry& medium);

  std::array<DriveState, 2> drives_;
  DisketteParameterTable parameter_table_;
};

}  // namespace bios
