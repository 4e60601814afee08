#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "dos/drive.h"
#include "dos/fat/dir_entry.h"
#include "dos/fat/volume.h"
#include "dos/find_data.h"
#include "dos/result.h"
#include "media/disk_image.h"
#include "media/floppy_slot.h"

namespace dos::image {

// A short entry found in a directory, with where it lies and the name it is known by
// (fat::NamedEntry::long_name).
struct FoundEntry {
  fat::ShortEntry entry;
  fat::EntryPos pos;
  std::string long_name;
};

// The disk now in an image drive and its mounted volume, shared by the drive and its open files.
// The volume is read afresh (boot sector, FAT, root) whenever the disk in a floppy slot changed or
// the diskette BIOS wrote to it; an open file of an earlier disk then fails with kCriticalError.
class DiskMount {
 public:
  // A fixed drive owns its image; a floppy drive looks at the disk of its slot.
  // index_names: the volumes keep an index of each directory (fat::DirectoryIndex); without
  // it every look-up passes over the directory's slots.
  explicit DiskMount(std::unique_ptr<media::DiskImage> image, bool index_names = true);
  explicit DiskMount(media::FloppySlot& slot, bool index_names = true);
  DiskMount(const DiskMount&) = delete;
  DiskMount& operator=(const DiskMount&) = delete;

  bool removable() const { return slot_ != nullptr; }
  media::FloppySlot* slot() { return slot_; }
  // The disk in the drive; nullptr for an empty floppy drive.
  media::DiskImage* disk();

  // The volume of the disk now in the drive. kCriticalError when the drive is empty, the disk
  // blank, unformatted or unreadable.
  Result<fat::Volume*> volume();
  // The same, for an operation that writes: a write-protected disk is kCriticalError too.
  Result<fat::Volume*> writable_volume();
  // Raised at every fresh read of a disk: an open file keeps the value it was opened under.
  uint64_t epoch() const { return epoch_; }
  // A number that moves whenever a listing of the mounted volume may have changed (a directory
  // written, another volume mounted); nothing while the volume mounted is not the disk's now (the
  // next look reads it afresh).
  std::optional<uint64_t> listing_generation() const;

  // The first cluster of the directory named by path (0 for the root). kPathNotFound when a
  // component is missing, no directory or a damaged directory (Volume::is_subdirectory);
  // kCriticalError when the disk cannot be read.
  Result<uint32_t> find_directory(fat::Volume& volume, const DrivePath& path, size_t depth);
  // The file or directory called name in directory dir (never the label, "." or ".."); nothing
  // when there is none.
  Result<std::optional<FoundEntry>> find_entry(fat::Volume& volume, uint32_t dir,
                                               const std::string& name);

  // Entries held open, by the byte offset of their directory entry: they are not deleted or cut
  // under an open file.
  void note_open(uint64_t entry_offset) { open_entries_.insert(entry_offset); }
  void note_closed(uint64_t entry_offset);
  bool is_open(uint64_t entry_offset) const { return open_entries_.count(entry_offset) != 0; }

  // The entry whose new copy was given up at its close, so the previous copy stays whole: the
  // delete of that cut copy, which the program makes next, has nothing left to delete. Any
  // other change through the drive forgets it.
  void note_previous_kept(uint64_t entry_offset) { previous_kept_ = entry_offset; }
  std::optional<uint64_t> take_previous_kept() { return std::exchange(previous_kept_, {}); }
  // True the first time a file is written into directory dir of this disk (the time to sweep it
  // of what a killed run left).
  bool first_write_into(uint32_t dir) { return swept_.insert(dir).second; }
  // A number for the name of a replacement entry, another each time.
  uint32_t next_replacement_serial() { return replacement_serial_++; }

  // Writes out the FAT, the FSInfo sector and what the image holds back, and makes it durable.
  Status flush();

 private:
  media::FloppySlot* slot_ = nullptr;
  std::unique_ptr<media::DiskImage> owned_;
  std::unique_ptr<fat::Volume> volume_;
  // The disk the volume was read from.
  media::DiskImage* mounted_disk_ = nullptr;
  uint64_t mounted_change_ = 0;
  uint64_t mounted_generation_ = 0;
  uint64_t epoch_ = 0;
  std::multiset<uint64_t> open_entries_;
  std::optional<uint64_t> previous_kept_;
  std::set<uint32_t> swept_;
  uint32_t replacement_serial_ = 0;
  bool index_names_ = true;
};

// Whether a short entry is one a path names: not the label, "." or "..", nor a replacement entry.
bool names_file_or_directory(const fat::ShortEntry& entry);

}  // namespace dos::image
