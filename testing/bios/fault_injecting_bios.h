#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "bios/diskette_bios.h"
#include "bios/diskette_bios_wrapper.h"

namespace testkit {

// A diskette BIOS that fails where a test tells it to and forwards everything else. It also
// records every call, so a test can count attempts, resets and media settings.
class FaultInjectingBios final : public bios::DisketteBiosWrapper {
 public:
  enum class TrackOp : uint8_t { kFormat = 1, kVerify = 2, kBoth = 3 };

  // A track whose format or verify (or both) fails with status, on the first such call only
  // (once) or on every one.
  struct BadTrack {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    TrackOp op = TrackOp::kBoth;
    uint8_t status = bios::kStatusBadCrc;
    bool once = false;
    uint8_t drive = 0;
  };

  // One call as the BIOS saw it: the INT 13h function, its drive and position, and the answer.
  struct Call {
    uint8_t function = 0;
    uint8_t drive = 0;
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 0;  // first sector of a write; sectors per track of a format or verify
    uint8_t count = 0;   // sectors of a write; the DASD type of 17h
    uint8_t status = 0;  // the answer (AH); 0 for success
  };

  explicit FaultInjectingBios(bios::DisketteBios& target) : DisketteBiosWrapper(target) {}

  void add_bad_track(const BadTrack& track) { bad_tracks_.push_back(track); }
  // Makes one of the functions 08h, 15h, 17h or 18h answer status 01h (carry set), as a BIOS
  // that does not offer it.
  void remove_function(uint8_t function) { removed_.insert(function); }
  // Lets the first `after` writes (03h) through and fails every later one with status.
  void fail_writes(uint8_t status, int after = 0) {
    write_failure_ = status;
    writes_before_failure_ = after;
  }
  // Formats and writes answer 03h; verifies still read the disk.
  void set_write_protected(bool on) { write_protected_ = on; }
  // Formats, verifies and writes answer 80h, as a drive without a disk.
  void set_empty(bool on) { empty_ = on; }

  const std::vector<Call>& calls() const { return calls_; }
  // The number of calls of this function.
  int count(uint8_t function) const;
  // The calls of this function on one track.
  int count(uint8_t function, uint8_t cylinder, uint8_t head) const;

  void reset(uint8_t drive) override;
  uint8_t write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sector,
                        uint8_t count, std::span<const uint8_t> data) override;
  uint8_t verify_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const bios::AddressField> fields) override;
  uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                       std::span<const bios::AddressField> fields) override;
  bios::DriveParameters get_drive_parameters(uint8_t drive) override;
  bios::DiskTypeAnswer get_disk_type(uint8_t drive) override;
  uint8_t set_dasd_type(uint8_t drive, uint8_t dasd_type) override;
  uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override;

 private:
  // The status of a bad track for this call, 0 when the track is good (or its one failure is
  // spent).
  uint8_t track_fault(uint8_t drive, uint8_t cylinder, uint8_t head, TrackOp op);
  uint8_t record(Call call) {
    calls_.push_back(call);
    return call.status;
  }

  std::vector<BadTrack> bad_tracks_;
  std::set<uint8_t> removed_;
  uint8_t write_failure_ = 0;
  int writes_before_failure_ = 0;
  int writes_seen_ = 0;
  bool write_protected_ = false;
  bool empty_ = false;
  std::vector<Call> calls_;
};

}  // namespace testkit
