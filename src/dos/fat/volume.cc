#include "dos/fat/volume.h"

#include <algorithm>
#include <cstring>

#include "dos/fat/dir_entry.h"

namespace fat {

namespace {

dos::DosError from_media(media::MediaStatus status) {
  // Every failure of the medium is what a real drive reports as a critical error.
  return status == media::MediaStatus::kOk ? dos::DosError::kNone : dos::DosError::kCriticalError;
}

}  // namespace

Volume::Volume(media::DiskImage& image, const BootParameters& params, FatTable fat)
    : image_(image), params_(params), fat_(std::move(fat)) {}

dos::Result<std::unique_ptr<Volume>> Volume::mount(media::DiskImage& image) {
  std::array<uint8_t, 512> boot{};
  if (image.read(0, 1, boot) != media::MediaStatus::kOk) return dos::DosError::kCriticalError;
  const std::optional<BootParameters> params = parse_boot_sector(boot);
  if (!params) return dos::DosError::kCriticalError;
  std::vector<uint8_t> bytes(static_cast<size_t>(params->sectors_per_fat) * 512);
  if (image.read(params->fat_start, params->sectors_per_fat, bytes) != media::MediaStatus::kOk) {
    return dos::DosError::kCriticalError;
  }
  FatTable table(params->type, params->max_cluster(), std::move(bytes));
  return std::unique_ptr<Volume>(new Volume(image, *params, std::move(table)));
}

dos::Status Volume::read_sector(uint64_t sector, std::span<uint8_t> out) {
  if (sector >= params_.total_sectors) return dos::DosError::kCriticalError;
  return from_media(image_.read(sector, 1, out));
}

dos::Status Volume::write_sector(uint64_t sector, std::span<const uint8_t> in) {
  if (sector >= params_.total_sectors) return dos::DosError::kCriticalError;
  return from_media(image_.write(sector, 1, in));
}

dos::Result<uint32_t> Volume::allocate_after(uint32_t last) {
  const uint32_t found = fat_.find_free(allocation_hint_);
  if (found == 0) return dos::DosError::kDiskFull;
  fat_.set(found, fat_.end_mark());
  if (fat_.is_cluster(last)) fat_.set(last, found);
  allocation_hint_ = found;
  return found;
}

void Volume::free_chain(uint32_t first) {
  uint32_t current = first;
  // At most one step per cluster, so a loop cannot hold us.
  for (uint32_t steps = 0; fat_.is_cluster(current) && steps <= fat_.max_cluster(); ++steps) {
    const uint32_t next = fat_.get(current);
    if (next == 0) break;
    fat_.set(current, 0);
    if (fat_.is_end(next)) break;
    current = next;
  }
}

dos::Status Volume::commit_fat() {
  for (uint32_t index : fat_.take_dirty_sectors()) {
    for (uint32_t copy = 0; copy < params_.fat_count; ++copy) {
      const uint64_t sector =
          params_.fat_start + static_cast<uint64_t>(copy) * params_.sectors_per_fat + index;
      if (dos::Status s = write_sector(sector, fat_.sector(index)); !s) return s;
    }
  }
  return dos::Status::Ok();
}

dos::Status Volume::flush() {
  if (dos::Status s = commit_fat(); !s) return s;
  return from_media(image_.flush());
}

dos::Result<std::vector<uint64_t>> Volume::directory_sectors(uint32_t dir) {
  std::vector<uint64_t> sectors;
  if (dir == 0) {
    for (uint32_t i = 0; i < params_.root_sectors; ++i) sectors.push_back(params_.root_start + i);
    return sectors;
  }
  auto clusters = fat_.chain(dir);
  if (!clusters) return clusters.error();
  for (uint32_t cluster : *clusters) {
    const uint64_t first = params_.cluster_sector(cluster);
    for (uint32_t i = 0; i < params_.sectors_per_cluster; ++i) sectors.push_back(first + i);
  }
  return sectors;
}

dos::Result<std::vector<DirSlot>> Volume::read_slots(uint32_t dir) {
  auto sectors = directory_sectors(dir);
  if (!sectors) return sectors.error();
  std::vector<DirSlot> slots;
  std::array<uint8_t, 512> data{};
  const uint32_t root_limit = params_.root_entries;
  for (uint64_t sector : *sectors) {
    if (dos::Status s = read_sector(sector, data); !s) return s.error();
    for (uint32_t i = 0; i < kEntriesPerSector; ++i) {
      if (dir == 0 && slots.size() >= root_limit) return slots;
      DirSlot slot;
      slot.pos = {sector, i};
      std::memcpy(slot.bytes.data(), data.data() + i * kEntrySize, kEntrySize);
      if (slot_kind(slot.bytes) == SlotKind::kEnd) return slots;
      slots.push_back(slot);
    }
  }
  return slots;
}

dos::Status Volume::write_slot(const EntryPos& pos, std::span<const uint8_t> bytes) {
  std::array<uint8_t, 512> data{};
  if (dos::Status s = read_sector(pos.sector, data); !s) return s;
  std::memcpy(data.data() + pos.index * kEntrySize, bytes.data(), kEntrySize);
  return write_sector(pos.sector, data);
}

dos::Result<EntryPos> Volume::free_slot(uint32_t dir) {
  auto sectors = directory_sectors(dir);
  if (!sectors) return sectors.error();
  const uint64_t capacity =
      dir == 0 ? params_.root_entries : sectors->size() * uint64_t{kEntriesPerSector};
  std::array<uint8_t, 512> data{};
  uint64_t seen = 0;
  for (size_t s = 0; s < sectors->size() && seen < capacity; ++s) {
    if (dos::Status st = read_sector((*sectors)[s], data); !st) return st.error();
    for (uint32_t i = 0; i < kEntriesPerSector && seen < capacity; ++i, ++seen) {
      const uint8_t first = data[i * kEntrySize];
      if (first == kDeletedMark) return EntryPos{(*sectors)[s], i};
      if (first != kEndOfDirectory) continue;
      // Taking the end mark: the slot after it must end the directory now.
      if (seen + 1 < capacity) {
        const uint32_t next = i + 1;
        const EntryPos next_pos =
            next < kEntriesPerSector ? EntryPos{(*sectors)[s], next}
                                     : EntryPos{s + 1 < sectors->size() ? (*sectors)[s + 1] : 0, 0};
        std::array<uint8_t, 512> next_data{};
        if (dos::Status st = read_sector(next_pos.sector, next_data); !st) return st.error();
        if (next_data[next_pos.index * kEntrySize] != kEndOfDirectory) {
          next_data[next_pos.index * kEntrySize] = kEndOfDirectory;
          if (dos::Status st = write_sector(next_pos.sector, next_data); !st) return st.error();
        }
      }
      return EntryPos{(*sectors)[s], i};
    }
  }
  if (dir == 0) return dos::DosError::kAccessDenied;
  // A full subdirectory grows by one cluster: zeroed first, then linked in the FAT.
  auto chain = fat_.chain(dir);
  if (!chain) return chain.error();
  auto added = allocate_after(chain->back());
  if (!added) return added.error();
  const std::array<uint8_t, 512> zero{};
  const uint64_t first = params_.cluster_sector(*added);
  for (uint32_t i = 0; i < params_.sectors_per_cluster; ++i) {
    if (dos::Status st = write_sector(first + i, zero); !st) {
      fat_.set(chain->back(), fat_.end_mark());
      fat_.set(*added, 0);
      return st.error();
    }
  }
  if (dos::Status st = commit_fat(); !st) return st.error();
  return EntryPos{first, 0};
}

dos::Status Volume::sync_boot_label(std::span<const char> label11) {
  std::array<uint8_t, 512> boot{};
  if (dos::Status s = read_sector(0, boot); !s) return s;
  constexpr size_t kSignature = 0x26;
  constexpr size_t kLabel = 0x2B;
  if (boot[kSignature] != 0x29 || label11.size() != 11) return dos::Status::Ok();
  if (std::equal(label11.begin(), label11.end(), boot.begin() + kLabel)) return dos::Status::Ok();
  std::copy(label11.begin(), label11.end(), boot.begin() + kLabel);
  return write_sector(0, boot);
}

dos::Status Volume::delete_entry(uint32_t dir, const EntryPos& pos) {
  auto slots = read_slots(dir);
  if (!slots) return slots.error();
  auto it = std::find_if(slots->begin(), slots->end(),
                         [&](const DirSlot& slot) { return slot.pos == pos; });
  if (it == slots->end()) return dos::DosError::kFileNotFound;
  ShortName raw;
  std::memcpy(raw.data(), it->bytes.data(), raw.size());
  const uint8_t checksum = long_name_checksum(raw);
  std::array<uint8_t, 32> bytes = it->bytes;
  bytes[0] = kDeletedMark;
  if (dos::Status s = write_slot(pos, bytes); !s) return s;
  // The long-name entries that belong to it come right before it, each with its checksum.
  while (it != slots->begin()) {
    --it;
    if (slot_kind(it->bytes) != SlotKind::kLongName || it->bytes[13] != checksum) break;
    bytes = it->bytes;
    bytes[0] = kDeletedMark;
    if (dos::Status s = write_slot(it->pos, bytes); !s) return s;
  }
  return dos::Status::Ok();
}

}  // namespace fat
