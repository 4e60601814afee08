#include "trasko/floppy/format_engine.h"

#include <algorithm>
#include <array>
#include <optional>

#include "trasko/floppy/boot_block.h"
#include "trasko/floppy/drive_type.h"
#include "trasko/floppy/media_table.h"

namespace trasko {

namespace {

constexpr size_t kSectorBytes = 512;
constexpr size_t kTableSectors = 4;  // parameter table: last sector number of a track
constexpr size_t kTableGap = 7;      // parameter table: gap length of the format command
constexpr int kTrackZeroAttempts = 5;
constexpr int kTrackAttempts = 3;
constexpr uint8_t kMaxSectorsPerTrack = 18;

// The medium for this drive type and size; nothing when the drive cannot take the size.
std::optional<Medium> choose_medium(uint16_t drive_type, uint16_t size_kb) {
  switch (drive_type) {
    case kDriveType360K:
      if (size_kb == 360) return Medium::k360K;
      break;
    case kDriveType1200K:
      if (size_kb == 1200) return Medium::k1200K;
      if (size_kb == 360) return Medium::k360K;
      break;
    case kDriveType720K:
      if (size_kb == 720) return Medium::k720K;
      break;
    default:  // 1.44M and any higher type
      if (size_kb == 1440) return Medium::k1440K;
      if (size_kb == 720) return Medium::k720K;
      break;
  }
  return std::nullopt;
}

// Bytes 4 and 7 of the diskette parameter table set for the medium while the engine works, and
// their old values put back whichever way it returns.
class ParameterTablePatch final {
 public:
  ParameterTablePatch(bios::DisketteParameterTable& table, const MediaRecord& record)
      : table_(table), old_sectors_(table[kTableSectors]), old_gap_(table[kTableGap]) {
    table_[kTableGap] = record.format_gap();
    table_[kTableSectors] = record.sectors_per_track();
  }
  ParameterTablePatch(const ParameterTablePatch&) = delete;
  ParameterTablePatch& operator=(const ParameterTablePatch&) = delete;
  ~ParameterTablePatch() {
    table_[kTableSectors] = old_sectors_;
    table_[kTableGap] = old_gap_;
  }

 private:
  bios::DisketteParameterTable& table_;
  uint8_t old_sectors_;
  uint8_t old_gap_;
};

// One format of one disk, from the reset of the diskette system to the boot sector.
class FormatEngine final {
 public:
  FormatEngine(bios::DisketteBios& bios, uint8_t drive, uint16_t drive_type, Medium medium,
               std::span<uint8_t, kFormatBufferSize> buffer)
      : bios_(bios),
        drive_(drive),
        drive_type_(drive_type),
        medium_(medium),
        record_(media_record(medium)),
        buffer_(buffer),
        fat_bytes_(size_t{record_.bytes_per_sector()} * record_.sectors_per_fat()),
        sectors_(record_.sectors_per_track()) {}

  uint16_t run();

 private:
  enum class TrackOperation : uint8_t { kVerify = 0x04, kFormat = 0x05 };

  struct Position {
    uint8_t cylinder = 0;
    uint8_t head = 0;
    uint8_t sector = 1;
  };

  uint8_t set_media();
  uint8_t track_op(TrackOperation operation, int attempts, uint8_t cylinder, uint8_t head);
  void mark_bad(uint8_t cylinder, uint8_t head);
  uint8_t write_sectors(uint16_t count, std::span<const uint8_t> data);
  std::span<uint8_t> fat_image() { return buffer_.first(fat_bytes_); }

  bios::DisketteBios& bios_;
  const uint8_t drive_;
  const uint16_t drive_type_;
  const Medium medium_;
  const MediaRecord& record_;
  const std::span<uint8_t, kFormatBufferSize> buffer_;
  const size_t fat_bytes_;
  const uint8_t sectors_;
  uint8_t status_ = kFormatComplete;
  uint8_t set_media_bios_status_ = 0;  // the answer of SETMEDIA's last BIOS call
  Position next_;                      // where the next write_sectors begins
};

uint16_t FormatEngine::run() {
  bios_.reset(drive_);
  if (const uint8_t status = set_media()) return status;
  std::ranges::fill(fat_image(), uint8_t{0});

  // Cylinder 0 holds the boot sector, the FATs and the root directory: it must be perfect.
  for (uint8_t head = 0; head < 2; ++head) {
    for (TrackOperation operation : {TrackOperation::kFormat, TrackOperation::kVerify}) {
      const uint8_t status = track_op(operation, kTrackZeroAttempts, 0, head);
      if (status == bios::kStatusWriteProtected || status == bios::kStatusNotReady) return status;
      if (status != 0) return kFormatTrackZeroBad;
    }
  }
  for (uint8_t cylinder = 1; cylinder < record_.cylinders(); ++cylinder) {
    for (uint8_t head = 0; head < 2; ++head) {
      uint8_t status = track_op(TrackOperation::kFormat, kTrackAttempts, cylinder, head);
      if (status == 0) status = track_op(TrackOperation::kVerify, kTrackAttempts, cylinder, head);
      if (status != 0) mark_bad(cylinder, head);
    }
  }

  // FAT entry 0 is F00h plus the media descriptor, entry 1 FFFh.
  std::span<uint8_t> fat = fat_image();
  fat[0] = record_.media_descriptor();
  fat[1] = 0xFF;
  fat[2] = 0xFF;
  next_ = Position{0, 0, 2};
  for (int copy = 0; copy < 2; ++copy) {
    if (const uint8_t status = write_sectors(record_.sectors_per_fat(), fat)) return status;
  }

  const std::span<uint8_t, kSectorBytes> sector = buffer_.first<kSectorBytes>();
  std::ranges::fill(sector, uint8_t{0});
  for (int i = 0; i < record_.root_sectors(); ++i) {
    if (const uint8_t status = write_sectors(1, sector)) return status;
  }

  build_boot_sector(record_, sector);
  next_ = Position{0, 0, 1};
  if (const uint8_t status = write_sectors(1, sector)) return status;
  return status_;
}

uint8_t FormatEngine::set_media() {
  const uint8_t cylinders = record_.cylinders();
  uint8_t status = bios_.set_media_type(drive_, static_cast<uint8_t>(cylinders - 1), sectors_);
  set_media_bios_status_ = status;
  if (status != bios::kStatusBadCommand) return status;

  // A BIOS without function 18h: the older 17h knows no 1.44M disk.
  if (medium_ == Medium::k1440K) return kFormatBadSize;
  uint8_t dasd_type = 0;
  switch (drive_type_) {
    case kDriveType360K:
      dasd_type = 1;  // 360K disk in a 360K drive
      break;
    case kDriveType1200K:
      dasd_type = medium_ == Medium::k1200K ? 3 : 2;  // 1.2M or 360K disk in a 1.2M drive
      break;
    case kDriveType720K:
      dasd_type = 4;  // 720K disk in a 720K drive
      break;
    default:
      dasd_type = static_cast<uint8_t>(drive_type_);
      break;
  }
  status = bios_.set_dasd_type(drive_, dasd_type);
  set_media_bios_status_ = status;
  if (status != bios::kStatusBadCommand) return status;
  // Neither function: a BIOS that old formats 360K disks without being told.
  return medium_ == Medium::k360K ? 0 : kFormatBadSize;
}

uint8_t FormatEngine::track_op(TrackOperation operation, int attempts, uint8_t cylinder,
                               uint8_t head) {
  // The address-field list lies in the work buffer right after the FAT image; the sectors follow
  // each other in order on the track.
  const std::span<uint8_t> list = buffer_.subspan(fat_bytes_, size_t{4} * sectors_);
  std::array<bios::AddressField, kMaxSectorsPerTrack> fields;
  for (uint8_t k = 1; k <= sectors_; ++k) {
    const size_t at = size_t{4} * (k - 1U);
    list[at] = cylinder;
    list[at + 1] = head;
    list[at + 2] = k;
    list[at + 3] = 2;  // 512 bytes
    fields[k - 1U] = bios::AddressField{list[at], list[at + 1], list[at + 2], list[at + 3]};
  }
  const std::span<const bios::AddressField> field_list(fields.data(), sectors_);

  uint8_t kept = 0;
  while (attempts-- > 0) {
    kept = operation == TrackOperation::kFormat
               ? bios_.format_track(drive_, cylinder, head, sectors_, field_list)
               : bios_.verify_track(drive_, cylinder, head, sectors_, field_list);
    if (kept == 0) return 0;
    bios_.reset(drive_);
    if (set_media() != 0) return set_media_bios_status_;
  }
  return kept;
}

void FormatEngine::mark_bad(uint8_t cylinder, uint8_t head) {
  const int32_t first_sector = (2 * cylinder + head) * sectors_;
  const int32_t first_data_sector = record_.sectors_per_fat() * record_.fat_count() +
                                    record_.reserved_sectors() + record_.root_sectors();
  const int32_t per_cluster = record_.sectors_per_cluster();
  const int32_t first_cluster = (first_sector - first_data_sector) / per_cluster + 2;
  // Covers the whole track even when it starts in a cluster's second sector.
  const int32_t count = (sectors_ + 1) / per_cluster;
  std::span<uint8_t> fat = fat_image();
  for (int32_t n = first_cluster; n < first_cluster + count; ++n) {
    const size_t at = static_cast<size_t>(3 * n / 2);
    if (n < 2 || at + 1 >= fat.size()) continue;  // never outside the FAT image
    // FF7h into the 12 bits of entry n; the neighbour's four bits stay.
    const uint16_t mark = n % 2 == 0 ? 0x0FF7 : 0xFF70;
    fat[at] |= static_cast<uint8_t>(mark & 0xFF);
    fat[at + 1] |= static_cast<uint8_t>(mark >> 8);
  }
  status_ = kFormatBadTracks;
}

uint8_t FormatEngine::write_sectors(uint16_t count, std::span<const uint8_t> data) {
  size_t offset = 0;
  while (count > 0) {
    // No more than the rest of the current track in one call.
    const uint8_t n = static_cast<uint8_t>(std::min<int>(count, sectors_ - next_.sector + 1));
    Position after = next_;
    int sector = after.sector + n;
    while (sector > sectors_) {
      sector -= sectors_;
      if (after.head == 1) {
        after.head = 0;
        ++after.cylinder;
      } else {
        after.head = 1;
      }
    }
    after.sector = static_cast<uint8_t>(sector);
    const size_t bytes = size_t{n} * record_.bytes_per_sector();
    if (const uint8_t status = bios_.write_sectors(drive_, next_.cylinder, next_.head, next_.sector,
                                                   n, data.subspan(offset, bytes))) {
      return status;
    }
    offset += bytes;
    next_ = after;
    count = static_cast<uint16_t>(count - n);
  }
  return 0;
}

}  // namespace

uint16_t format_disk(bios::DisketteBios& bios, uint8_t drive, uint16_t size_kb,
                     std::span<uint8_t, kFormatBufferSize> buffer) {
  const uint16_t drive_type = detect_drive_type(bios, drive);
  if (drive_type == kDriveTypeNone) return kFormatNoDrive;
  const std::optional<Medium> medium = choose_medium(drive_type, size_kb);
  if (!medium) return kFormatBadSize;
  const ParameterTablePatch patch(bios.parameter_table(), media_record(*medium));
  return FormatEngine(bios, drive, drive_type, *medium, buffer).run();
}

}  // namespace trasko
