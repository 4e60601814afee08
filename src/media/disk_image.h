#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace media {

inline constexpr uint32_t kSectorSize = 512;

// What an access to an image gives, in the terms of a disk drive.
enum class MediaStatus : uint8_t {
  kOk,
  kNoFile,          // a blank disk: the image file does not exist yet
  kOutOfRange,      // a sector past the end of the image: unreadable, never zeros
  kWriteProtected,  // the image file has no write permission (mode bits, checked by us)
  kIoError,         // the host failed to read or write the file
};

// One disk: a raw sector image file (sectors in cylinder, head, sector order, 512 bytes each).
// The same object serves the FAT drive and the diskette BIOS, so there is one cache and one truth:
// sectors written by either go through here. Every write made by the diskette BIOS (format, write
// sectors) raises generation(), and a drive that sees a new generation reads the disk afresh.
class DiskImage {
 public:
  // A disk over this file, which may not exist yet (a blank disk). Opens nothing until used.
  explicit DiskImage(std::filesystem::path path);
  DiskImage(const DiskImage&) = delete;
  DiskImage& operator=(const DiskImage&) = delete;
  ~DiskImage();

  const std::filesystem::path& path() const { return path_; }
  bool exists() const;
  bool write_protected() const;
  // Size of the image file in bytes (0 for a blank disk).
  uint64_t size_bytes() const;
  uint64_t sector_count() const { return size_bytes() / kSectorSize; }

  // Reads or writes whole sectors; out/in hold count * 512 bytes. Sectors past the end of the file
  // are kOutOfRange; only resize grows an image.
  MediaStatus read(uint64_t first_sector, uint32_t count, std::span<uint8_t> out);
  MediaStatus write(uint64_t first_sector, uint32_t count, std::span<const uint8_t> in);
  // Gives the image file this size, creating it for a blank disk: only formatting does this.
  MediaStatus resize(uint64_t bytes);
  // Writes out every sector held back, in the order they were written.
  MediaStatus flush();

  // Raised by note_raw_write (diskette BIOS writes); drives compare it to know when to re-read.
  uint64_t generation() const { return generation_; }
  void note_raw_write() { ++generation_; }

 private:
  struct Cache;
  std::filesystem::path path_;
  std::unique_ptr<Cache> cache_;
  uint64_t generation_ = 0;
};

}  // namespace media
