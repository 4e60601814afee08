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
// What a write of sectors (03h) wrote is on the disk when the call returns, with every track
// formatted before it: the image is written out before it answers. A formatted track (05h) is held
// in the image's cache until then (a format writes its FATs, root and boot sector last, so its
// tracks go out in one write-out), or until the disk is made durable: before a key wait, at a disk
// change and at the end of the run. A verify (04h) reads the held track.
//
// A format fills the track's sectors with the filler byte of the parameter table (byte 8, F6h as a
// PC BIOS has it), so a freshly formatted data area reads as a real one does. Formatting cylinder
// 0 head 0 gives the image exactly the size of the medium being formatted: a blank disk is created,
// a larger image is cut. Other tracks grow an image that is still too short for the medium.
class ImageDisketteBios final : public DisketteBios {
 public:
  // slots[0] is A:, slots[1] B:; nullptr, or a slot of type kNone, for a drive that is missing.
  explicit ImageDisketteBios(std::array<media::FloppySlot*, 2> slots);

  // Nothing to reset on an image; the medium set for the next format stays.
  void reset(uint8_t drive) override;
  // Writes sectors of one track of the medium in the drive (the run may not pass the track's last
  // sector). 04h past the medium or on a blank disk, 01h when data is shorter than count sectors.
  uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, std::span<const uint8_t> data) override;
  // Reads sectors 1 to `sectors` of the track: 04h when one is missing, 10h when the host cannot
  // read it. The address fields are not needed.
  uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override;
  // Formats one track of the format medium: every field must name a 512-byte sector of this track
  // (01h otherwise); the image is sized as said above.
  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const AddressField> fields) override;
  // BL the slot's drive type, CX the geometry of its own medium; all 0 for a missing drive.
  DriveParameters get_drive_parameters(uint8_t drive) override;
  // 2 (a drive with change line) for every drive there, 0 for a missing one.
  DiskTypeAnswer get_disk_type(uint8_t drive) override;
  // 1 and 2 select 360K, 3 1.2M, 4 720K, when the drive takes that medium (0Ch otherwise); any
  // other type is 01h.
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override;
  // One of the four media, when the drive takes it; 0Ch otherwise.
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override;
  // The usual PC values: DF 02 25 02 12 1B FF 6C F6 0F 08.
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
