#include "dos/image/image_drive.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "dos/dos_time.h"
#include "dos/fat/byte_order.h"
#include "dos/fat/directory_index.h"
#include "dos/fat/entry_placement.h"
#include "dos/fat/free_slots.h"
#include "dos/fat/long_name.h"
#include "dos/fat/named_entries.h"
#include "dos/image/disk_mount.h"
#include "dos/image/image_file.h"
#include "dos/image/replacement_entry.h"
#include "dos/label_rule.h"

namespace dos {

namespace {

using fat::store16;
using image::DiskMount;
using image::FoundEntry;

// The attribute bits a file or directory entry may carry besides the directory bit.
constexpr uint8_t kSettableAttributes = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

fat::ShortEntry new_entry(const fat::ShortName& name, uint8_t attribute, uint32_t cluster,
                          DosStamp stamp = dos_stamp_now()) {
  fat::ShortEntry entry;
  entry.name = name;
  entry.attribute = attribute;
  entry.time = stamp.time;
  entry.date = stamp.date;
  entry.first_cluster = cluster;
  return entry;
}

// A new entry's slot bytes: the fields, and now as its creation and access stamp.
std::array<uint8_t, 32> entry_bytes(const fat::ShortEntry& entry) {
  std::array<uint8_t, 32> bytes{};
  fat::encode_entry(entry, bytes);
  const DosStamp now = dos_stamp_now();
  store16(bytes, fat::entry_offset::kCreateTime, now.time);
  store16(bytes, fat::entry_offset::kCreateDate, now.date);
  store16(bytes, fat::entry_offset::kAccessDate, now.date);
  return bytes;
}

// Free space in DOS's 16-bit fields as DOS 7 gives it for a large volume: clusters counted in
// units of at most 32 KiB, both counts clamped to FFFFh, never wrapped, so a large empty volume
// shows as 2 GiB free, not as nearly full.
DiskSpace clamped_space(uint32_t sectors_per_cluster, uint64_t total, uint64_t free) {
  DiskSpace space;
  space.bytes_per_sector = 512;
  while (total > 0xFFFF && sectors_per_cluster < 64) {
    sectors_per_cluster *= 2;
    total /= 2;
    free /= 2;
  }
  space.sectors_per_cluster = static_cast<uint16_t>(sectors_per_cluster);
  space.total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total, 0xFFFF));
  space.free_clusters = static_cast<uint16_t>(std::min<uint64_t>(free, space.total_clusters));
  return space;
}

// The two operations that make an entry, for what a failure of the FAT layer is to each.
enum class Making : uint8_t { kDirectory, kFile };

// A failure met while making an entry, as DOS reports it. The FAT layer says kDiskFull when no
// cluster is free, kAccessDenied when a directory has no slot and cannot grow (fat::is_no_room),
// and kFileNotFound for a path that names no entry at all (the root). DOS refuses a directory it
// cannot make with access denied, whatever the cause; a file that finds no room is a full disk to
// the copy (a new floppy is asked for, a fixed disk ends the job). Other errors stay as they are.
DosError making_error(Making making, DosError error) {
  if (error == DosError::kFileNotFound) return DosError::kAccessDenied;
  if (!fat::is_no_room(error)) return error;
  return making == Making::kDirectory ? DosError::kAccessDenied : DosError::kDiskFull;
}

DirEntry to_dir_entry(const fat::ShortEntry& entry, std::string long_name) {
  DirEntry out;
  out.name = fat::display_name(entry.name);
  out.attribute = entry.attribute;
  out.time = entry.time;
  out.date = entry.date;
  out.size = (entry.attribute & kAttrDirectory) ? 0 : entry.size;
  out.long_name = std::move(long_name);
  return out;
}

// The parent directory of path and the entry at its end, if any.
struct Located {
  fat::Volume* volume = nullptr;
  uint32_t dir = 0;
  std::optional<FoundEntry> found;
};

class ImageDrive final : public Drive {
 public:
  ImageDrive(std::shared_ptr<DiskMount> mount, NameMode names)
      : mount_(std::move(mount)), long_names_(names == NameMode::kLongNames) {}
  ~ImageDrive() override { (void)mount_->flush(); }

  bool is_removable() const override { return mount_->removable(); }
  Result<Listing> list(const DrivePath& dir) override;
  Result<DirEntry> stat(const DrivePath& path) override;
  Status check_directory(const DrivePath& path) override;
  Result<DirEntry> find_long_name(const DrivePath& dir, std::string_view long_name) override;
  bool keeps_long_name(std::string_view long_name) const override {
    return long_names_ && fat::storable_long_name(long_name);
  }
  Status make_directory_named(const DrivePath& path, std::string_view long_name) override;
  Result<DiskSpace> free_space() override;
  Result<std::unique_ptr<DriveFile>> open(const DrivePath& path, OpenMode mode) override;
  Result<std::unique_ptr<DriveFile>> create_named(const DrivePath& path, uint8_t attribute,
                                                  std::string_view long_name) override;
  Status remove(const DrivePath& path) override;
  Status set_attributes(const DrivePath& path, uint8_t attribute) override;
  Result<std::string> find_label() override;
  Status create_label(const std::string& label11) override;
  Status rename_label(const std::string& old_label11, const std::string& new_label11) override;
  std::string file_identity(const DrivePath& path) override;
  void change_disk() override;
  void flush() override { (void)mount_->flush(); }
  LostNames lost_names() const override { return lost_; }
  std::optional<uint64_t> listing_generation() const override {
    return mount_->listing_generation();
  }

 private:
  // Finds the parent of a non-empty path and the entry its last component names.
  Result<Located> locate(const DrivePath& path, bool for_write);
  // The root's volume-label entry, if any.
  Result<std::optional<FoundEntry>> label_entry(fat::Volume& volume);
  // The entry the program sees: the long name only where the drive keeps long names.
  DirEntry shown(const FoundEntry& found) const {
    return to_dir_entry(found.entry, long_names_ ? found.long_name : std::string());
  }
  // The entry of directory dir known by long_name (fat::same_long_name); nothing when none is,
  // and then, where listed is given and dir has no index, the names of every entry of dir in it
  // (one pass serves both).
  Result<std::optional<FoundEntry>> find_known_as(fat::Volume& volume, uint32_t dir,
                                                  std::string_view long_name,
                                                  fat::ListedNames* listed = nullptr);
  // The names held in dir: its index, else what a pass listed.
  static const fat::HeldNames& held_names(fat::Volume& volume, uint32_t dir,
                                          const fat::ListedNames& listed) {
    const fat::DirectoryIndex* index = volume.name_index(dir);
    return index != nullptr ? *index : static_cast<const fat::HeldNames&>(listed);
  }
  // The long name an entry is to be made under: long_name where the drive keeps long names and
  // FAT can hold it; else empty, and the entry goes by the DOS name asked, as DOS alone would
  // make it (lost tells whether a long name was given up).
  std::string_view kept_name(std::string_view long_name, bool& lost) const;
  // create_named under the name kept_name gave (lost: the long name asked was given up).
  Result<std::unique_ptr<DriveFile>> create_kept(const DrivePath& path, uint8_t attribute,
                                                 std::string_view long_name, bool lost,
                                                 std::string_view asked_name);
  // Places a new entry of dir under the DOS name asked (or an alias) known by long_name, and
  // counts a long name it could not keep.
  Result<fat::EntryPlacement> place(fat::Volume& volume, uint32_t dir, const fat::ShortName& asked,
                                    std::string_view long_name, const fat::HeldNames& taken);

  // Whether an entry is known by its 8.3 name alone (it has no long-name entries of its own).
  static bool known_by_dos_name(const FoundEntry& found) {
    return fat::same_long_name(found.long_name, fat::short_name_as_long(found.entry.name, 0));
  }
  void note_lost(std::string_view long_name) {
    if (lost_.count++ == 0) lost_.first = std::string(long_name);
  }

  std::shared_ptr<DiskMount> mount_;
  const bool long_names_;
  LostNames lost_;
  // The long names this run gave up for want of room, by directory (first cluster) and name
  // key: the DOS name their entry went by. Only for the disk that is in.
  std::map<std::pair<uint32_t, std::string>, std::string> given_up_;
};

Result<Located> ImageDrive::locate(const DrivePath& path, bool for_write) {
  auto v = for_write ? mount_->writable_volume() : mount_->volume();
  if (!v) return v.error();
  if (for_write) (void)mount_->take_previous_kept();
  Located located;
  located.volume = *v;
  if (path.empty()) return DosError::kFileNotFound;
  auto dir = mount_->find_directory(**v, path, path.size() - 1);
  if (!dir) return dir.error();
  located.dir = *dir;
  auto found = mount_->find_entry(**v, *dir, path.back());
  if (!found) return found.error();
  located.found = *found;
  return located;
}

Result<Listing> ImageDrive::list(const DrivePath& dir) {
  auto v = mount_->volume();
  if (!v) return v.error();
  auto cluster = mount_->find_directory(**v, dir, dir.size());
  if (!cluster) return cluster.error();
  auto entries = std::make_shared<std::vector<DirEntry>>();
  // A damaged directory (or one whose first sector cannot be read), and a second entry for a
  // directory already listed, are passed over, so a walk of the tree visits every directory once
  // at most.
  std::set<uint32_t> directories;
  auto read = fat::visit_named_entries(**v, *cluster, [&](const fat::NamedEntry& named) {
    const fat::ShortEntry& entry = named.entry;
    if ((entry.attribute & kAttrVolumeLabel) || entry.name[0] == '.') return false;
    if (image::is_replacement_name(entry.name)) return false;
    if (entry.attribute & kAttrDirectory) {
      auto sound = (*v)->is_subdirectory(entry.first_cluster, *cluster);
      if (!sound || !*sound || !directories.insert(entry.first_cluster).second) return false;
    }
    entries->push_back(to_dir_entry(entry, long_names_ ? named.long_name() : std::string()));
    return false;
  });
  if (!read) return read.error();
  return Listing(std::move(entries));
}

Result<DirEntry> ImageDrive::stat(const DrivePath& path) {
  auto located = locate(path, false);
  if (!located) return located.error();
  if (!located->found) return DosError::kFileNotFound;
  return shown(*located->found);
}

Status ImageDrive::check_directory(const DrivePath& path) {
  auto v = mount_->volume();
  if (!v) return v.error();
  auto cluster = mount_->find_directory(**v, path, path.size());
  if (!cluster) return cluster.error();
  return Status::Ok();
}

Result<std::optional<FoundEntry>> ImageDrive::find_known_as(fat::Volume& volume, uint32_t dir,
                                                            std::string_view long_name,
                                                            fat::ListedNames* listed) {
  std::optional<FoundEntry> result;
  // Whether the entry is the one known by long_name: not the label, "." or "..", and a directory
  // only when it is sound (a damaged directory is no entry, as in a listing).
  const auto is_it = [&](const fat::NamedEntry& named) {
    const fat::ShortEntry& entry = named.entry;
    if ((entry.attribute & kAttrVolumeLabel) || entry.name[0] == '.') return false;
    if (entry.attribute & kAttrDirectory) {
      auto sound = volume.is_subdirectory(entry.first_cluster, dir);
      if (!sound || !*sound) return false;
    }
    return true;
  };
  if (const fat::DirectoryIndex* index = volume.name_index(dir)) {
    for (const fat::NamedEntry* named : index->with_long_name(long_name)) {
      if (!is_it(*named)) continue;
      result = FoundEntry{named->entry, named->slot.pos, named->long_name()};
      break;
    }
    return result;
  }
  auto read = fat::visit_named_entries(volume, dir, [&](const fat::NamedEntry& named) {
    std::string name = named.long_name();
    if (listed != nullptr) listed->add(named.entry.name, name);
    if (!fat::same_long_name(name, long_name) || !is_it(named)) return false;
    result = FoundEntry{named.entry, named.slot.pos, std::move(name)};
    return true;
  });
  if (!read) return read.error();
  return result;
}

std::string_view ImageDrive::kept_name(std::string_view long_name, bool& lost) const {
  lost = false;
  if (!long_names_ || long_name.empty()) return {};
  if (fat::storable_long_name(long_name)) return long_name;
  lost = true;
  return {};
}

Result<fat::EntryPlacement> ImageDrive::place(fat::Volume& volume, uint32_t dir,
                                              const fat::ShortName& asked,
                                              std::string_view long_name,
                                              const fat::HeldNames& taken) {
  auto placement =
      fat::place_entry(volume, dir, asked, long_names_ ? long_name : std::string_view(), taken);
  if (placement && placement->long_name_lost) {
    note_lost(long_name);
    // Found by that long name from now on under the DOS name it went by.
    if (!long_name.empty()) {
      given_up_[{dir, fat::long_name_key(long_name)}] = fat::display_name(placement->name);
    }
  }
  return placement;
}

Result<DirEntry> ImageDrive::find_long_name(const DrivePath& dir, std::string_view long_name) {
  auto v = mount_->volume();
  if (!v) return v.error();
  auto cluster = mount_->find_directory(**v, dir, dir.size());
  if (!cluster) return cluster.error();
  if (!long_names_) return DosError::kFileNotFound;
  auto found = find_known_as(**v, *cluster, long_name);
  if (!found) return found.error();
  if (*found) return shown(**found);
  // A long name this run could not give its entry (no room beside the 8.3 entry) still names it.
  const auto given_up = given_up_.find({*cluster, fat::long_name_key(long_name)});
  if (given_up == given_up_.end()) return DosError::kFileNotFound;
  DrivePath path = dir;
  path.push_back(given_up->second);
  return stat(path);
}

Status ImageDrive::make_directory_named(const DrivePath& path, std::string_view long_name) {
  const std::string_view asked_name = long_name;
  bool lost = false;
  long_name = kept_name(long_name, lost);
  auto located = locate(path, true);
  if (!located) return making_error(Making::kDirectory, located.error());
  fat::Volume& volume = *located->volume;
  fat::ListedNames listed;
  if (!long_name.empty()) {
    auto known = find_known_as(volume, located->dir, long_name, &listed);
    if (!known) return known.error();
    if (*known) return DosError::kAccessDenied;
  } else if (located->found) {
    return DosError::kAccessDenied;
  }
  const std::optional<fat::ShortName> name = fat::to_short_name(path.back());
  if (!name) return DosError::kPathNotFound;
  auto slot =
      place(volume, located->dir, *name, long_name, held_names(volume, located->dir, listed));
  if (!slot) return making_error(Making::kDirectory, slot.error());
  auto cluster = volume.allocate_after(0);
  if (!cluster) return making_error(Making::kDirectory, cluster.error());
  // The new directory's cluster is written and allocated before its entry names it.
  const fat::ShortEntry entry = new_entry(slot->name, kAttrDirectory, *cluster);
  std::array<uint8_t, 512> sector{};
  fat::ShortEntry dot = entry;
  dot.name.fill(' ');
  dot.name[0] = '.';
  fat::ShortEntry dotdot = dot;
  dotdot.name[1] = '.';
  dotdot.first_cluster = located->dir;
  const auto dot_bytes = entry_bytes(dot);
  const auto dotdot_bytes = entry_bytes(dotdot);
  std::memcpy(sector.data(), dot_bytes.data(), 32);
  std::memcpy(sector.data() + 32, dotdot_bytes.data(), 32);
  const uint64_t first = volume.params().cluster_sector(*cluster);
  Status status;
  for (uint32_t i = 0; i < volume.params().sectors_per_cluster && status; ++i) {
    status = volume.write_sector(first + i, sector);
    sector.fill(0);
  }
  if (status) status = fat::write_placed_entry(volume, *slot, entry_bytes(entry));
  if (!status && volume.free_chain(*cluster)) (void)volume.commit();
  if (status && lost) note_lost(asked_name);
  return status;
}

Result<DiskSpace> ImageDrive::free_space() {
  auto v = mount_->volume();
  if (!v) return v.error();
  const fat::BootParameters& p = (*v)->params();
  return clamped_space(p.sectors_per_cluster, p.cluster_count, (*v)->fat().free_count());
}

Result<std::unique_ptr<DriveFile>> ImageDrive::open(const DrivePath& path, OpenMode mode) {
  auto located = locate(path, mode != OpenMode::kRead);
  if (!located) return located.error();
  if (!located->found) return DosError::kFileNotFound;
  const fat::ShortEntry& entry = located->found->entry;
  if (entry.attribute & kAttrDirectory) return DosError::kAccessDenied;
  if ((entry.attribute & kAttrReadOnly) && mode != OpenMode::kRead) return DosError::kAccessDenied;
  return make_image_file(mount_, located->dir, *located->found, mode, false);
}

Result<std::unique_ptr<DriveFile>> ImageDrive::create_named(const DrivePath& path,
                                                            uint8_t attribute,
                                                            std::string_view long_name) {
  bool lost = false;
  const std::string_view kept = kept_name(long_name, lost);
  Result<std::unique_ptr<DriveFile>> created = create_kept(path, attribute, kept, lost, long_name);
  // Whichever way the file was made, a long name given up counts once.
  if (created && lost) note_lost(long_name);
  return created;
}

Result<std::unique_ptr<DriveFile>> ImageDrive::create_kept(const DrivePath& path, uint8_t attribute,
                                                           std::string_view long_name, bool lost,
                                                           std::string_view asked_name) {
  auto located = locate(path, true);
  if (!located) return making_error(Making::kFile, located.error());
  fat::Volume& volume = *located->volume;
  attribute &= kSettableAttributes;
  if (Status s = image::sweep_replacement_entries(*mount_, volume, located->dir); !s) {
    return s.error();
  }
  fat::ListedNames listed;
  if (!long_name.empty()) {
    // The entry known by that long name is the one created over, whatever its DOS name; an
    // entry of another long name under the DOS name asked keeps it, and the new one takes an
    // alias.
    auto known = find_known_as(volume, located->dir, long_name, &listed);
    if (!known) return known.error();
    located->found = std::move(*known);
  } else if (lost && located->found && !known_by_dos_name(*located->found)) {
    // A name FAT cannot hold goes by the DOS name asked alone, and an entry of another long name
    // holds that: going over it would replace another file, and an alias could not be found
    // again by the next copy (nothing on the disk would tie it to the name), so it is refused.
    note_lost(asked_name);
    return DosError::kAccessDenied;
  }
  if (located->found) {
    FoundEntry found = *located->found;
    if (found.entry.attribute & (kAttrDirectory | kAttrReadOnly)) return DosError::kAccessDenied;
    if (mount_->is_open(found.pos.byte_offset())) return DosError::kAccessDenied;
    if (found.entry.size > 0 && found.entry.first_cluster != 0) {
      // The previous copy stays whole until the new one is complete (image_file.h).
      const fat::ShortEntry previous = found.entry;
      found.entry.first_cluster = 0;
      found.entry.size = 0;
      found.entry.attribute = attribute;
      return make_image_file(mount_, located->dir, found, OpenMode::kReadWrite, true, previous);
    }
    // Nothing to keep: cut and dated as early as DOS can, so that a copy cut short by a kill looks
    // older than any source. The entry lets go of the chain before the chain is freed: the
    // volume writes it out before the freed FAT entries, and before any new data lands in
    // clusters the old chain held.
    const uint32_t old_chain = found.entry.first_cluster;
    found.entry.first_cluster = 0;
    found.entry.size = 0;
    found.entry.attribute = attribute;
    found.entry.time = kEarliestDosStamp.time;
    found.entry.date = kEarliestDosStamp.date;
    if (Status s = volume.write_entry(found.pos, found.entry); !s) return s.error();
    if (Status s = volume.free_chain(old_chain); !s) return s.error();
    return make_image_file(mount_, located->dir, found, OpenMode::kReadWrite, true);
  }
  const std::optional<fat::ShortName> name = fat::to_short_name(path.back());
  if (!name) return DosError::kPathNotFound;
  auto slot =
      place(volume, located->dir, *name, long_name, held_names(volume, located->dir, listed));
  // A directory that has no slot left and cannot grow (a full FAT12/16 root, no free cluster) is
  // a full disk to the copy.
  if (!slot) return making_error(Making::kFile, slot.error());
  // Dated as early as DOS can until it is closed, as a cut file is above.
  const fat::ShortEntry entry = new_entry(slot->name, attribute, 0, kEarliestDosStamp);
  if (Status s = fat::write_placed_entry(volume, *slot, entry_bytes(entry)); !s) return s.error();
  return make_image_file(mount_, located->dir, FoundEntry{entry, slot->pos, {}},
                         OpenMode::kReadWrite, true);
}

Status ImageDrive::remove(const DrivePath& path) {
  const std::optional<uint64_t> kept = mount_->take_previous_kept();
  auto located = locate(path, true);
  if (!located) return located.error();
  if (!located->found) return DosError::kFileNotFound;
  const FoundEntry& found = *located->found;
  // The delete of a copy cut short that replaced nothing yet: that copy is gone already, and the
  // previous one stays.
  if (kept && *kept == found.pos.byte_offset()) return Status::Ok();
  if (found.entry.attribute & (kAttrDirectory | kAttrReadOnly)) return DosError::kAccessDenied;
  if (mount_->is_open(found.pos.byte_offset())) return DosError::kAccessDenied;
  fat::Volume& volume = *located->volume;
  if (Status s = volume.delete_entry(located->dir, found.pos); !s) return s;
  if (Status s = volume.free_chain(found.entry.first_cluster); !s) return s;
  return volume.commit();
}

Status ImageDrive::set_attributes(const DrivePath& path, uint8_t attribute) {
  auto located = locate(path, true);
  if (!located) return located.error();
  if (!located->found) return DosError::kFileNotFound;
  FoundEntry found = *located->found;
  const bool is_dir = (found.entry.attribute & kAttrDirectory) != 0;
  // Only read-only, hidden, system and archive can change; the directory bit stays as it is.
  if (attribute & ~(kSettableAttributes | kAttrDirectory)) return DosError::kAccessDenied;
  if ((attribute & kAttrDirectory) && !is_dir) return DosError::kAccessDenied;
  found.entry.attribute =
      static_cast<uint8_t>((attribute & kSettableAttributes) | (is_dir ? kAttrDirectory : 0));
  // Held back with the entry's other changes: the program sets attributes right after a close,
  // and both go to the disk in one write of the directory sector.
  return located->volume->write_entry(found.pos, found.entry);
}

Result<std::optional<FoundEntry>> ImageDrive::label_entry(fat::Volume& volume) {
  std::optional<FoundEntry> label;
  auto found = volume.find_slot(0, [&](const fat::DirSlot& slot) {
    if (fat::slot_kind(slot.bytes) != fat::SlotKind::kShort) return false;
    const fat::ShortEntry entry = volume.decode(slot.bytes);
    if ((entry.attribute & kAttrVolumeLabel) == 0) return false;
    label = FoundEntry{entry, slot.pos, {}};
    return true;
  });
  if (!found) return found.error();
  return label;
}

Result<std::string> ImageDrive::find_label() {
  auto v = mount_->volume();
  if (!v) return v.error();
  auto label = label_entry(**v);
  if (!label) return label.error();
  if (!*label) return DosError::kFileNotFound;
  return std::string((*label)->entry.name.data(), (*label)->entry.name.size());
}

Status ImageDrive::create_label(const std::string& label11) {
  if (!label_dos_accepts(label11)) return DosError::kAccessDenied;
  auto v = mount_->writable_volume();
  if (!v) return v.error();
  fat::Volume& volume = **v;
  auto existing = label_entry(volume);
  if (!existing) return existing.error();
  if (*existing) return DosError::kAccessDenied;
  auto slot = volume.free_slot(0);
  if (!slot) return slot.error();
  fat::ShortName name;
  std::memcpy(name.data(), label11.data(), name.size());
  if (Status s = volume.write_slot(*slot, entry_bytes(new_entry(name, kAttrVolumeLabel, 0))); !s) {
    return s;
  }
  if (Status s = volume.sync_boot_label(name); !s) return s;
  return volume.flush();
}

Status ImageDrive::rename_label(const std::string& old_label11, const std::string& new_label11) {
  if (!label_dos_accepts(new_label11)) return DosError::kAccessDenied;
  auto v = mount_->writable_volume();
  if (!v) return v.error();
  fat::Volume& volume = **v;
  auto existing = label_entry(volume);
  if (!existing) return existing.error();
  if (!*existing) return DosError::kFileNotFound;
  FoundEntry found = **existing;
  // The old name as an FCB rename takes it: '?' matches any character.
  if (old_label11.size() != 11) return DosError::kFileNotFound;
  for (size_t i = 0; i < 11; ++i) {
    if (old_label11[i] != '?' && old_label11[i] != found.entry.name[i]) {
      return DosError::kFileNotFound;
    }
  }
  std::memcpy(found.entry.name.data(), new_label11.data(), found.entry.name.size());
  if (Status s = volume.write_entry(found.pos, found.entry); !s) return s;
  if (Status s = volume.sync_boot_label(found.entry.name); !s) return s;
  return volume.flush();
}

std::string ImageDrive::file_identity(const DrivePath& path) {
  media::DiskImage* disk = mount_->disk();
  if (disk == nullptr) return "";
  std::error_code ignored;
  std::filesystem::path where = std::filesystem::weakly_canonical(disk->path(), ignored);
  if (where.empty()) where = disk->path();
  if (path.empty()) {
    return mount_->volume() ? "image:" + where.string() + ":root" : "";
  }
  auto located = locate(path, false);
  if (!located || !located->found) return "";
  return "image:" + where.string() + ":" + std::to_string(located->found->pos.byte_offset());
}

void ImageDrive::change_disk() {
  media::FloppySlot* slot = mount_->slot();
  if (slot == nullptr) return;
  (void)mount_->flush();
  slot->change_disk();
  given_up_.clear();
}

}  // namespace

std::unique_ptr<Drive> make_fixed_image_drive(std::unique_ptr<media::DiskImage> image,
                                              NameMode names, DirectorySearch search) {
  return std::make_unique<ImageDrive>(
      std::make_shared<DiskMount>(std::move(image), search == DirectorySearch::kIndexed), names);
}

std::unique_ptr<Drive> make_floppy_drive(media::FloppySlot& slot, NameMode names,
                                         DirectorySearch search) {
  return std::make_unique<ImageDrive>(
      std::make_shared<DiskMount>(slot, search == DirectorySearch::kIndexed), names);
}

}  // namespace dos
