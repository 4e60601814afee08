/*
 * Wraps the diskette BIOS so that tests can make chosen calls fail and afterwards look at what was
 * called. Each operation either answers with an injected status, without reaching the wrapped
 * BIOS, or passes its arguments on and takes the real status. Both kinds end up in one call log,
 * which the count functions search. The injected state is shared by all drives, except for bad
 * tracks, which name their drive.
 */
#include "testing/bios/fault_injecting_bios.h"

#include <algorithm>

namespace testkit {

int FaultInjectingBios::count(uint8_t function) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                        [&](const Call& c) { return c.function == function; }));
}

// The drive is not compared, so calls for the same track on different drives are added together.
int FaultInjectingBios::count(uint8_t function, uint8_t cylinder, uint8_t head) const {
  return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) {
    return c.function == function && c.cylinder == cylinder && c.head == head;
  }));
}

// Returns the status of the first bad-track entry that fits the drive, track and operation, or
// bios::kStatusOk when none does. Callers use the result as a condition, so a status of zero means
// no fault.
uint8_t FaultInjectingBios::track_fault(uint8_t drive, uint8_t cylinder, uint8_t head, TrackOp op) {
  for (auto it = bad_tracks_.begin(); it != bad_tracks_.end(); ++it) {
    // The operations are bits, so one entry can cover both formatting and verifying.
    const bool op_matches = (static_cast<uint8_t>(it->op) & static_cast<uint8_t>(op)) != 0;
    if (it->drive != drive || it->cylinder != cylinder || it->head != head || !op_matches) {
      continue;
    }
    const uint8_t status = it->status;
    // Erasing invalidates the iterator, so the status is copied beforehand and the loop is left at
    // once. A one-time fault thus hits a single call and the next one goes through.
    if (it->once) bad_tracks_.erase(it);
    return status;
  }
  return bios::kStatusOk;
}

void FaultInjectingBios::reset(uint8_t drive) {
  // A reset has no status to wait for, so it is logged before it is passed on.
  record(Call{.function = 0x00, .drive = drive});
  bios::DisketteBiosWrapper::reset(drive);
}

uint8_t FaultInjectingBios::write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head,
                                          uint8_t sector, uint8_t count,
                                          std::span<const uint8_t> data) {
  Call call{.function = 0x03,
            .drive = drive,
            .cylinder = cylinder,
            .head = head,
            .sector = sector,
            .count = count};
  // Writes are counted only while a failure is set, and also when the drive is empty or protected,
  // because this line runs before those checks. With writes_before_failure_ at 2, the first two
  // writes see 0 and 1 and pass; the third sees 2 and fails, as do those after it.
  const bool failing = write_failure_ != 0 && writes_seen_++ >= writes_before_failure_;
  if (empty_) {
    call.status = bios::kStatusNotReady;
  } else if (write_protected_) {
    call.status = bios::kStatusWriteProtected;
  } else if (failing) {
    call.status = write_failure_;
  } else {
    call.status =
        bios::DisketteBiosWrapper::write_sectors(drive, cylinder, head, sector, count, data);
  }
  return record(call);
}

uint8_t FaultInjectingBios::verify_track(uint8_t drive, uint8_t cylinder, uint8_t head,
                                         uint8_t sectors,
                                         std::span<const bios::AddressField> fields) {
  Call call{
      .function = 0x04, .drive = drive, .cylinder = cylinder, .head = head, .sector = sectors};
  // An empty drive is tested before the track faults, so a one-time fault is not used up by a call
  // that fails for this reason. Write protection plays no part, since verifying does not write.
  if (empty_) {
    call.status = bios::kStatusNotReady;
  } else if (const uint8_t fault = track_fault(drive, cylinder, head, TrackOp::kVerify)) {
    call.status = fault;
  } else {
    call.status = bios::DisketteBiosWrapper::verify_track(drive, cylinder, head, sectors, fields);
  }
  return record(call);
}

uint8_t FaultInjectingBios::format_track(uint8_t drive, uint8_t cylinder, uint8_t head,
                                         uint8_t sectors,
                                         std::span<const bios::AddressField> fields) {
  Call call{
      .function = 0x05, .drive = drive, .cylinder = cylinder, .head = head, .sector = sectors};
  if (empty_) {
    call.status = bios::kStatusNotReady;
  } else if (write_protected_) {
    // Protection also comes before the track fault, which leaves a one-time format fault in place
    // for a later call.
    call.status = bios::kStatusWriteProtected;
  } else if (const uint8_t fault = track_fault(drive, cylinder, head, TrackOp::kFormat)) {
    call.status = fault;
  } else {
    call.status = bios::DisketteBiosWrapper::format_track(drive, cylinder, head, sectors, fields);
  }
  return record(call);
}

bios::DriveParameters FaultInjectingBios::get_drive_parameters(uint8_t drive) {
  bios::DriveParameters answer;
  // A function number in removed_ answers as a BIOS that lacks the function would: carry set and a
  // bad-command status.
  if (removed_.contains(0x08)) {
    answer.carry = true;
    answer.status = bios::kStatusBadCommand;
  } else {
    answer = bios::DisketteBiosWrapper::get_drive_parameters(drive);
  }
  // The status is logged only with carry set; a successful call is logged as 0.
  record(
      Call{.function = 0x08, .drive = drive, .status = answer.carry ? answer.status : uint8_t{0}});
  return answer;
}

bios::DiskTypeAnswer FaultInjectingBios::get_disk_type(uint8_t drive) {
  bios::DiskTypeAnswer answer;
  if (removed_.contains(0x15)) {
    answer = bios::DiskTypeAnswer{true, bios::kStatusBadCommand};
  } else {
    answer = bios::DisketteBiosWrapper::get_disk_type(drive);
  }
  // On success AH holds the drive type and not an error code, so it is logged only with carry set.
  record(Call{.function = 0x15, .drive = drive, .status = answer.carry ? answer.ah : uint8_t{0}});
  return answer;
}

uint8_t FaultInjectingBios::set_dasd_type(uint8_t drive, uint8_t dasd_type) {
  const uint8_t status = removed_.contains(0x17)
                             ? bios::kStatusBadCommand
                             : bios::DisketteBiosWrapper::set_dasd_type(drive, dasd_type);
  // The log entry has no field for the DASD type, so count carries it.
  return record(Call{.function = 0x17, .drive = drive, .count = dasd_type, .status = status});
}

uint8_t FaultInjectingBios::set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) {
  const uint8_t status = removed_.contains(0x18) ? bios::kStatusBadCommand
                                                 : bios::DisketteBiosWrapper::set_media_type(
                                                       drive, max_cylinder, sectors);
  // Here cylinder holds the highest cylinder and sector the sectors per track, not a position on
  // the disk.
  return record(Call{.function = 0x18,
                     .drive = drive,
                     .cylinder = max_cylinder,
                     .sector = sectors,
                     .status = status});
}

}  // namespace testkit
