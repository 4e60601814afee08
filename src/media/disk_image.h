#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "media/disk.h"

namespace media {

// One disk in use: a sector cache over a Disk. The same object serves the FAT drive and the
// diskette BIOS, so there is one cache and one truth: sectors written by either go through here.
// Writes are held back and written out, in the order of their last write, at flush, before a
// resize, at destruction and past a few thousand waiting sectors. Every write made by the diskette
// BIOS (format, write sectors) raises generation(), and a drive that sees a new generation reads
// the disk afresh.
class DiskImage {
 public:
  // A disk over a raw image file, which may not exist yet (a blank disk). Opens nothing until used.
  explicit DiskImage(std::filesystem::path path);
  // A disk over any container.
  explicit DiskImage(std::unique_ptr<Disk> disk);
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;
  ~DiskImage();

  // The host path of the disk, for messages and series.
  const std::filesystem::path& path() const { return path_; }
  Disk& disk() { return *disk_; }
  bool exists() const { return disk_->present(); }
  // Answered without a host call once this operation's check found the disk writable.
  bool write_protected() const { return !write_checked_ && disk_->write_protected(); }
  // Starts an operation that writes: asks the disk whether it may be written now (kOk,
  // kWriteProtected, kNoFile), and the writes that follow take that answer.
  MediaStatus check_writable();
  // True when the container gives the disk's size (a device, a VHD, a partition): formatting
  // cannot change it.
  bool fixed_size() const { return disk_->fixed_size(); }
  // Size of the disk in bytes (0 for a blank disk).
  uint64_t size_bytes() const { return disk_->sector_count() * kSectorSize; }
  uint64_t sector_count() const { return disk_->sector_count(); }

  // Reads or writes whole sectors; out/in hold count * 512 bytes. Sectors past the end of the disk
  // are kOutOfRange; only resize grows a disk. A write is refused at once when the disk is
  // write-protected or was taken out (checked at the first write after a flush, so once per
  // operation).
  MediaStatus read(uint64_t first_sector, uint32_t count, std::span<uint8_t> out);
  MediaStatus write(uint64_t first_sector, uint32_t count, std::span<const uint8_t> in);
  // Gives the disk this size, creating it for a blank disk: only formatting does this.
  MediaStatus resize(uint64_t bytes);
  // Writes out every sector held back, in the order they were written. A failed write keeps what
  // is still unwritten, in order.
  MediaStatus flush();
  // flush(), then makes it durable on the medium; the medium is asked only when something reached
  // it since the last sync that succeeded (a prompt and the end of a run both sync every disk).
  MediaStatus sync();

  // Raised by note_raw_write (diskette BIOS writes); drives compare it to know when to re-read.
  uint64_t generation() const { return generation_; }
  void note_raw_write() { ++generation_; }

 private:
  struct Cache;
  std::filesystem::path path_;
  std::unique_ptr<Disk> disk_;
  std::unique_ptr<Cache> cache_;
  uint64_t generation_ = 0;
  bool write_checked_ = false;
  // A write (or a resize) reached the disk since the last sync that succeeded.
  bool unsynced_ = true;
};

}  // namespace media
