#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace bios {

// Diskette status values (AH after INT 13h), the ones the format engine tells apart.
inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusBadCommand = 0x01;  // the BIOS does not offer the function
inline constexpr uint8_t kStatusAddressMarkNotFound = 0x02;
inline constexpr uint8_t kStatusWriteProtected = 0x03;
inline constexpr uint8_t kStatusSectorNotFound = 0x04;
inline constexpr uint8_t kStatusBadCrc = 0x10;
inline constexpr uint8_t kStatusSeekFailed = 0x40;
inline constexpr uint8_t kStatusNotReady = 0x80;  // timeout: no disk, door open

// One entry of the address-field list of a format (and, as the format engine passes it, of a
// verify): cylinder, head, sector number, size code (2 for 512 bytes).
struct AddressField {
  uint8_t cylinder = 0;
  uint8_t head = 0;
  uint8_t sector = 0;
  uint8_t size_code = 2;
};

// Function 08h: carry clear with BL the drive type and CX the geometry (CH highest cylinder, CL
// sectors per track); CX 0 for a missing drive.
struct DriveParameters {
  bool carry = false;
  uint8_t status = 0;  // AH when carry is set
  uint8_t drive_type = 0;
  uint16_t cx = 0;
};

// Function 15h: carry, and AH (the disk type on success, the status on failure).
struct DiskTypeAnswer {
  bool carry = false;
  uint8_t ah = 0;
};

// The diskette parameter table that the INT 1Eh vector points at (11 bytes): byte 4 is the last
// sector number of a track, byte 7 the gap length of the format command.
using DisketteParameterTable = std::array<uint8_t, 11>;

// The PC BIOS diskette services (INT 13h) that the format engine needs. Every status result is 0
// on success (carry clear) and the BIOS status otherwise. drive is the BIOS drive number, 0 for A:
// and 1 for B:.
class DisketteBios {
 public:
  DisketteBios() = default;
  DisketteBios(const DisketteBios&) = delete;
  DisketteBios& operator=(const DisketteBios&) = delete;
  virtual ~DisketteBios() = default;

  // 00h: reset the diskette system; the result is not used.
  virtual void reset(uint8_t drive) = 0;
  // 03h: write count sectors from the first one at cylinder/head/sector (1-based); data holds
  // count * 512 bytes.
  virtual uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                                uint8_t count, std::span<const uint8_t> data) = 0;
  // 04h: verify the sectors of one track (AL sectors from sector 1).
  virtual uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                               std::span<const AddressField> fields) = 0;
  // 05h: format one track with these address fields.
  virtual uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                               std::span<const AddressField> fields) = 0;
  // 08h.
  virtual DriveParameters get_drive_parameters(uint8_t drive) = 0;
  // 15h.
  virtual DiskTypeAnswer get_disk_type(uint8_t drive) = 0;
  // 17h: set the DASD type for a format (1 360K/360K, 2 360K/1.2M, 3 1.2M/1.2M, 4 720K/720K).
  virtual uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) = 0;
  // 18h: set the media type for a format (CH highest cylinder, CL sectors per track).
  virtual uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) = 0;
  // The table reached through INT 1Eh; the engine patches bytes 4 and 7 and puts them back.
  virtual DisketteParameterTable& parameter_table() = 0;
};

}  // namespace bios
