#include "dos/host/host_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos_time.h"
#include "dos/find_data.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_file.h"
#include "dos/host/host_root.h"
#include "dos/host/host_writer.h"
#include "dos/host/listing_cache.h"
#include "dos/host/operation_checks.h"
#include "dos/host/replacement_name.h"
#include "dos/host/short_names.h"

namespace dos {
namespace {

// The bits a file's attribute keeps; a directory adds kAttrDirectory.
constexpr uint8_t kFileBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;

// The longest host name the host's file systems take.
constexpr size_t kLongestHostName = 255;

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

// The entry a new file or directory is made as: the entry it writes (null for a new one) and
// its host name; the place's dos_name is the DOS name it is shown under.
struct NewEntry {
  std::optional<HostEntry> item;
  std::string host_name;
};

// The drive's operations: DOS paths resolved to host entries through the listing cache, and
// the writer for what creates and ends files.
class HostTree final : public std::enable_shared_from_this<HostTree> {
 public:
  HostTree(const std::filesystem::path& root, const HostDriveOptions& options)
      : names_(options.names),
        root_(root, options.walk_components ? Resolution::kComponents : Resolution::kKernel),
        cache_(
            root_, options.cache_listings, options.counters,
            [this](const std::string& dir_rel) { return writer_.pending_in(dir_rel); },
            options.read_ahead),
        writer_(root_, cache_,
                options.copy_ahead && options.cache_listings ? copy_ahead_workers() : 0) {}
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  Result<Listing> list(const DrivePath& dir) {
    if (!root_.usable()) return DosError::kCriticalError;
    cache_.trim();
    Result<Place> place = directory(dir, dir.size());
    if (!place) return place.error();
    return ListingCache::view(*place->dir, [&](std::string_view host_name) {
      return long_name_of(place->dir_rel, host_name);
    });
  }

  Result<DirEntry> stat(const DrivePath& path) {
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const std::optional<HostEntry> item = refresh(*place, place->dir->find(place->dos_name));
    if (!item) {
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
    if (!keeps_long_name(long_name)) {
      return DosError::kFileNotFound;
    }
    const std::optional<HostEntry> item = refresh(*place, find_known(*place, long_name));
    if (!item) {
      // A link or a pipe under that very name holds it as it does for stat: the copy is then
      // refused as a read-only file instead of being written through it or beside it. It shows
      // under the DOS name a new entry of that name would take.
      const std::string host_name(long_name);
      if (place->dir->holds_unheld(host_name) || !cache_.keeps()) {
        place->dos_name = free_dos_name(
            host_name, [&](const std::string& name) { return place->dir->find(name).has_value(); });
        if (place->dos_name.empty()) return DosError::kFileNotFound;
        if (std::optional<DirEntry> unheld = unheld_entry(*place, host_name)) return *unheld;
      }
      return DosError::kFileNotFound;
    }
    return shown_entry(*place, *item);
  }

  LostNames lost_names() const { return lost_; }
  LostNames unread_directories() const { return cache_.unread(); }
  bool keeps_long_name(std::string_view long_name) const {
    return names_ == NameMode::kLongNames && usable_host_name(long_name);
  }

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
    if (made->item) return DosError::kAccessDenied;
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
      writer_.made_new(FileId{item->content_dev, item->content_ino});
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
    std::optional<HostEntry> item = place->dir->find(place->dos_name);
    // A plain file of the listing opened for reading: the open itself reads its entry afresh.
    if (mode == OpenMode::kRead && item && !item->is_dir && item->target.empty()) {
      Result<OpenedContent> opened = open_content(*place, *item, O_RDONLY, HostAccess::kRead);
      if (opened && static_cast<uint64_t>(opened->st.st_size) <= kLargestDosSize) {
        const std::string host_name = item->host_name;
        take_fresh_status(*place, *item, opened->st);
        OpenedAs as{place->dir_rel,
                    place->dos_name,
                    host_name,
                    false,
                    std::nullopt,
                    {},
                    nullptr,
                    -1,
                    {},
                    {}};
        as.following = [this, dir_rel = place->dir_rel, dos_name = place->dos_name, host_name] {
          return following(dir_rel, dos_name, host_name);
        };
        return writer_.hand_out(opened->fd, mode, std::move(as),
                                static_cast<uint64_t>(opened->st.st_size), shared_from_this());
      }
      if (opened) ::close(opened->fd);
    }
    item = refresh(*place, item);
    if (!item) {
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
    OpenedAs as{place->dir_rel,
                place->dos_name,
                item->host_name,
                false,
                std::nullopt,
                {},
                nullptr,
                -1,
                {},
                {}};
    // The reopening of a file made in this run (create, close, open for writing) is still the
    // copy under way: abandoning it deletes it as well.
    as.created = mode != OpenMode::kRead && writer_.made_this_run(file_id(opened->st));
    if (as.created) {
      as.dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
      if (as.dir_fd) as.dir = fd_of(*as.dir_fd);
    }
    return writer_.hand_out(opened->fd, mode, std::move(as),
                            static_cast<uint64_t>(opened->st.st_size), shared_from_this());
  }

  Result<std::unique_ptr<DriveFile>> create(const DrivePath& path, uint8_t attribute,
                                            std::string_view long_name) {
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    attribute &= kFileBits;
    Result<NewEntry> made = new_entry(*place, long_name);
    if (!made) return made.error();
    const std::optional<HostEntry>& item = made->item;
    if (item && (item->is_dir || is_read_only(*item) || !item->target.empty())) {
      return DosError::kAccessDenied;
    }
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) return DosError::kPathNotFound;
    const int dir = fd_of(*dir_fd);
    const mode_t mode =
        item ? (item->mode & 07777) : ((attribute & kAttrReadOnly) != 0 ? 0444 : 0666);
    bool no_new_names = false;
    Result<std::unique_ptr<DriveFile>> made_file =
        writer_.create(place->dir_rel, *place->dir, dir_fd, dir, place->dos_name, made->host_name,
                       item ? &*item : nullptr, mode, attribute, shared_from_this(), no_new_names,
                       names_ == NameMode::kLongNames ? long_name : std::string_view());
    if (!made_file && item && no_new_names) {
      // A directory that takes no new names, holding a file that may be written: the file is
      // cut and written in place, as DOS would.
      return cut_in_place(*place, *item, attribute);
    }
    return made_file;
  }

  // Cuts an existing file to 0 bytes and opens it for reading and writing.
  Result<std::unique_ptr<DriveFile>> cut_in_place(Place& place, const HostEntry& old,
                                                  uint8_t attribute) {
    Result<OpenedContent> cut = open_content(place, old, O_RDWR | O_TRUNC, HostAccess::kWrite);
    if (!cut) return cut.error();
    HostEntry item = old;
    take_status(item, cut->st);
    writer_.made(file_id(cut->st));
    if ((attribute & kAttrReadOnly) != 0 && fchmod(cut->fd, item.mode & 07555) == 0) {
      item.mode &= ~static_cast<mode_t>(0222);
    }
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
    (void)store_attribute(root_, dir_fd ? fd_of(*dir_fd) : root_.fd(), item, attribute, cut->fd);
    OpenedAs as{
        place.dir_rel, place.dos_name, item.host_name, true, std::nullopt, {}, dir_fd, -1, {}, {}};
    as.dir = dir_fd ? fd_of(*dir_fd) : root_.fd();
    cache_.updated(*place.dir, std::move(item));
    return writer_.hand_out(cut->fd, OpenMode::kReadWrite, std::move(as), 0, shared_from_this());
  }

  Status remove(const DrivePath& path) {
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const std::optional<HostEntry> item = refresh(*place, place->dir->find(place->dos_name));
    if (!item) {
      return unheld_entry(*place) ? DosError::kAccessDenied : DosError::kFileNotFound;
    }
    if (item->is_dir || is_read_only(*item)) return DosError::kAccessDenied;
    const std::string identity = identity_of(*item);
    // The cut copy of a failed replacement never took this name: the old file stays.
    if (writer_.take_kept_original(identity)) return Status::Ok();
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place->dir_rel, *place->dir);
    if (!dir_fd) return DosError::kPathNotFound;
    if (unlinkat(fd_of(*dir_fd), item->host_name.c_str(), 0) != 0) {
      return dos_error_from_errno(errno, HostAccess::kWrite);
    }
    writer_.unmade(FileId{item->content_dev, item->content_ino});
    cache_.removed(place->dir_rel, *place->dir, place->dos_name);
    return Status::Ok();
  }

  Status set_attributes(const DrivePath& path, uint8_t attribute) {
    if (path.empty()) return DosError::kAccessDenied;
    ++generation_;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    const std::optional<HostEntry> found = refresh(*place, place->dir->find(place->dos_name));
    if (!found) {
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
    std::optional<HostEntry> item = place->dir->find(place->dos_name);
    if (!item) return {};
    // A name of a directory whose listing is still true leads to the file it led to when the
    // listing was read: another file under that name would have changed the directory. A link
    // may be pointed elsewhere without that, so its target is read again.
    if (!item->target.empty() || !cache_.keeps()) {
      item = refresh(*place, item);
      if (!item) return {};
    }
    return "host:" + identity_of(*item);
  }

  void flush() { writer_.flush(); }
  void begin_operation() { operation_.begin(); }
  void end_operation() { operation_.end(); }

  // Moves with every change made through the drive.
  uint64_t generation() const { return generation_ + writer_.changes(); }

 private:
  // The long name an entry of the root-relative directory dir_rel is known by: its host name, or
  // for a file being written under a temporary name the name it will take; empty in strict mode.
  std::string long_name_of(const std::string& dir_rel, std::string_view host_name) const {
    if (names_ == NameMode::kStrictDos) return {};
    if (is_replacement_name(host_name)) {
      for (const PendingName& pending : writer_.pending_in(dir_rel)) {
        if (pending.temp_name == host_name) return pending.final_name;
      }
    }
    return std::string(host_name);
  }

  DirEntry shown_entry(const Place& place, const HostEntry& item) const {
    DirEntry entry = item.entry;
    entry.long_name = long_name_of(place.dir_rel, item.host_name);
    return entry;
  }

  // The entry of the place's directory whose host name (or, for a file being written, whose
  // final name) is host_name; nullptr when none.
  std::optional<HostEntry> find_by_host_name(Place& place, std::string_view host_name) {
    for (const PendingName& pending : writer_.pending_in(place.dir_rel)) {
      if (pending.final_name == host_name) return place.dir->find(pending.dos_name);
    }
    return place.dir->find_host_name(host_name);
  }

  // The entry of the place's directory known by long_name: the one of that host name, else,
  // where long_name is a valid 8.3 name, one whose host name is that name in another case (as a
  // create by DOS name finds it) when either name is in capitals, as DOS gives names, and this
  // run did not make that entry anew (it is then the copy of the name it was made for, a case
  // twin's). Two names with small letters are long names, compared exactly: `Notes.txt` is
  // another file than `notes.txt`.
  std::optional<HostEntry> find_known(Place& place, std::string_view long_name) {
    if (std::optional<HostEntry> item = find_by_host_name(place, long_name)) return item;
    if (!is_valid_short_name(long_name)) return std::nullopt;
    const std::string dos_form = upper_case(long_name);
    std::optional<HostEntry> item = place.dir->find(dos_form);
    if (!item || !is_valid_short_name(item->host_name) || upper_case(item->host_name) != dos_form) {
      return std::nullopt;
    }
    if (long_name != dos_form && item->host_name != dos_form) return std::nullopt;
    const FileId id{item->content_dev, item->content_ino};
    if (writer_.new_this_run(id)) return std::nullopt;
    // A file this run already wrote for another name (a case twin beside this one) is that
    // name's copy: this one gets a file of its own.
    if (writer_.made_this_run(id) && writer_.made_for(id, item->host_name) != long_name) {
      return std::nullopt;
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
    if (named && !keeps_long_name(long_name)) {
      if (lost_.count++ == 0) lost_.first = std::string(long_name);
      named = false;
    }
    if (!named) {
      std::optional<HostEntry> item = refresh(place, place.dir->find(place.dos_name));
      if (!item && unheld_entry(place)) return DosError::kAccessDenied;
      std::string host_name = item ? item->host_name : host_name_of_dos_name(place.dos_name);
      return NewEntry{std::move(item), std::move(host_name)};
    }
    std::optional<HostEntry> item = refresh(place, find_known(place, long_name));
    if (item) {
      place.dos_name = item->entry.name;
      std::string host_name = item->host_name;
      return NewEntry{std::move(item), std::move(host_name)};
    }
    const std::string host_name(long_name);
    if (place.dir->holds_unheld(host_name)) return DosError::kAccessDenied;
    std::string dos_name = free_dos_name(
        host_name, [&](const std::string& name) { return place.dir->find(name).has_value(); });
    if (dos_name.empty()) return DosError::kAccessDenied;
    place.dos_name = std::move(dos_name);
    return NewEntry{std::nullopt, host_name};
  }

  // A single-name look-up of a name held by something DOS cannot hold (a link that is not
  // followed, a pipe, a socket, a device): a read-only empty file, so that the copy of that one
  // file is refused and the job goes on. nullopt when nothing holds the name.
  std::optional<DirEntry> unheld_entry(Place& place) {
    // Only the very name: an entry of another case hides nothing, the new file goes beside it.
    return unheld_entry(place, host_name_of_dos_name(place.dos_name));
  }
  std::optional<DirEntry> unheld_entry(Place& place, const std::string& held_name) {
    // A kept listing was checked against the host just now and knows what its directory holds.
    if (cache_.keeps() && !place.dir->holds_unheld(held_name)) return std::nullopt;
    const std::shared_ptr<UniqueFd> dir_fd = cache_.directory_fd(place.dir_rel, *place.dir);
    if (!dir_fd) return std::nullopt;
    const int dir = fd_of(*dir_fd);
    EntryKind kind = EntryKind::kNone;
    if (read_host_entry(root_, dir, place.dir_rel, held_name, nullptr, false, &kind) ||
        kind != EntryKind::kHidden) {
      return std::nullopt;
    }
    struct stat st {};
    if (fstatat(dir, held_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    DirEntry entry;
    entry.name = place.dos_name;
    if (names_ == NameMode::kLongNames) entry.long_name = held_name;
    entry.attribute = kAttrReadOnly | kAttrArchive;
    const DosStamp stamp = dos_stamp_from_time(st.st_mtime);
    entry.time = stamp.time;
    entry.date = stamp.date;
    return entry;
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
  int fd_of(const UniqueFd& dir_fd) const { return cache_.at_fd(dir_fd); }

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
      const std::optional<HostEntry> item = (*listing)->find(upper_case(path[i]));
      if (!item || !item->is_dir) return DosError::kPathNotFound;
      rel = join_rel(rel, item->host_name);
    }
    return rel;
  }

  // The plain files after dos_name in the find order of its kept listing, which a copy of it is
  // likely to reach next (hidden and system files are left out, as a search leaves them).
  AheadSource following(const std::string& dir_rel, const std::string& dos_name,
                        const std::string& host_name) {
    constexpr size_t kFollowing = 16;
    AheadSource source{nullptr, host_name, {}};
    HostListing* listing = cache_.kept(dir_rel);
    if (listing == nullptr) return source;
    source.dir_fd = cache_.directory_fd(dir_rel, *listing);
    if (source.dir_fd && !source.dir_fd->valid()) source.dir_fd = root_.shared_fd();
    const Listing view = ListingCache::view(
        *listing, [&](std::string_view name) { return long_name_of(dir_rel, name); });
    auto at = std::lower_bound(view->begin(), view->end(), dos_name,
                               [](const DirEntry& e, const std::string& n) { return e.name < n; });
    if (at == view->end() || at->name != dos_name) return source;
    constexpr uint8_t kLeftOut = kAttrDirectory | kAttrHidden | kAttrSystem;
    // What a copy in find order writes before each: this file, and every entry between.
    uint64_t bytes_before = at->size;
    uint64_t entries_before = 1;
    for (++at; at != view->end() && source.files.size() < kFollowing; ++at) {
      const uint64_t bytes = at->size;
      const bool left_out = (at->attribute & kLeftOut) != 0;
      const std::optional<HostEntry> item = left_out ? std::nullopt : listing->find(at->name);
      if (item && !item->is_dir && item->target.empty()) {
        source.files.push_back(
            AheadFile{item->host_name, at->name, item->host_size, bytes_before, entries_before});
      }
      bytes_before += bytes;
      entries_before += 1;
    }
    return source;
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
      if (!rel) {
        if (checked || count == 0) return rel.error();
        continue;
      }
      if (HostListing* seen = operation_.checked(*rel, cache_)) {
        return Place{*rel, seen, std::string()};
      }
      Result<HostListing*> listing = cache_.current(*rel);
      if (listing) {
        operation_.directory_checked(*rel);
        return Place{*rel, *listing, std::string()};
      }
      if (checked || count == 0) return listing.error();
    }
    return DosError::kPathNotFound;
  }

  // Reads the entry again from the host: the entry as it is now, or nullptr (and the entry
  // dropped) when it is gone; nullptr for none. Within one DOS operation an entry is read once.
  std::optional<HostEntry> refresh(Place& place, const std::optional<HostEntry>& item) {
    if (!item) return std::nullopt;
    if (operation_.entry_read(place.dir_rel, item->entry.name)) return item;
    std::optional<HostEntry> now = cache_.reread(place.dir_rel, *place.dir, *item);
    if (now) operation_.entry_checked(place.dir_rel, now->entry.name);
    return now;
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

  const NameMode names_;
  LostNames lost_;
  HostRoot root_;
  ListingCache cache_;
  OperationChecks operation_;
  HostWriter writer_;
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
  bool keeps_long_name(std::string_view long_name) const override {
    return tree_->keeps_long_name(long_name);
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
  void begin_operation() override { tree_->begin_operation(); }
  void end_operation() override { tree_->end_operation(); }
  std::optional<uint64_t> listing_generation() const override { return tree_->generation(); }
  LostNames lost_names() const override { return tree_->lost_names(); }
  LostNames unread_directories() const override { return tree_->unread_directories(); }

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
