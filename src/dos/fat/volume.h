#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "dos/fat/boot_parameters.h"
#include "dos/fat/dir_entry.h"
#include "dos/fat/fat_table.h"
#include "dos/result.h"
#include "media/disk_image.h"

namespace fat {

class DirectoryIndex;

// Where a 32-byte directory entry lies: its sector and its index (0 to 15) in that sector.
struct EntryPos {
  uint64_t sector = 0;
  uint32_t index = 0;
  uint64_t byte_offset() const { return sector * 512 + index * 32ull; }
  bool operator==(const EntryPos&) const = default;
};

// One slot of a directory as it is on the disk.
struct DirSlot {
  EntryPos pos;
  std::array<uint8_t, 32> bytes{};
};

// A mounted FAT12, FAT16 or FAT32 volume over a disk image: sectors, the FAT and directories.
// Directories are named by their first cluster, 0 for the root (the fixed root area, or on FAT32
// the chain from the root cluster). Every failure of the disk (missing, unreadable, past its end,
// write-protected) and every damaged structure is kCriticalError.
//
// The FAT is read by sectors as needed. Data sectors go to the disk image as they are written;
// changed FAT sectors and written directory sectors are held here and go out together at a
// commit: every FAT sector to every active copy first, then the directory sectors, then the
// image writes all of it out in that order. A directory entry is therefore never on the disk
// before its data and the chain it names, and a new entry appears on the disk whole. Freeing a
// chain commits first, so an entry that let go of it is on the disk before the FAT frees it and
// before new data lands in its clusters. A commit is made at flush(), before and after a chain is
// freed, past a few dozen held directory and FAT sectors, and after every 32 KiB of data. On FAT32
// the FSInfo free count is set to unknown on the disk before the first FAT change reaches it and
// made true again by flush().
class Volume {
 public:
  // The data sectors held back at most before a commit writes them out with the FAT and the
  // directory sectors that name them: one write-out, the most a kill can leave lost.
  static constexpr uint64_t kWriteOutSectors = 64;

  // Reads and checks the boot sector (and on FAT32 the FSInfo sector); the FAT is read later, as
  // needed. kCriticalError for a blank disk, a disk without valid FAT parameters, or an unreadable
  // boot sector.
  static dos::Result<std::unique_ptr<Volume>> mount(media::DiskImage& image);

  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  ~Volume();

  const BootParameters& params() const { return params_; }
  media::DiskImage& image() { return image_; }
  bool write_protected() const { return image_.write_protected(); }

  // Whole sectors of the volume (512 bytes each); a run of them in one call of the disk (one check
  // of write protection for the run).
  dos::Status read_sector(uint64_t sector, std::span<uint8_t> out);
  dos::Status write_sector(uint64_t sector, std::span<const uint8_t> in);
  dos::Status read_sectors(uint64_t first, uint32_t count, std::span<uint8_t> out);
  dos::Status write_sectors(uint64_t first, uint32_t count, std::span<const uint8_t> in);

  FatTable& fat() { return fat_; }
  // The short entry in a 32-byte slot; on FAT12 and FAT16 the high cluster word is no part of it.
  ShortEntry decode(std::span<const uint8_t> slot) const;
  // A free cluster marked as the end of a chain and, when last is a cluster, linked after it:
  // never one that a FAT entry points to or a directory entry names, whatever the FAT says of it
  // (the tree is walked for those once, at the first allocation or free). kDiskFull when no
  // cluster is free. The FAT change stays in memory until commit().
  dos::Result<uint32_t> allocate_after(uint32_t last);
  // Commits what is held, then frees the chain from first on, as far as it is the file's own
  // (FatTable::free_chain). The entry that named first has let go of it; a chain another entry
  // names too stays. Freed entries of more than one write-out's worth of clusters are committed
  // at once, fewer go out with the next commit.
  dos::Status free_chain(uint32_t first);
  // Writes the FAT sectors changed since the last commit to every active FAT copy, then the held
  // directory sectors, and has the image write them out. A FAT sector that could not be written
  // to every copy stays changed, and so does every one after it, and every directory sector.
  dos::Status commit();
  // commit(), the FSInfo sector made true, then everything the image holds back.
  dos::Status flush();

  // The sectors of a directory in order: the fixed root area, or the clusters of the chain.
  dos::Result<std::vector<uint64_t>> directory_sectors(uint32_t dir);
  // Every slot of a directory before its end mark (deleted and long-name slots included).
  dos::Result<std::vector<DirSlot>> read_slots(uint32_t dir);
  // The same slots, one after another, until visit returns true; whether one did.
  dos::Result<bool> find_slot(uint32_t dir, const std::function<bool(const DirSlot&)>& visit);
  dos::Status write_slot(const EntryPos& pos, std::span<const uint8_t> bytes);
  // Writes several slots (a short entry and its long-name entries), all of them held before a
  // commit may come, so that they reach the disk together.
  dos::Status write_slots(std::span<const DirSlot> slots);
  // Writes the fields of entry into the slot at pos, keeping the bytes it has no field for.
  dos::Status write_entry(const EntryPos& pos, const ShortEntry& entry);
  // A slot for a new entry: the first deleted one, else the end mark (the slot after it becomes
  // the end mark). A full subdirectory, or a full FAT32 root, grows by a zeroed cluster; a full
  // fixed root is kAccessDenied. (find_free_slots, for one slot.)
  dos::Result<EntryPos> free_slot(uint32_t dir);
  // Whether an entry of directory parent that names cluster as a subdirectory names a directory:
  // cluster is a data cluster whose chain does not loop, and its first two entries are "." (the
  // cluster itself) and ".." (parent, 0 for the root). Anything else is a damaged directory.
  // kCriticalError only when the disk cannot be read.
  dos::Result<bool> is_subdirectory(uint32_t cluster, uint32_t parent);
  // Keeps the label copy of a boot sector that has an extended boot record (signature 29h at
  // 26h, on FAT32 at 42h) equal to the root's label entry, and the FAT32 backup boot sector equal
  // to the boot sector; a boot sector without one is left as it is, since the label's place may
  // be part of its boot program there.
  dos::Status sync_boot_label(std::span<const char> label11);
  // Marks the short entry at pos deleted, and the long-name entries that belong to it.
  dos::Status delete_entry(uint32_t dir, const EntryPos& pos);

  // The index of directory dir as its slots are now (DirectoryIndex), read at its first use and
  // kept true by every write of this volume (dropped when a FAT change reaches the directory's
  // chain); nullptr while indexes are off, and for a directory whose sectors cannot all be read
  // (it is then searched slot by slot, as without one).
  // A count of the writes of directory sectors: a listing read before stays true while it holds.
  uint64_t directory_changes() const { return directory_changes_; }
  DirectoryIndex* name_index(uint32_t dir);
  // Whether directories are indexed (the default), or every search passes over the slots.
  void set_name_index(bool on);

 private:
  Volume(media::DiskImage& image, const BootParameters& params);
  // The FSInfo sector with this free count and next free cluster (0xFFFFFFFF: unknown).
  dos::Status write_fsinfo(uint32_t free_count, uint32_t next_free);
  // Before the first change of the FAT: what the tree names is noted (named_clusters.h), and the
  // FAT copies are mended (mend_fat_copies).
  void prepare_fat_changes();
  // A run cut off between the copies of a FAT sector leaves them different, which fsck.fat
  // reports: every sector of a mirrored copy that differs from the active copy (the one written
  // first) is written again to every copy with the next commit. Only where a cut run may have
  // left them so: FAT12 and FAT16 (whose FATs are small), and FAT32 unless its FSInfo sector gave
  // a free count, which the end of every run leaves and its first FAT change takes away.
  void mend_fat_copies();
  // What commit() writes, in its order.
  dos::Status write_held();
  // Holds a written directory sector until the next commit.
  dos::Status write_directory_sector(uint64_t sector, std::span<const uint8_t> data);
  // The same without the commit that too many held sectors call for, and that commit.
  dos::Status hold_directory_sector(uint64_t sector, std::span<const uint8_t> data);
  dos::Status commit_if_held_too_much();

  media::DiskImage& image_;
  BootParameters params_;
  FatTable fat_;
  uint32_t allocation_hint_ = 1;
  // Directory sectors written since the last commit, by sector.
  std::map<uint64_t, std::array<uint8_t, 512>> held_directory_;
  // Data sectors written since the last commit, and whether a commit is under way.
  uint64_t data_held_ = 0;
  bool committing_ = false;
  // The FSInfo sector on the disk says its free count is unknown (so FAT changes may reach it).
  bool fsinfo_unknown_ = false;
  // The FSInfo sector gave a free count at the mount.
  bool free_count_given_ = false;
  // The directory indexes by directory, and the directories (with the sector's place among
  // theirs) each indexed sector belongs to: more than one only in a damaged volume.
  void drop_index(uint32_t dir);
  bool index_names_ = true;
  uint64_t directory_changes_ = 0;
  std::map<uint32_t, std::unique_ptr<DirectoryIndex>> indexes_;
  std::multimap<uint64_t, std::pair<uint32_t, size_t>> indexed_sectors_;
  // The clusters of the indexed directories' chains, and their directories: a FAT change to one
  // of them changes the directory's sectors.
  std::unordered_multimap<uint32_t, uint32_t> indexed_clusters_;
  // The indexed directories whose chain a FAT change reached since.
  std::set<uint32_t> chain_changed_;
};

}  // namespace fat
