#include "bios/image_diskette_bios.h"

#include <algorithm>
#include <vector>

namespace bios {

namespace {

constexpr uint8_t kStatusMediaTypeNotFound = 0x0C;
constexpr uint8_t kStatusControllerFailure = 0x20;
constexpr size_t kFillerByte = 8;  // of the parameter table: the byte a format writes

// The usual PC values (1.44M drive): specify bytes, motor wait, 512-byte sectors, 18 sectors,
// gap 1Bh, data length FFh, format gap 6Ch, filler F6h, head settle, motor start.
constexpr DisketteParameterTable kDefaultParameterTable = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                                           0xFF, 0x6C, 0xF6, 0x0F, 0x08};

uint8_t status_of_read(media::MediaStatus status) {
  switch (status) {
    case media::MediaStatus::kOk:
      return kStatusOk;
    case media::MediaStatus::kNoFile:
    case media::MediaStatus::kOutOfRange:
      return kStatusSectorNotFound;
    case media::MediaStatus::kWriteProtected:
      return kStatusWriteProtected;
    case media::MediaStatus::kIoError:
      break;
  }
  return kStatusBadCrc;
}

uint8_t status_of_write(media::MediaStatus status) {
  return status == media::MediaStatus::kIoError ? kStatusControllerFailure : status_of_read(status);
}

uint32_t logical_sector(const Geometry& g, uint8_t cylinder, uint8_t head, uint8_t sector) {
  return (uint32_t{cylinder} * g.heads + head) * g.sectors + (sector - 1U);
}

}  // namespace

ImageDisketteBios::ImageDisketteBios(std::array<media::FloppySlot*, 2> slots)
    : parameter_table_(kDefaultParameterTable) {
  for (size_t i = 0; i < slots.size(); ++i) {
    if (slots[i] != nullptr && slots[i]->type() != media::FloppyType::kNone) {
      drives_[i].slot = slots[i];
    }
  }
}

ImageDisketteBios::DriveState* ImageDisketteBios::drive_state(uint8_t drive) {
  if (drive >= drives_.size() || drives_[drive].slot == nullptr) return nullptr;
  return &drives_[drive];
}

const ImageDisketteBios::DriveState* ImageDisketteBios::drive_state(uint8_t drive) const {
  if (drive >= drives_.size() || drives_[drive].slot == nullptr) return nullptr;
  return &drives_[drive];
}

std::optional<Geometry> ImageDisketteBios::format_medium(uint8_t drive) const {
  const DriveState* state = drive_state(drive);
  if (state == nullptr) return std::nullopt;
  if (state->format_medium) return state->format_medium;
  return native_geometry(state->slot->type());
}

Geometry ImageDisketteBios::medium_in_drive(const DriveState& state,
                                            const media::DiskImage& disk) const {
  const std::optional<Geometry> by_size = geometry_for_size(disk.size_bytes());
  if (by_size && drive_takes(state.slot->type(), *by_size)) return *by_size;
  if (state.format_medium) return *state.format_medium;
  return *native_geometry(state.slot->type());
}

void ImageDisketteBios::reset(uint8_t /*drive*/) {}

uint8_t ImageDisketteBios::write_sectors(uint8_t drive, uint8_t cylinder, uint8_t head,
                                         uint8_t sector, uint8_t count,
                                         std::span<const uint8_t> data) {
  DriveState* state = drive_state(drive);
  media::DiskImage* disk = state == nullptr ? nullptr : state->slot->disk();
  if (disk == nullptr) return kStatusNotReady;
  // One question to the disk for the call: the writes below take its answer.
  if (disk->check_writable() == media::MediaStatus::kWriteProtected) return kStatusWriteProtected;
  const Geometry g = medium_in_drive(*state, *disk);
  // A write stays on its track, as the controller's multi-sector write does.
  if (cylinder >= g.cylinders || head >= g.heads || sector == 0 || count == 0 ||
      sector + count - 1 > g.sectors) {
    return kStatusSectorNotFound;
  }
  const size_t bytes = size_t{count} * media::kSectorSize;
  if (data.size() < bytes) return kStatusBadCommand;
  media::MediaStatus result =
      disk->write(logical_sector(g, cylinder, head, sector), count, data.first(bytes));
  // Out with every track formatted before it, so a failed write-out is this call's.
  if (result == media::MediaStatus::kOk) result = disk->flush();
  disk->note_raw_write();
  return status_of_write(result);
}

uint8_t ImageDisketteBios::verify_track(uint8_t drive, uint8_t cylinder, uint8_t head,
                                        uint8_t sectors, std::span<const AddressField>) {
  DriveState* state = drive_state(drive);
  media::DiskImage* disk = state == nullptr ? nullptr : state->slot->disk();
  if (disk == nullptr) return kStatusNotReady;
  const Geometry g = medium_in_drive(*state, *disk);
  if (cylinder >= g.cylinders || head >= g.heads || sectors == 0 || sectors > g.sectors) {
    return kStatusSectorNotFound;
  }
  std::vector<uint8_t> track(size_t{sectors} * media::kSectorSize);
  return status_of_read(disk->read(logical_sector(g, cylinder, head, 1), sectors, track));
}

uint8_t ImageDisketteBios::format_track(uint8_t drive, uint8_t cylinder, uint8_t head,
                                        uint8_t sectors, std::span<const AddressField> fields) {
  DriveState* state = drive_state(drive);
  media::DiskImage* disk = state == nullptr ? nullptr : state->slot->disk();
  if (disk == nullptr) return kStatusNotReady;
  // One question to the disk for the call: the writes below take its answer.
  if (disk->check_writable() == media::MediaStatus::kWriteProtected) return kStatusWriteProtected;
  const Geometry g = *format_medium(drive);
  if (cylinder >= g.cylinders || head >= g.heads) return kStatusSectorNotFound;
  if (sectors == 0 || sectors > g.sectors || fields.size() < sectors) return kStatusBadCommand;
  // An image keeps sectors in their plain order only: every address field must name a sector of
  // this very track, in the 512-byte size.
  for (const AddressField& field : fields.first(sectors)) {
    if (field.cylinder != cylinder || field.head != head || field.sector == 0 ||
        field.sector > g.sectors || field.size_code != 2) {
      return kStatusBadCommand;
    }
  }

  const uint64_t size = disk->size_bytes();
  // A device (a USB floppy drive) holds the medium it holds: another size cannot be formatted.
  if (disk->fixed_size() && size != g.byte_count()) return kStatusMediaTypeNotFound;
  const bool first_track = cylinder == 0 && head == 0;
  if ((first_track && size != g.byte_count()) || size < g.byte_count()) {
    const media::MediaStatus resized = disk->resize(g.byte_count());
    disk->note_raw_write();
    if (resized != media::MediaStatus::kOk) return status_of_write(resized);
  }

  // The track in one write when its fields name a run of sectors (any interleave), else sector by
  // sector.
  std::vector<uint8_t> numbers;
  for (const AddressField& field : fields.first(sectors)) numbers.push_back(field.sector);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const bool run = numbers.back() - numbers.front() + 1U == numbers.size();
  const std::vector<uint8_t> filler(media::kSectorSize * (run ? numbers.size() : 1),
                                    parameter_table_[kFillerByte]);
  media::MediaStatus result = media::MediaStatus::kOk;
  if (run) {
    result = disk->write(logical_sector(g, cylinder, head, numbers.front()),
                         static_cast<uint32_t>(numbers.size()), filler);
  } else {
    for (uint8_t number : numbers) {
      result = disk->write(logical_sector(g, cylinder, head, number), 1, filler);
      if (result != media::MediaStatus::kOk) break;
    }
  }
  // Held in the disk's cache: a format lays down every track before its first write of
  // sectors (the FATs), which writes them all out at once.
  disk->note_raw_write();
  return status_of_write(result);
}

DriveParameters ImageDisketteBios::get_drive_parameters(uint8_t drive) {
  const DriveState* state = drive_state(drive);
  if (state == nullptr) return DriveParameters{};  // carry clear, CX 0: no such drive
  DriveParameters answer;
  answer.drive_type = static_cast<uint8_t>(state->slot->type());
  answer.cx = native_geometry(state->slot->type())->cx();
  return answer;
}

DiskTypeAnswer ImageDisketteBios::get_disk_type(uint8_t drive) {
  // Every drive here tells a disk change (type 2); 0 is "no drive".
  return DiskTypeAnswer{false, static_cast<uint8_t>(drive_state(drive) == nullptr ? 0 : 2)};
}

uint8_t ImageDisketteBios::set_format_medium(DriveState& state, const Geometry& medium) {
  if (!drive_takes(state.slot->type(), medium)) return kStatusMediaTypeNotFound;
  // A device's medium has the size it has: the drive cannot take one of another size.
  const media::DiskImage* disk = state.slot->disk();
  if (disk != nullptr && disk->fixed_size() && disk->exists() &&
      disk->size_bytes() != medium.byte_count()) {
    return kStatusMediaTypeNotFound;
  }
  state.format_medium = medium;
  return kStatusOk;
}

uint8_t ImageDisketteBios::set_dasd_type(uint8_t drive, uint8_t dasd_type) {
  DriveState* state = drive_state(drive);
  if (state == nullptr) return kStatusNotReady;
  switch (dasd_type) {
    case 1:  // 360K disk in a 360K drive
    case 2:  // 360K disk in a 1.2M drive
      return set_format_medium(*state, k360K);
    case 3:
      return set_format_medium(*state, k1200K);
    case 4:
      return set_format_medium(*state, k720K);
    default:
      return kStatusBadCommand;
  }
}

uint8_t ImageDisketteBios::set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) {
  DriveState* state = drive_state(drive);
  if (state == nullptr) return kStatusNotReady;
  const Geometry medium{static_cast<uint8_t>(max_cylinder + 1), 2, sectors};
  if (max_cylinder == 0xFF || geometry_for_size(medium.byte_count()) != medium) {
    return kStatusMediaTypeNotFound;
  }
  return set_format_medium(*state, medium);
}

}  // namespace bios
