#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/refusal.h"
#include "base/result.h"

namespace media {

inline constexpr uint32_t kSectorSize = 512;

// What an access to a disk gives, in the terms of a disk drive.
enum class MediaStatus : uint8_t {
  kOk,
  kNoFile,          // no disk: a blank floppy whose image file does not exist yet, or no medium
  kOutOfRange,      // a sector past the end of the disk: unreadable, never zeros
  kWriteProtected,  // the disk may not be written (mode bits, a read-only device)
  kIoError,         // the host failed to read or write
};

// A disk: numbered sectors of 512 bytes, whatever holds them (a raw image file, a VHD, a block
// device, a partition of another disk, an export of an NBD server). The FAT code and the diskette
// services reach every medium only through this, so nothing above it knows the container. A failure
// leaves the sectors that were not written as they were.
class Disk {
 public:
  Disk() = default;
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
  virtual ~Disk() = default;

  // What the disk is, for messages: its host path.
  virtual const std::string& name() const = 0;
  // False when there is no disk at all (a blank floppy whose file is not made yet, no medium).
  virtual bool present() const = 0;
  // The number of sectors (0 when not present).
  virtual uint64_t sector_count() const = 0;
  virtual bool write_protected() const = 0;
  // True when the disk's size is given by its container (a block device, a fixed VHD, a
  // partition): resize can then only confirm that size.
  virtual bool fixed_size() const { return false; }
  // Whether a write may be made now: kOk, kWriteProtected, or kNoFile when the disk was taken
  // out (for an image file: removed or replaced meanwhile).
  virtual MediaStatus writable() const = 0;

  // Reads or writes count whole sectors from first on; out/in hold count * 512 bytes. Sectors
  // past the end are kOutOfRange: only resize grows a disk.
  virtual MediaStatus read(uint64_t first, uint32_t count, std::span<uint8_t> out) = 0;
  virtual MediaStatus write(uint64_t first, uint32_t count, std::span<const uint8_t> in) = 0;

  // One stretch of a write-out: count sectors from first on, from data (count * 512 bytes).
  struct WriteRun {
    uint64_t first = 0;
    uint32_t count = 0;
    std::span<const uint8_t> data;
  };
  // What a write-out got done: the runs from the first on that are written (all of them when
  // status is kOk), and the status of the first that was not.
  struct WriteOutcome {
    size_t written = 0;
    MediaStatus status = MediaStatus::kOk;
  };
  // Writes the runs, which never overlap, as write() would one after another, and returns when
  // they are all done or one has failed. A disk over a network may return once they are sent: it
  // keeps the order of overlapping writes and reads, a failure among them then fails every later
  // call, and sync() waits for all. A run after a failed one may be written too, and writing it
  // again later changes nothing.
  virtual WriteOutcome write_runs(std::span<const WriteRun> runs) {
    for (size_t i = 0; i < runs.size(); ++i) {
      if (MediaStatus s = write(runs[i].first, runs[i].count, runs[i].data); s != MediaStatus::kOk)
        return {i, s};
    }
    return {runs.size(), MediaStatus::kOk};
  }
  // How many of the sectors from first on (at most limit) are known to read as zeros without
  // being stored, such as a hole of a sparse image file; 0 when none are, or it is not known.
  virtual uint64_t zero_run(uint64_t /*first*/, uint64_t /*limit*/) const { return 0; }
  // Makes every write so far durable (fsync), so the medium can be taken out.
  virtual MediaStatus sync() = 0;
  // Gives the disk this many sectors, making it when it is not present: only formatting a floppy
  // does this. kIoError where the container cannot change its size.
  virtual MediaStatus resize(uint64_t sectors) = 0;
};

using base::Refusal;
// A disk opened for the run, or why it cannot be used.
using DiskOpening = base::Result<std::unique_ptr<Disk>, Refusal>;

}  // namespace media
