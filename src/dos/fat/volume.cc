#include "dos/fat/volume.h"

#include <algorithm>
#include <cstring>

#include "dos/fat/byte_order.h"
#include "dos/fat/dir_entry.h"
#include "dos/fat/directory_index.h"
#include "dos/fat/free_slots.h"
#include "dos/fat/named_clusters.h"

namespace fat {

namespace {

dos::DosError from_media(media::MediaStatus status) {
  // Every failure of the medium is what a real drive reports as a critical error.
  return status == media::MediaStatus::kOk ? dos::DosError::kNone : dos::DosError::kCriticalError;
}

// The FSInfo sector of FAT32: three signatures, the free count and the next free cluster.
namespace fsinfo {
constexpr size_t kLeadSignature = 0;
constexpr size_t kStructSignature = 484;
constexpr size_t kFreeCount = 488;
constexpr size_t kNextFree = 492;
constexpr size_t kTrailSignature = 508;
constexpr uint32_t kLead = 0x41615252;
constexpr uint32_t kStruct = 0x61417272;
constexpr uint32_t kTrail = 0xAA550000;
constexpr uint32_t kUnknown = 0xFFFFFFFF;

bool valid(std::span<const uint8_t> sector) {
  return load32(sector, kLeadSignature) == kLead && load32(sector, kStructSignature) == kStruct &&
         load32(sector, kTrailSignature) == kTrail;
}
}  // namespace fsinfo

bool is_dot_entry(const ShortEntry& entry, const char (&name)[12]) {
  return (entry.attribute & 0x10) != 0 && std::equal(entry.name.begin(), entry.name.end(), name);
}

}  // namespace

Volume::Volume(media::DiskImage& image, const BootParameters& params)
    : image_(image),
      params_(params),
      fat_(params.type, params.max_cluster(), params.sectors_per_fat,
           [this](uint32_t first, uint32_t count, std::span<uint8_t> out) {
             // The FAT is read from the active copy: the first one while mirroring is on.
             const uint64_t sector = params_.fat_copy_start(params_.active_fat) + first;
             return image_.read(sector, count, out) == media::MediaStatus::kOk;
           }) {
  // A FAT change to a cluster of an indexed directory's chain may change its sectors: the index
  // looks at the chain again at its next use.
  fat_.watch_changes([this](uint32_t n) {
    for (auto [it, end] = indexed_clusters_.equal_range(n); it != end; ++it) {
      chain_changed_.insert(it->second);
    }
  });
}

Volume::~Volume() = default;

dos::Result<std::unique_ptr<Volume>> Volume::mount(media::DiskImage& image) {
  std::array<uint8_t, 512> boot{};
  if (image.read(0, 1, boot) != media::MediaStatus::kOk) return dos::DosError::kCriticalError;
  std::optional<BootParameters> params = parse_boot_sector(boot);
  if (!params) return dos::DosError::kCriticalError;
  // The FATs and the fixed root must be on the disk; the FAT itself is read only as needed.
  if (image.sector_count() < params->data_start) return dos::DosError::kCriticalError;
  std::array<uint8_t, 512> info{};
  if (params->fsinfo_sector != 0 &&
      (image.read(params->fsinfo_sector, 1, info) != media::MediaStatus::kOk ||
       !fsinfo::valid(info))) {
    params->fsinfo_sector = 0;  // no FSInfo to keep true
  }
  std::unique_ptr<Volume> volume(new Volume(image, *params));
  if (params->fsinfo_sector != 0) {
    const uint32_t free = load32(info, fsinfo::kFreeCount);
    const uint32_t next = load32(info, fsinfo::kNextFree);
    if (free <= params->cluster_count) {
      volume->fat_.assume_free_count(free);
      volume->free_count_given_ = true;
    } else {
      volume->fsinfo_unknown_ = true;
    }
    if (volume->fat_.is_cluster(next)) volume->allocation_hint_ = next;
  }
  return volume;
}

dos::Status Volume::read_sector(uint64_t sector, std::span<uint8_t> out) {
  return read_sectors(sector, 1, out);
}

dos::Status Volume::write_sector(uint64_t sector, std::span<const uint8_t> in) {
  return write_sectors(sector, 1, in);
}

dos::Status Volume::read_sectors(uint64_t first, uint32_t count, std::span<uint8_t> out) {
  if (first >= params_.total_sectors || count > params_.total_sectors - first) {
    return dos::DosError::kCriticalError;
  }
  if (dos::Status s = from_media(image_.read(first, count, out)); !s) return s;
  // Directory sectors held for the next commit are newer than the disk.
  for (auto it = held_directory_.lower_bound(first);
       it != held_directory_.end() && it->first - first < count; ++it) {
    std::memcpy(out.data() + (it->first - first) * 512, it->second.data(), 512);
  }
  return dos::Status::Ok();
}

dos::Status Volume::write_sectors(uint64_t first, uint32_t count, std::span<const uint8_t> in) {
  if (first >= params_.total_sectors || count > params_.total_sectors - first) {
    return dos::DosError::kCriticalError;
  }
  // A directory sector written as data (only a damaged volume has a file's chain there): its
  // index is read afresh.
  for (auto it = indexed_sectors_.lower_bound(first);
       it != indexed_sectors_.end() && it->first - first < count;
       it = indexed_sectors_.lower_bound(first)) {
    drop_index(it->second.first);
    ++directory_changes_;
  }
  // Written as data now: what a held directory sector had there is superseded.
  if (!held_directory_.empty()) {
    held_directory_.erase(held_directory_.lower_bound(first),
                          held_directory_.lower_bound(first + count));
  }
  if (dos::Status s = from_media(image_.write(first, count, in)); !s) return s;
  // Data held back is work a kill would lose: past a few dozen KiB it goes out with what names it.
  data_held_ += count;
  if (data_held_ >= kWriteOutSectors && !committing_) return commit();
  return dos::Status::Ok();
}

dos::Status Volume::write_directory_sector(uint64_t sector, std::span<const uint8_t> data) {
  if (dos::Status s = hold_directory_sector(sector, data); !s) return s;
  return commit_if_held_too_much();
}

dos::Status Volume::hold_directory_sector(uint64_t sector, std::span<const uint8_t> data) {
  // Checked as the disk image checks a write: a refused write is refused now, not at the commit.
  if (sector >= params_.total_sectors) return dos::DosError::kCriticalError;
  if (image_.write_protected()) return dos::DosError::kCriticalError;
  ++directory_changes_;
  std::memcpy(held_directory_[sector].data(), data.data(), 512);
  for (auto [it, end] = indexed_sectors_.equal_range(sector); it != end; ++it) {
    indexes_.at(it->second.first)->update(it->second.second, data);
  }
  return dos::Status::Ok();
}

DirectoryIndex* Volume::name_index(uint32_t dir) {
  if (!index_names_) return nullptr;
  auto it = indexes_.find(dir);
  if (it != indexes_.end() && chain_changed_.count(dir) == 0) return it->second.get();
  std::unique_ptr<DirectoryIndex> index;
  if (it != indexes_.end()) {
    index = std::move(it->second);
    drop_index(dir);
  }
  auto sectors = directory_sectors(dir);
  if (!sectors) return nullptr;
  const bool fixed_root = dir == 0 && params_.type != FatType::kFat32;
  std::vector<uint32_t> clusters;
  if (!fixed_root) {
    auto chain = fat_.chain(dir == 0 ? params_.root_cluster : dir);
    if (!chain) return nullptr;
    clusters = std::move(*chain);
  }
  const uint64_t capacity =
      fixed_root ? params_.root_entries : sectors->size() * uint64_t{kEntriesPerSector};
  // A directory that grew keeps what its index knows of the sectors it had; any other change of
  // its chain has it read afresh.
  if (index && !index->grow(*this, *sectors, capacity)) index.reset();
  if (!index) index = DirectoryIndex::build(*this, *sectors, capacity);
  if (!index) return nullptr;
  for (uint32_t cluster : clusters) indexed_clusters_.emplace(cluster, dir);
  for (size_t i = 0; i < sectors->size(); ++i) {
    indexed_sectors_.emplace((*sectors)[i], std::make_pair(dir, i));
  }
  return indexes_.emplace(dir, std::move(index)).first->second.get();
}

void Volume::drop_index(uint32_t dir) {
  std::erase_if(indexed_sectors_, [dir](const auto& item) { return item.second.first == dir; });
  std::erase_if(indexed_clusters_, [dir](const auto& item) { return item.second == dir; });
  chain_changed_.erase(dir);
  indexes_.erase(dir);
}

void Volume::set_name_index(bool on) {
  index_names_ = on;
  if (!on) {
    indexes_.clear();
    indexed_sectors_.clear();
    indexed_clusters_.clear();
    chain_changed_.clear();
  }
}

dos::Status Volume::commit_if_held_too_much() {
  // Held sectors cost memory and, on a kill, the work since the last commit: a few dozen at most.
  constexpr size_t kMaxHeld = 96;
  if (held_directory_.size() + fat_.dirty_count() > kMaxHeld) return commit();
  return dos::Status::Ok();
}

ShortEntry Volume::decode(std::span<const uint8_t> slot) const {
  ShortEntry entry = decode_entry(slot);
  if (params_.type != FatType::kFat32) entry.first_cluster &= 0xFFFF;
  return entry;
}

dos::Result<uint32_t> Volume::allocate_after(uint32_t last) {
  if (!fat_.names_known()) prepare_fat_changes();
  const uint32_t found = fat_.find_free(allocation_hint_);
  if (found == 0) return dos::DosError::kDiskFull;
  if (!fat_.set(found, fat_.end_mark())) return dos::DosError::kCriticalError;
  if (fat_.is_cluster(last) && !fat_.set(last, found)) {
    (void)fat_.set(found, 0);
    return dos::DosError::kCriticalError;
  }
  allocation_hint_ = found;
  return found;
}

void Volume::prepare_fat_changes() {
  note_named_clusters(*this);
  mend_fat_copies();
}

void Volume::mend_fat_copies() {
  if (!params_.mirrored || params_.fat_count < 2) return;
  if (params_.type == FatType::kFat32 && free_count_given_) return;
  constexpr uint32_t kRun = 128;
  std::vector<uint8_t> active(size_t{kRun} * 512);
  std::vector<uint8_t> other(active.size());
  for (uint32_t first = 0; first < params_.sectors_per_fat; first += kRun) {
    const uint32_t count = std::min(kRun, params_.sectors_per_fat - first);
    const size_t bytes = size_t{count} * 512;
    // A run that cannot be read is left as it is: reading it later fails as it would have.
    if (image_.read(params_.fat_copy_start(params_.active_fat) + first, count,
                    std::span<uint8_t>(active).first(bytes)) != media::MediaStatus::kOk) {
      continue;
    }
    for (uint32_t copy = 0; copy < params_.fat_count; ++copy) {
      if (copy == params_.active_fat ||
          image_.read(params_.fat_copy_start(copy) + first, count,
                      std::span<uint8_t>(other).first(bytes)) != media::MediaStatus::kOk ||
          std::memcmp(active.data(), other.data(), bytes) == 0) {
        continue;
      }
      for (uint32_t i = 0; i < count; ++i) {
        if (std::memcmp(active.data() + size_t{i} * 512, other.data() + size_t{i} * 512, 512) !=
            0) {
          (void)fat_.mark_changed(first + i);
        }
      }
    }
  }
}

dos::Status Volume::write_fsinfo(uint32_t free_count, uint32_t next_free) {
  std::array<uint8_t, 512> info{};
  if (dos::Status s = read_sector(params_.fsinfo_sector, info); !s) return s;
  store32(info, fsinfo::kFreeCount, free_count);
  store32(info, fsinfo::kNextFree, next_free);
  return write_sector(params_.fsinfo_sector, info);
}

dos::Status Volume::commit() {
  committing_ = true;
  const dos::Status status = write_held();
  committing_ = false;
  if (status) data_held_ = 0;
  return status;
}

dos::Status Volume::write_held() {
  const std::vector<uint32_t> dirty = fat_.dirty_sectors();
  if (dirty.empty() && held_directory_.empty()) return from_media(image_.flush());
  if (!dirty.empty() && params_.fsinfo_sector != 0 && !fsinfo_unknown_) {
    // On the disk before any FAT change, so its count is never taken as true for a changed FAT.
    if (dos::Status s = write_fsinfo(fsinfo::kUnknown, fsinfo::kUnknown); !s) return s;
    if (dos::Status s = from_media(image_.flush()); !s) return s;
    fsinfo_unknown_ = true;
  }
  for (uint32_t index : dirty) {
    const std::span<const uint8_t> bytes = fat_.sector(index);
    for (uint32_t copy = 0; copy < params_.fat_count; ++copy) {
      if (!params_.mirrored && copy != params_.active_fat) continue;
      const uint64_t sector = params_.fat_copy_start(copy) + index;
      if (dos::Status s = from_media(image_.write(sector, 1, bytes)); !s) return s;
    }
    fat_.mark_written(index);
  }
  // The data and the FAT go out before the entries: a directory sector that was written as data
  // first (the "." and ".." of a new directory) must reach the disk as that before its entries
  // change it.
  if (!held_directory_.empty()) {
    if (dos::Status s = from_media(image_.flush()); !s) return s;
  }
  for (const auto& [sector, bytes] : held_directory_) {
    if (dos::Status s = from_media(image_.write(sector, 1, bytes)); !s) return s;
  }
  held_directory_.clear();
  // Out now: a FAT sector written again later must not move ahead of these entries.
  return from_media(image_.flush());
}

dos::Status Volume::free_chain(uint32_t first) {
  if (dos::Status s = commit(); !s) return s;
  if (!fat_.names_known()) prepare_fat_changes();
  const uint64_t freed = fat_.free_chain(first);
  // A long chain still marked in the FAT on the disk would be lost to a kill before the next
  // commit: it goes out at once.
  if (freed * params_.sectors_per_cluster > kWriteOutSectors) return commit();
  return dos::Status::Ok();
}

dos::Status Volume::flush() {
  if (dos::Status s = commit(); !s) return s;
  if (params_.fsinfo_sector != 0 && fsinfo_unknown_ && fat_.known_free_count()) {
    // After every FAT sector, so the count on the disk is never ahead of the FAT.
    const uint32_t next = fat_.is_cluster(allocation_hint_) ? allocation_hint_ : fsinfo::kUnknown;
    if (dos::Status s = write_fsinfo(*fat_.known_free_count(), next); !s) return s;
    fsinfo_unknown_ = false;
  }
  return from_media(image_.flush());
}

dos::Result<std::vector<uint64_t>> Volume::directory_sectors(uint32_t dir) {
  std::vector<uint64_t> sectors;
  if (dir == 0 && params_.type != FatType::kFat32) {
    for (uint32_t i = 0; i < params_.root_sectors; ++i) sectors.push_back(params_.root_start + i);
    return sectors;
  }
  auto clusters = fat_.chain(dir == 0 ? params_.root_cluster : dir);
  if (!clusters) return clusters.error();
  for (uint32_t cluster : *clusters) {
    const uint64_t first = params_.cluster_sector(cluster);
    for (uint32_t i = 0; i < params_.sectors_per_cluster; ++i) sectors.push_back(first + i);
  }
  return sectors;
}

dos::Result<std::vector<DirSlot>> Volume::read_slots(uint32_t dir) {
  std::vector<DirSlot> slots;
  auto done = find_slot(dir, [&](const DirSlot& slot) {
    slots.push_back(slot);
    return false;
  });
  if (!done) return done.error();
  return slots;
}

dos::Result<bool> Volume::find_slot(uint32_t dir,
                                    const std::function<bool(const DirSlot&)>& visit) {
  auto sectors = directory_sectors(dir);
  if (!sectors) return sectors.error();
  std::array<uint8_t, 512> data{};
  const bool fixed_root = dir == 0 && params_.type != FatType::kFat32;
  uint64_t seen = 0;
  for (uint64_t sector : *sectors) {
    if (dos::Status s = read_sector(sector, data); !s) return s.error();
    for (uint32_t i = 0; i < kEntriesPerSector; ++i, ++seen) {
      if (fixed_root && seen >= params_.root_entries) return false;
      DirSlot slot;
      slot.pos = {sector, i};
      std::memcpy(slot.bytes.data(), data.data() + i * kEntrySize, kEntrySize);
      if (slot_kind(slot.bytes) == SlotKind::kEnd) return false;
      if (visit(slot)) return true;
    }
  }
  return false;
}

dos::Status Volume::write_slot(const EntryPos& pos, std::span<const uint8_t> bytes) {
  std::array<uint8_t, 512> data{};
  if (dos::Status s = read_sector(pos.sector, data); !s) return s;
  std::memcpy(data.data() + pos.index * kEntrySize, bytes.data(), kEntrySize);
  return write_directory_sector(pos.sector, data);
}

dos::Status Volume::write_slots(std::span<const DirSlot> slots) {
  std::array<uint8_t, 512> data{};
  for (const DirSlot& slot : slots) {
    if (dos::Status s = read_sector(slot.pos.sector, data); !s) return s;
    std::memcpy(data.data() + slot.pos.index * kEntrySize, slot.bytes.data(), kEntrySize);
    if (dos::Status s = hold_directory_sector(slot.pos.sector, data); !s) return s;
  }
  // Every slot is held before a commit may come, so they reach the disk in one go.
  return commit_if_held_too_much();
}

dos::Status Volume::write_entry(const EntryPos& pos, const ShortEntry& entry) {
  std::array<uint8_t, 512> data{};
  if (dos::Status s = read_sector(pos.sector, data); !s) return s;
  encode_entry(entry, std::span<uint8_t>(data).subspan(pos.index * kEntrySize, kEntrySize));
  return write_directory_sector(pos.sector, data);
}

dos::Result<EntryPos> Volume::free_slot(uint32_t dir) {
  auto run = find_free_slots(*this, dir, 1);
  if (!run) return run.error();
  return run->front();
}

dos::Result<bool> Volume::is_subdirectory(uint32_t cluster, uint32_t parent) {
  if (!fat_.is_cluster(cluster)) return false;
  if (params_.type == FatType::kFat32 && cluster == params_.root_cluster) return false;
  if (!fat_.chain(cluster)) return false;
  std::array<uint8_t, 512> data{};
  if (dos::Status s = read_sector(params_.cluster_sector(cluster), data); !s) return s.error();
  const std::span<const uint8_t> bytes(data);
  const ShortEntry dot = decode(bytes.subspan(0, kEntrySize));
  const ShortEntry dotdot = decode(bytes.subspan(kEntrySize, kEntrySize));
  if (!is_dot_entry(dot, ".          ") || dot.first_cluster != cluster) return false;
  if (!is_dot_entry(dotdot, "..         ")) return false;
  // Some systems name the FAT32 root by its cluster rather than by 0.
  const bool to_root = params_.type == FatType::kFat32 && parent == 0 &&
                       dotdot.first_cluster == params_.root_cluster;
  return dotdot.first_cluster == parent || to_root;
}

dos::Status Volume::sync_boot_label(std::span<const char> label11) {
  std::array<uint8_t, 512> boot{};
  if (dos::Status s = read_sector(0, boot); !s) return s;
  const size_t label_at = params_.boot_label_offset();
  if (boot[params_.boot_signature_offset()] != 0x29 || label11.size() != 11) {
    return dos::Status::Ok();
  }
  if (std::equal(label11.begin(), label11.end(), boot.begin() + label_at)) return dos::Status::Ok();
  std::copy(label11.begin(), label11.end(), boot.begin() + label_at);
  if (dos::Status s = write_sector(0, boot); !s) return s;
  if (params_.backup_boot_sector != 0) return write_sector(params_.backup_boot_sector, boot);
  return dos::Status::Ok();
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
  // The entry and the long-name entries that belong to it (right before it, each with its
  // checksum) are held together, so a commit never comes between them.
  std::vector<DirSlot> deleted = {*it};
  while (it != slots->begin()) {
    --it;
    if (slot_kind(it->bytes) != SlotKind::kLongName || it->bytes[13] != checksum) break;
    deleted.push_back(*it);
  }
  for (DirSlot& slot : deleted) slot.bytes[0] = kDeletedMark;
  return write_slots(deleted);
}

}  // namespace fat
