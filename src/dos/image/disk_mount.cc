#include "dos/image/disk_mount.h"

#include <utility>

#include "dos/fat/directory_index.h"
#include "dos/fat/named_entries.h"
#include "dos/image/replacement_entry.h"

namespace dos::image {

DiskMount::DiskMount(std::unique_ptr<media::DiskImage> image, bool index_names)
    : owned_(std::move(image)), index_names_(index_names) {}

DiskMount::DiskMount(media::FloppySlot& slot, bool index_names)
    : slot_(&slot), index_names_(index_names) {}

bool names_file_or_directory(const fat::ShortEntry& entry) {
  return (entry.attribute & kAttrVolumeLabel) == 0 && entry.name[0] != '.' &&
         !is_replacement_name(entry.name);
}

media::DiskImage* DiskMount::disk() { return slot_ != nullptr ? slot_->disk() : owned_.get(); }

std::optional<uint64_t> DiskMount::listing_generation() const {
  const media::DiskImage* now = slot_ != nullptr ? slot_->disk() : owned_.get();
  const uint64_t change = slot_ != nullptr ? slot_->change_count() : 0;
  if (!volume_ || now != mounted_disk_ || change != mounted_change_ ||
      now->generation() != mounted_generation_) {
    return std::nullopt;
  }
  return (epoch_ << 40) + volume_->directory_changes();
}

Result<fat::Volume*> DiskMount::volume() {
  media::DiskImage* now = disk();
  const uint64_t change = slot_ != nullptr ? slot_->change_count() : 0;
  if (volume_ && now == mounted_disk_ && change == mounted_change_ &&
      now->generation() == mounted_generation_) {
    return volume_.get();
  }
  // Another disk, or one the diskette BIOS wrote: what was read of the old one is stale, and its
  // FAT must not be written over the new content.
  if (volume_) {
    volume_.reset();
    open_entries_.clear();
    previous_kept_.reset();
    swept_.clear();
  }
  ++epoch_;
  if (now == nullptr) return DosError::kCriticalError;
  auto mounted = fat::Volume::mount(*now);
  if (!mounted) return mounted.error();
  volume_ = std::move(mounted.value());
  volume_->set_name_index(index_names_);
  mounted_disk_ = now;
  mounted_change_ = change;
  mounted_generation_ = now->generation();
  return volume_.get();
}

Result<fat::Volume*> DiskMount::writable_volume() {
  auto v = volume();
  if (!v) return v;
  // Once per operation: the writes it makes take this answer.
  if ((*v)->image().check_writable() == media::MediaStatus::kWriteProtected) {
    return DosError::kCriticalError;
  }
  return v;
}

Result<uint32_t> DiskMount::find_directory(fat::Volume& volume, const DrivePath& path,
                                           size_t depth) {
  uint32_t dir = 0;
  for (size_t i = 0; i < depth && i < path.size(); ++i) {
    auto found = find_entry(volume, dir, path[i]);
    if (!found)
      return found.error() == DosError::kCriticalError ? DosError::kCriticalError
                                                       : DosError::kPathNotFound;
    if (!found->has_value() || ((*found)->entry.attribute & kAttrDirectory) == 0) {
      return DosError::kPathNotFound;
    }
    const uint32_t cluster = (*found)->entry.first_cluster;
    // A damaged directory is no directory: DOS finds no path through it.
    auto sound = volume.is_subdirectory(cluster, dir);
    if (!sound) return sound.error();
    if (!*sound) return DosError::kPathNotFound;
    dir = cluster;
  }
  return dir;
}

Result<std::optional<FoundEntry>> DiskMount::find_entry(fat::Volume& volume, uint32_t dir,
                                                        const std::string& name) {
  const std::optional<fat::ShortName> wanted = fat::lookup_name(name);
  std::optional<FoundEntry> result;
  if (const fat::DirectoryIndex* index = volume.name_index(dir)) {
    if (!wanted) return result;
    for (const fat::NamedEntry* named : index->with_short_name(*wanted)) {
      if (!names_file_or_directory(named->entry)) continue;
      result = FoundEntry{named->entry, named->slot.pos, named->long_name()};
      break;
    }
    return result;
  }
  // The directory is read as far as the entry (all of it when there is none), and read even for
  // a name DOS cannot store, so a damaged directory shows either way.
  auto found = fat::visit_named_entries(volume, dir, [&](const fat::NamedEntry& named) {
    if (!wanted) return false;
    const fat::ShortEntry& entry = named.entry;
    if (!names_file_or_directory(entry) || !fat::same_name(entry.name, *wanted)) return false;
    result = FoundEntry{entry, named.slot.pos, named.long_name()};
    return true;
  });
  if (!found) return found.error();
  return result;
}

void DiskMount::note_closed(uint64_t entry_offset) {
  if (auto it = open_entries_.find(entry_offset); it != open_entries_.end()) {
    open_entries_.erase(it);
  }
}

Status DiskMount::flush() {
  // A volume of a disk that has left the drive is not written: its image may be gone.
  const uint64_t change = slot_ != nullptr ? slot_->change_count() : 0;
  if (!volume_ || change != mounted_change_ || disk() != mounted_disk_) return Status::Ok();
  if (mounted_disk_->generation() != mounted_generation_) return Status::Ok();
  if (Status s = volume_->flush(); !s) return s;
  // Written out for good: the disk may be taken out, or the machine turned off, after this.
  return mounted_disk_->sync() == media::MediaStatus::kOk ? Status::Ok()
                                                          : Status(DosError::kCriticalError);
}

}  // namespace dos::image
