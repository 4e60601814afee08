#include "dos/image/image_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "dos/dos_time.h"
#include "dos/fat/free_slots.h"
#include "dos/image/replacement_entry.h"

namespace dos::image {

namespace {

constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;

class ImageFile final : public DriveFile {
 public:
  ImageFile(std::shared_ptr<DiskMount> mount, uint32_t dir, const FoundEntry& found, OpenMode mode,
            bool created, std::optional<fat::ShortEntry> previous)
      : mount_(std::move(mount)),
        epoch_(mount_->epoch()),
        dir_(dir),
        pos_(found.pos),
        entry_(found.entry),
        mode_(mode),
        created_(created),
        previous_(std::move(previous)) {
    mount_->note_open(pos_.byte_offset());
  }

  ~ImageFile() override {
    if (!closed_) (void)close();
  }

  Result<uint32_t> read(std::span<uint8_t> out) override;
  Result<uint32_t> write(std::span<const uint8_t> data) override;
  Result<uint32_t> seek(int32_t offset, SeekOrigin origin) override;
  Status set_stamp(uint16_t time, uint16_t date) override;
  Status close() override;
  void abandon() override;
  void plan_write(uint32_t bytes) override { planned_end_ = position_ + bytes; }

 private:
  // The volume this file was opened on; kCriticalError once the disk has changed under it.
  Result<fat::Volume*> volume();
  // The clusters of the file, read from the FAT once.
  Status load_chain(fat::Volume& volume);
  // Copies bytes between buf and the file from position at, inside the clusters it has.
  Status transfer(fat::Volume& volume, uint64_t at, std::span<uint8_t> read_into,
                  std::span<const uint8_t> write_from);
  Result<uint32_t> write_at_position(fat::Volume& volume, std::span<const uint8_t> data);
  // Before the first cluster of a copy that replaces a previous one: where the copy goes. It
  // goes beside the previous copy, unless only the previous copy's place can hold it: then the
  // previous copy is cut first. Gives the slot of the replacement entry that will hold the new
  // chain, none for a copy planned at one write-out at most; a directory with no slot left for
  // one has the previous copy cut first too.
  Result<std::optional<fat::EntryPos>> place_new_copy(fat::Volume& volume,
                                                      uint64_t clusters_needed);
  // DOS's order: the entry cut to 0 bytes and let go of its chain, which is freed.
  Status cut_previous_copy(fat::Volume& volume);
  // After the chain grew by a write that ends at end: the entry that holds the chain names it,
  // created at holder_slot when that is given. first: the chain has just begun.
  Status name_chain(fat::Volume& volume, const std::optional<fat::EntryPos>& holder_slot,
                    uint64_t end, bool first);
  // The new copy's chain and its replacement entry, gone; the previous copy is untouched.
  Status drop_new_copy(fat::Volume& volume);
  // The close of a copy made beside a previous one.
  Status close_replacement(fat::Volume& volume);
  void stamp_now_unless_given() {
    if (stamp_given_) return;
    const DosStamp now = dos_stamp_now();
    entry_.time = now.time;
    entry_.date = now.date;
  }
  void finish() {
    // After a disk change the marks of the old disk are gone; this file's is not on the new one.
    if (!closed_ && mount_->epoch() == epoch_) mount_->note_closed(pos_.byte_offset());
    closed_ = true;
  }

  std::shared_ptr<DiskMount> mount_;
  uint64_t epoch_;
  uint32_t dir_;
  fat::EntryPos pos_;
  fat::ShortEntry entry_;
  OpenMode mode_;
  bool created_;
  bool closed_ = false;
  bool modified_ = false;
  bool stamp_given_ = false;
  bool chain_loaded_ = false;
  std::vector<uint32_t> clusters_;
  uint64_t position_ = 0;
  // The entry on the disk while the new copy is made beside it, and the replacement entry that
  // holds the new chain meanwhile.
  std::optional<fat::ShortEntry> previous_;
  std::optional<fat::EntryPos> holder_;
  fat::ShortName holder_name_{};
  // Where the writer said its copy ends (plan_write).
  std::optional<uint64_t> planned_end_;
};

Result<fat::Volume*> ImageFile::volume() {
  if (closed_) return DosError::kInvalidHandle;
  auto v = mount_->volume();
  if (!v) return v;
  if (mount_->epoch() != epoch_) return DosError::kCriticalError;
  return v;
}

Status ImageFile::load_chain(fat::Volume& volume) {
  if (chain_loaded_) return Status::Ok();
  auto chain = volume.fat().chain(entry_.first_cluster);
  if (!chain) return chain.error();
  clusters_ = std::move(*chain);
  chain_loaded_ = true;
  return Status::Ok();
}

Status ImageFile::transfer(fat::Volume& volume, uint64_t at, std::span<uint8_t> read_into,
                           std::span<const uint8_t> write_from) {
  const uint32_t cluster_bytes = volume.params().cluster_bytes();
  const size_t length = read_into.empty() ? write_from.size() : read_into.size();
  std::array<uint8_t, 512> sector{};
  size_t done = 0;
  while (done < length) {
    const uint64_t offset = at + done;
    const uint64_t index = offset / cluster_bytes;
    // A size larger than the chain: the data past the chain's end is not on the disk.
    if (index >= clusters_.size()) return DosError::kCriticalError;
    const uint32_t in_cluster = static_cast<uint32_t>(offset % cluster_bytes);
    const uint64_t lba = volume.params().cluster_sector(clusters_[index]) + in_cluster / 512;
    const uint32_t in_sector = in_cluster % 512;
    if (in_sector == 0 && length - done >= 512) {
      // Whole sectors up to the end of the cluster go in one call of the disk.
      const auto count = static_cast<uint32_t>(
          std::min<uint64_t>((cluster_bytes - in_cluster) / 512, (length - done) / 512));
      const size_t bytes = size_t{count} * 512;
      const Status s = read_into.empty()
                           ? volume.write_sectors(lba, count, write_from.subspan(done, bytes))
                           : volume.read_sectors(lba, count, read_into.subspan(done, bytes));
      if (!s) return s;
      done += bytes;
      continue;
    }
    const size_t piece = std::min<size_t>(length - done, 512 - in_sector);
    if (!read_into.empty()) {
      if (Status s = volume.read_sector(lba, sector); !s) return s;
      std::memcpy(read_into.data() + done, sector.data() + in_sector, piece);
    } else {
      if (piece < 512) {
        if (Status s = volume.read_sector(lba, sector); !s) return s;
      }
      std::memcpy(sector.data() + in_sector, write_from.data() + done, piece);
      if (Status s = volume.write_sector(lba, sector); !s) return s;
    }
    done += piece;
  }
  return Status::Ok();
}

Result<uint32_t> ImageFile::read(std::span<uint8_t> out) {
  auto v = volume();
  if (!v) return v.error();
  if (mode_ == OpenMode::kWrite) return DosError::kAccessDenied;
  if (position_ >= entry_.size || out.empty()) return uint32_t{0};
  if (Status s = load_chain(**v); !s) return s.error();
  const size_t count = static_cast<size_t>(std::min<uint64_t>(out.size(), entry_.size - position_));
  if (Status s = transfer(**v, position_, out.first(count), {}); !s) return s.error();
  position_ += count;
  return static_cast<uint32_t>(count);
}

Result<uint32_t> ImageFile::write_at_position(fat::Volume& volume, std::span<const uint8_t> data) {
  const uint32_t cluster_bytes = volume.params().cluster_bytes();
  const uint64_t wanted_end = std::min<uint64_t>(position_ + data.size(), kMaxFileSize);
  const uint64_t clusters_needed = (wanted_end + cluster_bytes - 1) / cluster_bytes;
  // Clusters first, as many as there are: what does not fit is a short write.
  const size_t had = clusters_.size();
  std::optional<fat::EntryPos> holder_slot;
  while (clusters_.size() < clusters_needed) {
    const bool first = clusters_.empty();
    if (first && previous_) {
      auto placed = place_new_copy(volume, clusters_needed);
      if (!placed) return placed.error();
      holder_slot = *placed;
    }
    auto added = volume.allocate_after(first ? 0 : clusters_.back());
    if (!added) {
      if (added.error() == DosError::kDiskFull) break;
      return added.error();
    }
    clusters_.push_back(*added);
    if (first) entry_.first_cluster = *added;
  }
  const uint64_t capacity = static_cast<uint64_t>(clusters_.size()) * cluster_bytes;
  const uint64_t end = std::min(wanted_end, capacity);
  if (clusters_.size() > had) {
    if (Status s = name_chain(volume, holder_slot, end, had == 0); !s) return s.error();
  }
  if (end <= position_) return uint32_t{0};
  const size_t count = static_cast<size_t>(end - position_);
  if (Status s = transfer(volume, position_, {}, data.first(count)); !s) return s.error();
  position_ = end;
  entry_.size = static_cast<uint32_t>(std::max<uint64_t>(entry_.size, end));
  modified_ = true;
  stamp_given_ = false;
  return static_cast<uint32_t>(count);
}

Result<std::optional<fat::EntryPos>> ImageFile::place_new_copy(fat::Volume& volume,
                                                               uint64_t clusters_needed) {
  // The planned end decides, not the first write alone.
  const uint32_t cluster_bytes = volume.params().cluster_bytes();
  uint64_t needed = clusters_needed;
  if (planned_end_) needed = std::max(needed, (*planned_end_ + cluster_bytes - 1) / cluster_bytes);
  const uint64_t free = volume.fat().free_count();
  if (needed > free) {
    auto old_chain = volume.fat().chain(previous_->first_cluster);
    const uint64_t old_clusters = old_chain ? old_chain->size() : 0;
    // What fits nowhere goes beside too: it fails with the previous copy whole.
    if (needed <= free + old_clusters) {
      if (Status s = cut_previous_copy(volume); !s) return s.error();
      return std::optional<fat::EntryPos>();
    }
  }
  // A copy of one write-out at most needs no entry to hold its chain: a kill loses no more.
  if (planned_end_ && *planned_end_ <= fat::Volume::kWriteOutSectors * 512) {
    return std::optional<fat::EntryPos>();
  }
  auto slot = volume.free_slot(dir_);
  if (slot) return std::optional<fat::EntryPos>(*slot);
  if (!fat::is_no_room(slot.error())) return slot.error();
  // A full directory holds no replacement entry: DOS's order then.
  if (Status s = cut_previous_copy(volume); !s) return s.error();
  return std::optional<fat::EntryPos>();
}

Status ImageFile::cut_previous_copy(fat::Volume& volume) {
  fat::ShortEntry cut = entry_;
  cut.first_cluster = 0;
  cut.size = 0;
  cut.time = kEarliestDosStamp.time;
  cut.date = kEarliestDosStamp.date;
  if (Status s = volume.write_entry(pos_, cut); !s) return s;
  const uint32_t old_first = previous_->first_cluster;
  previous_.reset();
  return volume.free_chain(old_first);
}

Status ImageFile::name_chain(fat::Volume& volume, const std::optional<fat::EntryPos>& holder_slot,
                             uint64_t end, bool first) {
  // A file opened to be changed names its first cluster and keeps the rest for its close.
  if (!created_) return first ? volume.write_entry(pos_, entry_) : Status::Ok();
  // The earliest date until the close, so a copy cut short looks older than any source, and
  // the size the chain holds (never more than the source's), so that from the chain's first
  // commit on the disk shows a whole if older file; it never loses the chain to a kill.
  fat::ShortEntry named = entry_;
  named.size = static_cast<uint32_t>(end);
  named.time = kEarliestDosStamp.time;
  named.date = kEarliestDosStamp.date;
  if (!previous_) return volume.write_entry(pos_, named);
  if (holder_slot) {
    holder_ = *holder_slot;
    holder_name_ = replacement_name(mount_->next_replacement_serial());
    mount_->note_open(holder_->byte_offset());
  }
  if (!holder_) return Status::Ok();
  named.name = holder_name_;
  named.attribute = kAttrHidden;
  std::array<uint8_t, 32> bytes{};
  fat::encode_entry(named, bytes);
  return volume.write_slot(*holder_, bytes);
}

Status ImageFile::drop_new_copy(fat::Volume& volume) {
  if (!holder_) return Status::Ok();
  const fat::EntryPos holder = *holder_;
  holder_.reset();
  mount_->note_closed(holder.byte_offset());
  // The entry goes first, then its clusters, so a stop in between leaves lost clusters at worst.
  if (Status s = volume.delete_entry(dir_, holder); !s) return s;
  return volume.free_chain(entry_.first_cluster);
}

Status ImageFile::close_replacement(fat::Volume& volume) {
  if (planned_end_ && entry_.size < *planned_end_) {
    const Status status = drop_new_copy(volume);
    if (status) mount_->note_previous_kept(pos_.byte_offset());
    return status;
  }
  stamp_now_unless_given();
  if (holder_) {
    const fat::EntryPos holder = *holder_;
    holder_.reset();
    mount_->note_closed(holder.byte_offset());
    // The replacement entry goes before the file's entry names the new chain, so the chain never
    // has two entries on the disk; in one directory sector both change in one write.
    if (Status s = volume.delete_entry(dir_, holder); !s) return s;
    if (holder.sector != pos_.sector) {
      if (Status s = volume.commit(); !s) return s;
    }
  }
  if (Status s = volume.write_entry(pos_, entry_); !s) return s;
  const uint32_t old_first = previous_->first_cluster;
  previous_.reset();
  return volume.free_chain(old_first);
}

Result<uint32_t> ImageFile::write(std::span<const uint8_t> data) {
  auto v = volume();
  if (!v) return v.error();
  if (mode_ == OpenMode::kRead) return DosError::kAccessDenied;
  if ((*v)->write_protected()) return DosError::kCriticalError;
  if (data.empty()) return uint32_t{0};
  if (Status s = load_chain(**v); !s) return s.error();
  // A position past the end: the gap reads as zeros.
  if (position_ > entry_.size) {
    const uint64_t target = position_;
    position_ = entry_.size;
    const std::vector<uint8_t> zeros(std::min<uint64_t>(target - position_, 65536), 0);
    while (position_ < target) {
      const size_t piece =
          static_cast<size_t>(std::min<uint64_t>(zeros.size(), target - position_));
      auto put = write_at_position(**v, std::span<const uint8_t>(zeros).first(piece));
      if (!put) return put.error();
      if (*put < piece) return uint32_t{0};
    }
  }
  return write_at_position(**v, data);
}

Result<uint32_t> ImageFile::seek(int32_t offset, SeekOrigin origin) {
  if (closed_) return DosError::kInvalidHandle;
  int64_t base = 0;
  if (origin == SeekOrigin::kCurrent) base = static_cast<int64_t>(position_);
  if (origin == SeekOrigin::kEnd) base = entry_.size;
  const int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(kMaxFileSize)) return DosError::kAccessDenied;
  position_ = static_cast<uint64_t>(target);
  return static_cast<uint32_t>(position_);
}

Status ImageFile::set_stamp(uint16_t time, uint16_t date) {
  if (closed_) return DosError::kInvalidHandle;
  entry_.time = time;
  entry_.date = date;
  stamp_given_ = true;
  return Status::Ok();
}

Status ImageFile::close() {
  if (closed_) return DosError::kInvalidHandle;
  auto v = volume();
  if (!v) {
    finish();
    return v.error();
  }
  fat::Volume& volume = **v;
  if (previous_) {
    const Status status = close_replacement(volume);
    finish();
    return status;
  }
  // A file created or cut by this run is on the disk once it is closed, even when empty.
  if (!modified_ && !stamp_given_ && !created_) {
    finish();
    return Status::Ok();
  }
  if (modified_ || created_) {
    // A file changed through open() needs backing up again; a created one keeps the attribute
    // it was created with, and loses the early date it carried while it was being written.
    if (!created_) entry_.attribute |= kAttrArchive;
    stamp_now_unless_given();
  }
  // The entry is held with the chain until the volume commits them, the chain first: an
  // attribute set right after the close goes out in the same write.
  const Status status = volume.write_entry(pos_, entry_);
  finish();
  return status;
}

void ImageFile::abandon() {
  if (closed_) return;
  if (!created_) {
    (void)close();
    return;
  }
  auto v = volume();
  finish();
  if (!v) return;
  fat::Volume& volume = **v;
  if (previous_) {
    // Cut short: the previous copy stays as it was.
    if (drop_new_copy(volume)) (void)volume.commit();
    return;
  }
  // The entry goes first, then its clusters, so a stop in between leaves lost clusters at worst.
  if (!volume.delete_entry(dir_, pos_)) return;
  if (!volume.free_chain(entry_.first_cluster)) return;
  (void)volume.commit();
}

}  // namespace

std::unique_ptr<DriveFile> make_image_file(std::shared_ptr<DiskMount> mount, uint32_t dir,
                                           const FoundEntry& found, OpenMode mode, bool created,
                                           std::optional<fat::ShortEntry> previous) {
  return std::make_unique<ImageFile>(std::move(mount), dir, found, mode, created,
                                     std::move(previous));
}

}  // namespace dos::image
