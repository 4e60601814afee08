#include "dos/host/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/dos_time.h"
#include "dos/find_data.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_file.h"
#include "dos/host/host_root.h"
#include "dos/host/listing_cache.h"
#include "dos/host/replacement_name.h"
#include "dos/host/replacements.h"
#include "dos/host/short_names.h"

namespace dos {
namespace {

// The bits a file's attribute keeps; a directory adds kAttrDirectory.
constexpr uint8_t kFileBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

std::string identity_of(dev_t dev, ino_t ino) {
  return std::to_string(dev) + ":" + std::to_string(ino);
}
std::string identity_of(const struct stat& st) { return identity_of(st.st_dev, st.st_ino); }
std::string identity_of(const HostEntry& item) {
  return identity_of(item.content_dev, item.content_ino);
}

// The longest host name the host's file systems take.
constexpr size_t kLongestHostName = 255;
// Aliases of a long name looked for in a listing before the host is asked whether the name is
// there at all: past these a name has met more clashes than any real directory makes.
constexpr int kAliasesLookedUp = 9;

// True when a long name can be a host name as it is: one component, not "." or "..", within the
// host's length, and none of the names the drive's own temporaries take (those would be hidden
// and later removed as leftovers).
bool usable_host_name(std::string_view name) {
  return !name.empty() && name.size() <= kLongestHostName && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos &&
         !is_replacement_name(name);
}

// Where the last component of a DOS path lives.
struct Place {
  std::string dir_rel;  // root-relative host path of the directory holding it
  HostListing* dir = nullptr;
  std::string dos_name;  // the last component, upper-cased
};

// A host file opened for DOS, with its status as the descriptor showed it.
struct OpenedContent {
  int fd = -1;
  struct stat st {};
};

// What the drive must do when a file it handed out ends.
struct OpenedAs {
  std::string dir_rel;
  std::string dos_name;
  std::string host_name;  // the name it is written under (a temporary, for a created file)
  bool created = false;   // created or cut by this run: abandoning it deletes it
  // For a created file: the name it gets at close, and the identity of the file it replaces.
  std::optional<std::string> final_name;
  std::string replaced_identity;
  // The directory it was created in, held open so that the rename at its close (or the removal
  // of the temporary) happens there, whatever has become of the directory's path meanwhile.
  std::shared_ptr<UniqueFd> dir_fd;
  int dir = -1;               // dir_fd's descriptor, or the root's
  std::string made_identity;  // of the temporary a created file is written as
};

// The entry a new file or directory is made as: the entry it writes (null for a new one) and
// its host name; the place's dos_name is the DOS name it is shown under.
struct NewEntry {
  const HostEntry* item = nullptr;
  std::string host_name;
};

class HostTree final : public std::enable_shared_from_this<HostTree> {
 public:
  HostTree(const std::filesystem::path& root, const HostDriveOptions& options)
      : names_(options.names),
        root_(root, options.walk_components ? Resolution::kComponents : Resolution::kKernel),
        cache_(root_, options.cache_listings, options.counters,
               [this](const std::string& dir_rel) { return replacements_.pending_in(dir_rel); }) {}
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  Result<Listing> list(const DrivePath& dir) {
    if (!root_.usable()) return DosError::kCriticalError;
    cache_.trim();
    Result<Place> place = directory(dir, dir.size());
    if (!place) return place.error();
    return ListingCache::view(
        *place->dir, [&](const HostEntry& item) { return long_name_of(place->dir_rel, item); });
  }

  Result<DirEntry> stat(const DrivePath& path) {
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const HostEntry* item = refresh(*place, place->dir->find(place->dos_name));
    if (item == nullptr) {
      if (std::optional<DirEntry> unheld = unheld_entry(*place)) return *unheld;
      return DosError::kFileNotFound;
    }
    return shown_entry(*place, *item);
  }

  Result<DirEntry> find_long_name(const DrivePath& dir, std::string_view long_name) {
    if (!root_.usable()) return DosError::kCriticalError;
    cache_.trim();
    Result<Place> place = directory(dir, dir.size());
    if (!place) return place.error();
    if (names_ == NameMode::kStrictDos || !usable_host_name(long_name)) {
      return DosError::kFileNotFound;
    }
    const HostEntry* item = refresh(*place, find_known(*place, long_name));
    if (item == nullptr) {
      // A link or a pipe under that very name holds it as it does for stat: the copy is then
      // refused as a read-only file instead of being written through it or beside it.
      if (std::optional<std::string> dos_name = plain_dos_name(long_name)) {
        place->dos_name = *dos_name;
        if (std::optional<DirEntry> unheld = unheld_entry(*place)) return *unheld;
      }
      return DosError::kFileNotFound;
    }
    return shown_entry(*place, *item);
  }

  LostNames lost_names() const { return lost_; }

  Status check_directory(const DrivePath& path) {
    if (!root_.usable()) return DosError::kCriticalError;
    cache_.trim();
    Result<Place> place = directory(path, path.size());
    return place ? Status::Ok() : Status(place.error());
  }

  Status make_directory(const DrivePath& path, std::string_view long_name) {
    if (path.empty()) return DosError::kAccessDenied;
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    Result<NewEntry> made = new_entry(*place, long_name);
    if (!made) return made.error();
    if (made->item != nullptr) return DosError::kAccessDenied;
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) return DosError::kPathNotFound;
    const int dir = fd_of(*dir_fd);
    if (mkdirat(dir, made->host_name.c_str(), 0777) != 0) {
      return errno == EEXIST ? DosError::kAccessDenied
                             : dos_error_from_errno(errno, HostAccess::kWrite);
    }
    std::optional<HostEntry> item =
        read_host_entry(root_, dir, place->dir_rel, made->host_name, nullptr, cache_.keeps());
    if (item) {
      item->entry.name = place->dos_name;
      cache_.entered(place->dir_rel, *place->dir, std::move(*item));
    }
    return Status::Ok();
  }

  Result<DiskSpace> free_space() {
    if (!root_.usable()) return DosError::kCriticalError;
    struct statvfs vfs {};
    if (fstatvfs(root_.fd(), &vfs) != 0) return dos_error_from_errno(errno, HostAccess::kRead);
    const uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
    const uint64_t total = static_cast<uint64_t>(vfs.f_blocks) * unit;
    const uint64_t free = static_cast<uint64_t>(vfs.f_bavail) * unit;
    // 512-byte sectors in clusters of at most 64 sectors, as a FAT16 disk of at most 2 GiB:
    // larger disks show as that, so no program's byte count overflows a signed 32-bit number.
    DiskSpace space;
    space.bytes_per_sector = 512;
    space.sectors_per_cluster = 1;
    while (space.sectors_per_cluster < 64 && total / (512u * space.sectors_per_cluster) > 0xFFFF) {
      space.sectors_per_cluster *= 2;
    }
    const uint64_t cluster = 512u * space.sectors_per_cluster;
    space.total_clusters = static_cast<uint16_t>(std::min<uint64_t>(total / cluster, 0xFFFF));
    space.free_clusters =
        static_cast<uint16_t>(std::min<uint64_t>(free / cluster, space.total_clusters));
    return space;
  }

  Result<std::unique_ptr<DriveFile>> open(const DrivePath& path, OpenMode mode) {
    if (mode != OpenMode::kRead) ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const HostEntry* item = place->dir->find(place->dos_name);
    // A plain file of the listing opened for reading: the open itself reads its entry afresh.
    if (mode == OpenMode::kRead && item != nullptr && !item->is_dir && item->target.empty()) {
      Result<OpenedContent> opened = open_content(*place, *item, O_RDONLY, HostAccess::kRead);
      if (opened && static_cast<uint64_t>(opened->st.st_size) <= kLargestDosSize) {
        const std::string host_name = item->host_name;
        take_fresh_status(*place, *item, opened->st);
        OpenedAs as{
            place->dir_rel, place->dos_name, host_name, false, std::nullopt, {}, nullptr, -1, {}};
        return hand_out(opened->fd, mode, std::move(as), static_cast<uint64_t>(opened->st.st_size));
      }
      if (opened) ::close(opened->fd);
    }
    item = refresh(*place, item);
    if (item == nullptr) {
      return unheld_entry(*place) ? DosError::kAccessDenied : DosError::kFileNotFound;
    }
    if (item->is_dir || item->host_size > kLargestDosSize) return DosError::kAccessDenied;
    if (mode != OpenMode::kRead && (is_read_only(*item) || !item->target.empty())) {
      return DosError::kAccessDenied;  // never written through a link
    }
    int flags = O_RDONLY;
    if (mode == OpenMode::kWrite) flags = O_WRONLY;
    if (mode == OpenMode::kReadWrite) flags = O_RDWR;
    const HostAccess access = mode == OpenMode::kRead ? HostAccess::kRead : HostAccess::kWrite;
    Result<OpenedContent> opened = open_content(*place, *item, flags, access);
    if (!opened) return opened.error();
    OpenedAs as{
        place->dir_rel, place->dos_name, item->host_name, false, std::nullopt, {}, nullptr, -1, {}};
    // The reopening of a file made in this run (create, close, open for writing) is still the
    // copy under way: abandoning it deletes it as well.
    as.created = mode != OpenMode::kRead && made_this_run_.count(identity_of(opened->st)) != 0;
    if (as.created) {
      as.dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
      if (as.dir_fd) as.dir = fd_of(*as.dir_fd);
    }
    return hand_out(opened->fd, mode, std::move(as), static_cast<uint64_t>(opened->st.st_size));
  }

  Result<std::unique_ptr<DriveFile>> create(const DrivePath& path, uint8_t attribute,
                                            std::string_view long_name) {
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    attribute &= kFileBits;
    Result<NewEntry> made = new_entry(*place, long_name);
    if (!made) return made.error();
    const HostEntry* item = made->item;
    if (item != nullptr && (item->is_dir || is_read_only(*item) || !item->target.empty())) {
      return DosError::kAccessDenied;
    }
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) return DosError::kPathNotFound;
    const int dir = fd_of(*dir_fd);
    if (cleaned_.insert(place->dir_rel).second) {
      Replacements::remove_leftovers(dir, cache_.take_leftovers(*place->dir));
    }
    const std::string final_name = made->host_name;
    const mode_t mode =
        item != nullptr ? (item->mode & 07777) : ((attribute & kAttrReadOnly) != 0 ? 0444 : 0666);
    struct stat st {};
    auto [fd, temp_name] = replacements_.make_temporary(dir, mode | S_IWUSR, st);
    if (fd < 0 && item != nullptr && (errno == EACCES || errno == EPERM)) {
      // A directory that takes no new names, holding a file that may be written: the file is
      // cut and written in place, as DOS would.
      return cut_in_place(*place, *item, attribute);
    }
    if (fd < 0) return dos_error_from_errno(errno, HostAccess::kWrite);
    // A replacement keeps the old file's mode (the umask does not take it away); write
    // permission goes when the attribute asks for read-only, the handle staying writable.
    mode_t wanted = item != nullptr ? mode : (st.st_mode & 07777);
    if ((attribute & kAttrReadOnly) != 0) wanted &= 07555;
    if ((st.st_mode & 07777) != wanted && fchmod(fd, wanted) == 0) {
      st.st_mode = (st.st_mode & ~07777u) | wanted;
    }
    OpenedAs as{place->dir_rel, place->dos_name, temp_name, true, final_name, {}, nullptr, -1, {}};
    as.made_identity = identity_of(st);
    as.dir_fd = dir_fd;
    as.dir = dir;
    if (item != nullptr) {
      as.replaced_identity = identity_of(*item);
      replacements_.forget_original(as.replaced_identity);
    }
    replacements_.add_pending(place->dir_rel, {place->dos_name, final_name, temp_name});
    HostEntry fresh;
    fresh.host_name = temp_name;
    fresh.ino = st.st_ino;
    take_status(fresh, st);
    fresh.entry.name = place->dos_name;
    fresh.entry.attribute = shown_attribute(fresh, std::nullopt);
    // Best effort: a file system that refuses the attribute still gets the file.
    (void)store_attribute(root_, dir, fresh, attribute, fd);
    // The directory's time moved with the temporary; it is noted once, when the file takes its
    // name (a look at the directory before that reads it again, the temporary shown as the file).
    cache_.entered(place->dir_rel, *place->dir, std::move(fresh), false);
    made_this_run_.insert(identity_of(st));
    return hand_out(fd, OpenMode::kReadWrite, std::move(as), 0);
  }

  // Cuts an existing file to 0 bytes and opens it for reading and writing.
  Result<std::unique_ptr<DriveFile>> cut_in_place(Place& place, const HostEntry& old,
                                                  uint8_t attribute) {
    Result<OpenedContent> cut = open_content(place, old, O_RDWR | O_TRUNC, HostAccess::kWrite);
    if (!cut) return cut.error();
    HostEntry item = old;
    take_status(item, cut->st);
    made_this_run_.insert(identity_of(cut->st));
    if ((attribute & kAttrReadOnly) != 0 && fchmod(cut->fd, item.mode & 07555) == 0) {
      item.mode &= ~static_cast<mode_t>(0222);
    }
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
    (void)store_attribute(root_, dir_fd ? fd_of(*dir_fd) : root_.fd(), item, attribute, cut->fd);
    OpenedAs as{
        place.dir_rel, place.dos_name, item.host_name, true, std::nullopt, {}, dir_fd, -1, {}};
    as.dir = dir_fd ? fd_of(*dir_fd) : root_.fd();
    cache_.updated(*place.dir, std::move(item));
    return hand_out(cut->fd, OpenMode::kReadWrite, std::move(as), 0);
  }

  Status remove(const DrivePath& path) {
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const HostEntry* item = refresh(*place, place->dir->find(place->dos_name));
    if (item == nullptr) {
      return unheld_entry(*place) ? DosError::kAccessDenied : DosError::kFileNotFound;
    }
    if (item->is_dir || is_read_only(*item)) return DosError::kAccessDenied;
    const std::string identity = identity_of(*item);
    // The cut copy of a failed replacement never took this name: the old file stays.
    if (replacements_.take_kept_original(identity)) return Status::Ok();
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) return DosError::kPathNotFound;
    if (unlinkat(fd_of(*dir_fd), item->host_name.c_str(), 0) != 0) {
      return dos_error_from_errno(errno, HostAccess::kWrite);
    }
    made_this_run_.erase(identity);
    cache_.removed(place->dir_rel, *place->dir, place->dos_name);
    return Status::Ok();
  }

  Status set_attributes(const DrivePath& path, uint8_t attribute) {
    if (path.empty()) return DosError::kAccessDenied;
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const HostEntry* found = refresh(*place, place->dir->find(place->dos_name));
    if (found == nullptr) {
      return unheld_entry(*place) ? DosError::kAccessDenied : DosError::kFileNotFound;
    }
    if ((attribute & kAttrVolumeLabel) != 0) return DosError::kAccessDenied;
    if (!found->is_dir && (attribute & kAttrDirectory) != 0) return DosError::kAccessDenied;
    HostEntry item = *found;
    if (!item.is_dir) {
      const bool want_read_only = (attribute & kAttrReadOnly) != 0;
      if (want_read_only != is_read_only(item)) {
        const mode_t mode = want_read_only ? (item.mode & 07555) : (item.mode | S_IWUSR);
        if (Status changed = change_mode(*place, item, mode & 07777); !changed) {
          return changed;
        }
        item.mode = (item.mode & ~07777u) | (mode & 07777);
        item.entry.attribute = static_cast<uint8_t>((item.entry.attribute & ~kAttrReadOnly) |
                                                    (want_read_only ? kAttrReadOnly : 0));
      }
    }
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) {
      cache_.updated(*place->dir, std::move(item));
      return DosError::kPathNotFound;
    }
    const Status stored = store_attribute(root_, fd_of(*dir_fd), item, attribute);
    cache_.updated(*place->dir, std::move(item));
    return stored;
  }

  std::string file_identity(const DrivePath& path) {
    if (!root_.usable()) return {};
    struct stat st {};
    if (path.empty()) return fstat(root_.fd(), &st) == 0 ? "host:" + identity_of(st) : "";
    Result<Place> place = locate(path);
    if (!place) return {};
    const HostEntry* item = place->dir->find(place->dos_name);
    if (item == nullptr) return {};
    // A name of a directory whose listing is still true leads to the file it led to when the
    // listing was read: another file under that name would have changed the directory. A link
    // may be pointed elsewhere without that, so its target is read again.
    if (!item->target.empty() || !cache_.keeps()) {
      item = refresh(*place, item);
      if (item == nullptr) return {};
    }
    return "host:" + identity_of(*item);
  }

  void flush() {
    for (HostFile* file : open_files_) file->flush_held_back();
  }

  // Moves with every change made through the drive.
  uint64_t generation() const { return generation_; }

 private:
  // The long name an entry of the root-relative directory dir_rel is known by: its host name, or
  // for a file being written under a temporary name the name it will take; empty in strict mode.
  std::string long_name_of(const std::string& dir_rel, const HostEntry& item) const {
    if (names_ == NameMode::kStrictDos) return {};
    if (is_replacement_name(item.host_name)) {
      for (const PendingName& pending : replacements_.pending_in(dir_rel)) {
        if (pending.temp_name == item.host_name) return pending.final_name;
      }
    }
    return item.host_name;
  }

  DirEntry shown_entry(const Place& place, const HostEntry& item) const {
    DirEntry entry = item.entry;
    entry.long_name = long_name_of(place.dir_rel, item);
    return entry;
  }

  // The entry of the place's directory whose host name (or, for a file being written, whose
  // final name) is host_name; nullptr when none. Found by the DOS names the name can have, and
  // only past a long run of clashes by a search of the listing, once the host has shown that the
  // name is there.
  const HostEntry* find_by_host_name(Place& place, std::string_view host_name) {
    for (const PendingName& pending : replacements_.pending_in(place.dir_rel)) {
      if (pending.final_name == host_name) return place.dir->find(pending.dos_name);
    }
    const auto named = [&](const std::string& dos_name) -> const HostEntry* {
      const HostEntry* item = place.dir->find(dos_name);
      return item != nullptr && item->host_name == host_name ? item : nullptr;
    };
    if (std::optional<std::string> plain = plain_dos_name(host_name)) {
      if (const HostEntry* item = named(*plain)) return item;
    }
    for (int attempt = 0; attempt < kAliasesLookedUp; ++attempt) {
      if (const HostEntry* item = named(hashed_alias(host_name, attempt))) return item;
    }
    if (place.dir->holds_unheld(std::string(host_name))) return nullptr;
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
    struct stat st {};
    if (!dir_fd ||
        fstatat(fd_of(*dir_fd), std::string(host_name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return nullptr;
    }
    for (const HostEntry& item : place.dir->items()) {
      if (item.host_name == host_name) return &item;
    }
    return nullptr;
  }

  // The entry of the place's directory known by long_name: the one of that host name, else,
  // where long_name is a valid 8.3 name, one whose host name is that name in another case (as a
  // create by DOS name finds it).
  const HostEntry* find_known(Place& place, std::string_view long_name) {
    if (const HostEntry* item = find_by_host_name(place, long_name)) return item;
    if (!is_valid_short_name(long_name)) return nullptr;
    const HostEntry* item = place.dir->find(upper_case(long_name));
    if (item == nullptr || !is_valid_short_name(item->host_name) ||
        upper_case(item->host_name) != upper_case(long_name)) {
      return nullptr;
    }
    return item;
  }

  // What a create or a make-directory at the place makes. With a long name (kept by the drive
  // and usable as a host name): the entry known by it, else a new entry of that host name shown
  // under the DOS name the name gets in this directory. Otherwise (and for a long name the host
  // cannot take, which is counted as lost): the entry of the DOS name, else a new entry named by
  // the DOS name. place.dos_name is set to the DOS name the entry is shown under.
  Result<NewEntry> new_entry(Place& place, std::string_view long_name) {
    bool named = names_ == NameMode::kLongNames && !long_name.empty();
    if (named && !usable_host_name(long_name)) {
      if (lost_.count++ == 0) lost_.first = std::string(long_name);
      named = false;
    }
    if (!named) {
      const HostEntry* item = refresh(place, place.dir->find(place.dos_name));
      if (item == nullptr && unheld_entry(place)) return DosError::kAccessDenied;
      return NewEntry{item,
                      item != nullptr ? item->host_name : host_name_of_dos_name(place.dos_name)};
    }
    const HostEntry* item = refresh(place, find_known(place, long_name));
    if (item != nullptr) {
      place.dos_name = item->entry.name;
      return NewEntry{item, item->host_name};
    }
    const std::string host_name(long_name);
    if (place.dir->holds_unheld(host_name)) return DosError::kAccessDenied;
    std::string dos_name = free_dos_name(
        host_name, [&](const std::string& name) { return place.dir->find(name) != nullptr; });
    if (dos_name.empty()) return DosError::kAccessDenied;
    place.dos_name = std::move(dos_name);
    return NewEntry{nullptr, host_name};
  }

  // A single-name look-up of a name held by something DOS cannot hold (a link that is not
  // followed, a pipe, a socket, a device): a read-only empty file, so that the copy of that one
  // file is refused and the job goes on. nullopt when nothing holds the name.
  std::optional<DirEntry> unheld_entry(Place& place) {
    // A kept listing was checked against the host just now and knows what its directory holds.
    if (cache_.keeps() && !place.dir->holds_unheld(place.dos_name)) return std::nullopt;
    // Only the very name: an entry of another case hides nothing, the new file goes beside it.
    for (const std::string& host_name : {host_name_of_dos_name(place.dos_name)}) {
      const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
      if (!dir_fd) continue;
      const int dir = fd_of(*dir_fd);
      EntryKind kind = EntryKind::kNone;
      if (read_host_entry(root_, dir, place.dir_rel, host_name, nullptr, false, &kind) ||
          kind != EntryKind::kHidden) {
        continue;
      }
      struct stat st {};
      if (fstatat(dir, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      DirEntry entry;
      entry.name = place.dos_name;
      if (names_ == NameMode::kLongNames) entry.long_name = host_name;
      entry.attribute = kAttrReadOnly | kAttrArchive;
      const DosStamp stamp = dos_stamp_from_time(st.st_mtime);
      entry.time = stamp.time;
      entry.date = stamp.date;
      return entry;
    }
    return std::nullopt;
  }

  Status change_mode(Place& place, const HostEntry& item, mode_t mode) {
    Result<OpenedContent> opened = open_content(place, item, O_RDONLY, HostAccess::kWrite);
    if (!opened) return opened.error();
    const UniqueFd fd(opened->fd);
    if (fchmod(fd.get(), mode) != 0) return dos_error_from_errno(errno, HostAccess::kWrite);
    return Status::Ok();
  }

  // Brings an entry up to date from a status of the very file; its stored attribute is read
  // again at the next look-up unless the change time shows nothing changed it.
  void take_fresh_status(Place& place, const HostEntry& old, const struct stat& st) {
    HostEntry item = old;
    if (item.settled_ctime && (item.settled_ctime->tv_sec != st.st_ctim.tv_sec ||
                               item.settled_ctime->tv_nsec != st.st_ctim.tv_nsec)) {
      item.settled_ctime.reset();
    }
    take_status(item, st);
    cache_.updated(*place.dir, std::move(item));
  }

  // The descriptor for *at calls: the directory's own, or the root's.
  int fd_of(const UniqueFd& dir_fd) const { return dir_fd.valid() ? dir_fd.get() : root_.fd(); }

  // The root-relative host path of the directory named by the first count components. Checked,
  // every directory on the way is checked against the host; otherwise their kept listings are
  // taken as they are (a directory not kept yet is read).
  Result<std::string> resolve_dir(const DrivePath& path, size_t count, bool checked) {
    std::string rel;
    for (size_t i = 0; i < count; ++i) {
      if (!is_valid_dos_name(path[i])) return DosError::kPathNotFound;
      HostListing* kept = checked ? nullptr : cache_.kept(rel);
      Result<HostListing*> listing = kept != nullptr ? kept : cache_.current(rel);
      if (!listing) return listing.error();
      const HostEntry* item = (*listing)->find(upper_case(path[i]));
      if (item == nullptr || !item->is_dir) return DosError::kPathNotFound;
      rel = join_rel(rel, item->host_name);
    }
    return rel;
  }

  // The directory of the last component, checked; the component is checked but need not exist.
  Result<Place> locate(const DrivePath& path) {
    if (!root_.usable()) return DosError::kCriticalError;
    if (path.empty()) return DosError::kFileNotFound;
    cache_.trim();
    if (!is_valid_dos_name(path.back())) return DosError::kPathNotFound;
    Result<Place> place = directory(path, path.size() - 1);
    if (!place) return place.error();
    place->dos_name = upper_case(path.back());
    return place;
  }

  // The directory named by the first count components, its listing checked against the host
  // (dos_name left empty). The way to it goes through the kept listings of the directories above,
  // so a look-up checks one directory, not every one on its path; a directory that is not found
  // so (renamed or removed outside) is looked for again with every directory on the way checked.
  Result<Place> directory(const DrivePath& path, size_t count) {
    for (const bool checked : {false, true}) {
      Result<std::string> rel = resolve_dir(path, count, checked);
      Result<HostListing*> listing = rel ? cache_.current(*rel) : Result<HostListing*>(rel.error());
      if (listing) return Place{*rel, *listing, std::string()};
      if (checked || count == 0) return listing.error();
    }
    return DosError::kPathNotFound;
  }

  // Reads the entry again from the host: the entry as it is now, or nullptr (and the entry
  // dropped) when it is gone; nullptr for none.
  const HostEntry* refresh(Place& place, const HostEntry* item) {
    if (item == nullptr) return nullptr;
    const std::string dos_name = item->entry.name;
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
    std::optional<HostEntry> fresh = dir_fd ? read_host_entry(root_, fd_of(*dir_fd), place.dir_rel,
                                                              item->host_name, item, cache_.keeps())
                                            : std::nullopt;
    if (!fresh) {
      cache_.removed(place.dir_rel, *place.dir, dos_name, false);
      return nullptr;
    }
    fresh->entry.name = dos_name;
    cache_.updated(*place.dir, std::move(*fresh));
    return place.dir->find(dos_name);
  }

  // Opens the file an entry shows: its own through its directory's descriptor, a link's target
  // by its path beneath the root. No following of a link put in its place since, and no waiting
  // on a pipe.
  Result<OpenedContent> open_content(Place& place, const HostEntry& item, int flags,
                                     HostAccess access) {
    const int status_flags = flags | O_NOCTTY;
    OpenedContent opened;
    if (item.target.empty()) {
      const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
      if (!dir_fd) return DosError::kFileNotFound;
      opened.fd = openat(fd_of(*dir_fd), item.host_name.c_str(),
                         status_flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    } else {
      opened.fd = root_.open(item.target, status_flags | O_NONBLOCK);
    }
    if (opened.fd < 0) return dos_error_from_errno(errno == ELOOP ? ENOENT : errno, access);
    if (fstat(opened.fd, &opened.st) != 0 || !S_ISREG(opened.st.st_mode)) {
      ::close(opened.fd);
      return DosError::kAccessDenied;
    }
    // O_NONBLOCK only kept the open from waiting on a pipe; a regular file ignores it.
    return opened;
  }

  std::unique_ptr<DriveFile> hand_out(int fd, OpenMode mode, OpenedAs as, uint64_t size_hint) {
    HostFileOptions options;
    options.mode = mode;
    options.size_hint = size_hint;
    // A created file's status is read under its name once it has taken it.
    options.status_at_close = !as.final_name.has_value();
    options.on_end = [tree = shared_from_this(), as = std::move(as)](HostFile& file, FileEnd end,
                                                                     const FileEndState& state) {
      return tree->file_ended(file, as, end, state);
    };
    std::unique_ptr<HostFile> file = make_host_file(fd, std::move(options));
    open_files_.insert(file.get());
    return file;
  }

  // What the drive does when a file it handed out ends; an error when a complete file could not
  // take its name (the close reports it: the copy is not there).
  DosError file_ended(HostFile& file, const OpenedAs& as, FileEnd end, const FileEndState& state) {
    open_files_.erase(&file);
    // A file read and closed changed nothing a listing shows.
    if (as.final_name || as.created || state.wrote || state.stamped) ++generation_;
    HostListing* listing = cache_.kept(as.dir_rel);
    if (as.final_name) {
      replacements_.drop_pending(as.dir_rel, as.host_name);
      const bool complete = end == FileEnd::kClosed && !state.failed;
      if (complete && renameat(as.dir, as.host_name.c_str(), as.dir, as.final_name->c_str()) == 0) {
        // The rename moved the file's change time: its status as it is now under its name.
        FileEndState renamed = state;
        struct stat st {};
        if (fstatat(as.dir, as.final_name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
          renamed.last = st;
        }
        if (listing != nullptr) {
          cache_.renamed(as.dir_rel, *listing, as.dos_name, *as.final_name,
                         renamed.last ? &*renamed.last : nullptr);
        }
        finish_written(as, renamed);
        return DosError::kNone;
      }
      // Not complete, or the host refused the name: the old file (if any) keeps its content, and
      // its name.
      const DosError refused =
          complete ? dos_error_from_errno(errno, HostAccess::kWrite) : DosError::kNone;
      unlinkat(as.dir, as.host_name.c_str(), 0);
      made_this_run_.erase(as.made_identity);
      if (!as.replaced_identity.empty()) replacements_.keep_original(as.replaced_identity);
      if (listing != nullptr) cache_.invalidated(as.dir_rel);
      return refused;
    }
    if (end == FileEnd::kAbandoned && as.created) {
      struct stat st {};
      if (fstatat(as.dir, as.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        made_this_run_.erase(identity_of(st));
        unlinkat(as.dir, as.host_name.c_str(), 0);
      }
      if (listing != nullptr) cache_.removed(as.dir_rel, *listing, as.dos_name);
      return DosError::kNone;
    }
    finish_written(as, state);
    return DosError::kNone;
  }

  // A file written or stamped shows in its kept entry as its descriptor last showed it; writing
  // a file sets its archive bit, as DOS does.
  void finish_written(const OpenedAs& as, const FileEndState& state) {
    if (!state.wrote && !state.stamped && !as.final_name) return;
    HostListing* listing = cache_.kept(as.dir_rel);
    const HostEntry* kept = listing == nullptr ? nullptr : listing->find(as.dos_name);
    if (kept != nullptr && state.last && state.last->st_nlink > 0 &&
        identity_of(*kept) == identity_of(*state.last)) {
      HostEntry item = *kept;
      take_status(item, *state.last);
      // A file this run made carries the attribute it was given here, as of this change time.
      if (as.final_name) item.settled_ctime = state.last->st_ctim;
      const bool archived = (item.entry.attribute & kAttrArchive) != 0;
      cache_.updated(*listing, std::move(item));
      if (as.final_name && archived) return;
    }
    if (!state.wrote) return;
    Result<Place> place = locate_kept(as);
    if (!place) return;
    const HostEntry* found = refresh(*place, place->dir->find(as.dos_name));
    if (found == nullptr) return;
    if ((found->entry.attribute & kAttrArchive) == 0) {
      const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(as.dir_rel, *place->dir);
      if (!dir_fd) return;
      HostEntry item = *found;
      (void)store_attribute(root_, fd_of(*dir_fd), item, item.entry.attribute | kAttrArchive);
      cache_.updated(*place->dir, std::move(item));
    }
  }

  // The place of a file that was handed out, by the host directory it was opened in.
  Result<Place> locate_kept(const OpenedAs& as) {
    Result<HostListing*> listing = cache_.current(as.dir_rel);
    if (!listing) return listing.error();
    return Place{as.dir_rel, *listing, as.dos_name};
  }

  const NameMode names_;
  LostNames lost_;
  HostRoot root_;
  Replacements replacements_;
  ListingCache cache_;
  std::unordered_set<HostFile*> open_files_;
  std::set<std::string> cleaned_;  // directories whose leftover temporaries were removed
  // Device and inode of every file this drive created or cut to 0 bytes in this run.
  std::unordered_set<std::string> made_this_run_;
  uint64_t generation_ = 0;
};

class HostDrive final : public Drive {
 public:
  explicit HostDrive(std::shared_ptr<HostTree> tree) : tree_(std::move(tree)) {}
  ~HostDrive() override { tree_->flush(); }

  bool is_removable() const override { return false; }
  Result<Listing> list(const DrivePath& dir) override { return tree_->list(dir); }
  Result<DirEntry> stat(const DrivePath& path) override { return tree_->stat(path); }
  Status check_directory(const DrivePath& path) override { return tree_->check_directory(path); }
  Result<DirEntry> find_long_name(const DrivePath& dir, std::string_view long_name) override {
    return tree_->find_long_name(dir, long_name);
  }
  Status make_directory_named(const DrivePath& path, std::string_view long_name) override {
    return tree_->make_directory(path, long_name);
  }
  Result<DiskSpace> free_space() override { return tree_->free_space(); }
  Result<std::unique_ptr<DriveFile>> open(const DrivePath& path, OpenMode mode) override {
    return tree_->open(path, mode);
  }
  Result<std::unique_ptr<DriveFile>> create_named(const DrivePath& path, uint8_t attribute,
                                                  std::string_view long_name) override {
    return tree_->create(path, attribute, long_name);
  }
  Status remove(const DrivePath& path) override { return tree_->remove(path); }
  Status set_attributes(const DrivePath& path, uint8_t attribute) override {
    return tree_->set_attributes(path, attribute);
  }
  // A host directory holds no volume label.
  Result<std::string> find_label() override { return DosError::kFileNotFound; }
  Status create_label(const std::string&) override { return DosError::kAccessDenied; }
  Status rename_label(const std::string&, const std::string&) override {
    return DosError::kAccessDenied;
  }
  std::string file_identity(const DrivePath& path) override { return tree_->file_identity(path); }
  void flush() override { tree_->flush(); }
  std::optional<uint64_t> listing_generation() const override { return tree_->generation(); }
  LostNames lost_names() const override { return tree_->lost_names(); }

 private:
  std::shared_ptr<HostTree> tree_;
};

}  // namespace

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       const HostDriveOptions& options) {
  return std::make_unique<HostDrive>(std::make_shared<HostTree>(root, options));
}

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root) {
  return make_host_drive(root, HostDriveOptions{});
}

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       HostDriveCounters* counters) {
  HostDriveOptions options;
  options.counters = counters;
  return make_host_drive(root, options);
}

}  // namespace dos
