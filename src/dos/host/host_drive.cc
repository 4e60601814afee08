#include "dos/host/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dos/dos_time.h"
#include "dos/find_data.h"
#include "dos/host/dos_attrib.h"
#include "dos/host/host_errors.h"
#include "dos/host/host_file.h"
#include "dos/host/short_names.h"

namespace dos {
namespace {

constexpr uint64_t kLargestDosSize = 0xFFFFFFFFu;
// The bits user.DOSATTRIB keeps for a file; a directory adds kAttrDirectory.
constexpr uint8_t kStoredFileBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
// More cached directories than this and the cache starts again from nothing.
constexpr size_t kMaxCachedDirectories = 4096;
// A directory changed this recently may change again within the same tick of the host's clock
// without its modification time moving, so its listing is read again next time.
constexpr int64_t kSettleNanoseconds = 50'000'000;

// A directory that cannot be read is one that is not there, unless the host is failing.
DosError directory_error(int host_errno) {
  switch (host_errno) {
    case EIO:
    case EMFILE:
    case ENFILE:
      return dos_error_from_errno(host_errno, HostAccess::kRead);
    default:
      return DosError::kPathNotFound;
  }
}

std::string join(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

// The path of a root-relative directory for the *at calls.
const char* at_path(const std::string& rel) { return rel.empty() ? "." : rel.c_str(); }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_entry(const DirEntry& a, const DirEntry& b) {
  return a.name == b.name && a.attribute == b.attribute && a.time == b.time && a.date == b.date &&
         a.size == b.size;
}

// One host entry that DOS can see.
struct Item {
  std::string host_name;
  std::string target;  // root-relative path of the file a symbolic link names; empty otherwise
  bool is_dir = false;
  bool has_xattr = false;
  ino_t ino = 0;          // of the host entry itself (the link, for a link): tells a replaced entry
  dev_t content_dev = 0;  // of the file it shows (the target, for a link)
  ino_t content_ino = 0;
  mode_t mode = 0;
  uint64_t host_size = 0;
  // The change time of the file it shows, when it was read long enough after that change that a
  // later one moves it: until it moves, the stored attribute is the one read then.
  std::optional<struct timespec> settled_ctime;
  DirEntry entry;  // entry.name is the DOS name
};

bool is_read_only(const Item& item) { return (item.mode & S_IWUSR) == 0; }

// The attribute an entry reads as when it carries no user.DOSATTRIB.
uint8_t default_attribute(const Item& item) {
  uint8_t attr = item.is_dir ? kAttrDirectory : kAttrArchive;
  if (!item.host_name.empty() && item.host_name[0] == '.') attr |= kAttrHidden;
  if (is_read_only(item)) attr |= kAttrReadOnly;
  return attr;
}

// Takes the type, mode, size and time of an entry from its host status.
void take_status(Item& item, const struct stat& st) {
  item.content_dev = st.st_dev;
  item.content_ino = st.st_ino;
  item.is_dir = S_ISDIR(st.st_mode);
  item.mode = st.st_mode;
  item.host_size = item.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
  item.entry.size = static_cast<uint32_t>(std::min(item.host_size, kLargestDosSize));
  const DosStamp stamp = dos_stamp_from_time(st.st_mtime);
  item.entry.time = stamp.time;
  item.entry.date = stamp.date;
}

// The attribute DOS sees: the stored one (or the default without it), with R from the mode and
// D from the type.
uint8_t shown_attribute(const Item& item, std::optional<uint8_t> stored) {
  uint8_t attr = default_attribute(item);
  if (stored) {
    attr = *stored & (item.is_dir ? kStoredFileBits | kAttrDirectory : kStoredFileBits);
  }
  attr = static_cast<uint8_t>(attr & ~(kAttrReadOnly | kAttrDirectory));
  if (is_read_only(item)) attr |= kAttrReadOnly;
  if (item.is_dir) attr |= kAttrDirectory;
  return attr;
}

// The listing of one host directory.
struct DirCache {
  std::vector<Item> items;
  std::unordered_map<std::string, size_t> index;  // DOS name -> items
  Listing listing;                                // sorted view; empty after a change
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  bool settled = false;

  Item* find(const std::string& dos_name) {
    const auto it = index.find(dos_name);
    return it == index.end() ? nullptr : &items[it->second];
  }
  void add(Item item) {
    index[item.entry.name] = items.size();
    items.push_back(std::move(item));
    listing.reset();
  }
  // Takes the name by value: it may be the name of the very item that is overwritten.
  void erase(std::string dos_name) {
    const auto it = index.find(dos_name);
    if (it == index.end()) return;
    const size_t at = it->second;
    index.erase(it);
    if (at + 1 != items.size()) {
      items[at] = std::move(items.back());
      index[items[at].entry.name] = at;
    }
    items.pop_back();
    listing.reset();
  }
};

// A host file opened for DOS, with its status as the descriptor showed it.
struct OpenedContent {
  int fd = -1;
  struct stat st {};
};

// Where the last component of a DOS path lives.
struct Place {
  std::string dir_rel;  // root-relative host path of the directory holding it
  DirCache* dir = nullptr;
  std::string dos_name;  // the last component, upper-cased
};

class HostTree final : public std::enable_shared_from_this<HostTree> {
 public:
  HostTree(const std::filesystem::path& root, HostDriveCounters* counters) : counters_(counters) {
    root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root_fd_ < 0) return;
    if (char* real = realpath(root.c_str(), nullptr)) {
      root_real_ = real;
      std::free(real);
    } else {
      ::close(root_fd_);
      root_fd_ = -1;
    }
  }
  ~HostTree() {
    if (root_fd_ >= 0) ::close(root_fd_);
  }
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  Result<Listing> list(const DrivePath& dir) {
    forget_fresh();
    if (root_fd_ < 0) return DosError::kCriticalError;
    trim();
    Result<Place> place = directory(dir, dir.size());
    if (!place) return place.error();
    listed_ = place->dir_rel;
    return view(*place->dir);
  }

  Result<DirEntry> stat(const DrivePath& path) {
    if (std::optional<Place> closed = fresh_place(path); closed && fresh_closed_) {
      return closed->dir->find(closed->dos_name)->entry;
    }
    forget_fresh();
    trim();
    std::optional<Place> kept = kept_place(path);
    Item* item = kept ? kept->dir->find(kept->dos_name) : nullptr;
    if (item == nullptr || !refresh(*kept, *item)) {
      Result<Place> place = locate(path);
      if (!place) return place.error();
      item = place->dir->find(place->dos_name);
      if (item == nullptr || !refresh(*place, *item)) return DosError::kFileNotFound;
      kept = *place;
    }
    // A look-up just made tells the identity of the file, but another look-up reads it again.
    fresh_ = entry_key(kept->dir_rel, kept->dos_name);
    fresh_closed_ = false;
    listed_.reset();
    return item->entry;
  }

  Status check_directory(const DrivePath& path) {
    forget_fresh();
    if (root_fd_ < 0) return DosError::kCriticalError;
    trim();
    Result<Place> place = directory(path, path.size());
    return place ? Status::Ok() : Status(place.error());
  }

  Status make_directory(const DrivePath& path) {
    forget_fresh();
    if (path.empty()) return DosError::kAccessDenied;
    Result<Place> place = locate(path);
    if (!place) return place.error();
    if (place->dir->find(place->dos_name) != nullptr) return DosError::kAccessDenied;
    const std::string rel = join(place->dir_rel, place->dos_name);
    if (mkdirat(root_fd_, rel.c_str(), 0777) != 0) {
      return errno == EEXIST ? DosError::kAccessDenied
                             : dos_error_from_errno(errno, HostAccess::kWrite);
    }
    add_new(*place);
    return Status::Ok();
  }

  Result<DiskSpace> free_space() {
    forget_fresh();
    if (root_fd_ < 0) return DosError::kCriticalError;
    struct statvfs vfs {};
    if (fstatvfs(root_fd_, &vfs) != 0) return dos_error_from_errno(errno, HostAccess::kRead);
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
    forget_fresh();
    if (mode == OpenMode::kRead) {
      trim();
      if (std::optional<Place> kept = kept_place(path)) {
        Item& item = *kept->dir->find(kept->dos_name);
        if (item.target.empty()) {
          if (std::optional<OpenedContent> opened = open_for_reading(*kept, item)) {
            return hand_out(opened->fd, mode, *kept, item.host_name, false,
                            static_cast<uint64_t>(opened->st.st_size));
          }
        }
      }
    }
    Result<Place> place = locate(path);
    if (!place) return place.error();
    Item* item = place->dir->find(place->dos_name);
    if (mode == OpenMode::kRead && item != nullptr && item->target.empty()) {
      if (std::optional<OpenedContent> opened = open_for_reading(*place, *item)) {
        return hand_out(opened->fd, mode, *place, item->host_name, false,
                        static_cast<uint64_t>(opened->st.st_size));
      }
    }
    if (item == nullptr || !refresh(*place, *item)) return DosError::kFileNotFound;
    if (item->is_dir || item->host_size > kLargestDosSize) return DosError::kAccessDenied;
    if (mode != OpenMode::kRead && is_read_only(*item)) return DosError::kAccessDenied;
    int flags = O_RDONLY;
    if (mode == OpenMode::kWrite) flags = O_WRONLY;
    if (mode == OpenMode::kReadWrite) flags = O_RDWR;
    const HostAccess access = mode == OpenMode::kRead ? HostAccess::kRead : HostAccess::kWrite;
    Result<OpenedContent> opened = open_content(place->dir_rel, *item, flags, access);
    if (!opened) return opened.error();
    // The reopening of a file made in this run (create, close, open for writing) is still
    // the copy under way: abandoning it deletes it as well.
    const bool made = mode != OpenMode::kRead && made_this_run_.count(identity_of(opened->st)) != 0;
    return hand_out(opened->fd, mode, *place, item->host_name, made,
                    static_cast<uint64_t>(opened->st.st_size));
  }

  Result<std::unique_ptr<DriveFile>> create(const DrivePath& path, uint8_t attribute) {
    forget_fresh();
    Result<Place> place = locate(path);
    if (!place) return place.error();
    attribute &= kStoredFileBits;
    Item* item = place->dir->find(place->dos_name);
    if (item != nullptr && !refresh(*place, *item)) item = nullptr;
    OpenedContent opened;
    if (item != nullptr) {
      if (item->is_dir || is_read_only(*item)) return DosError::kAccessDenied;
      Result<OpenedContent> cut =
          open_content(place->dir_rel, *item, O_RDWR | O_TRUNC, HostAccess::kWrite);
      if (!cut) return cut.error();
      opened = *cut;
      // The entry was read just now; what the cut changed is in the descriptor's status.
      take_status(*item, opened.st);
      place->dir->listing.reset();
    } else {
      const std::string rel = join(place->dir_rel, place->dos_name);
      const mode_t mode = (attribute & kAttrReadOnly) != 0 ? 0444 : 0666;
      // Never through a link: a new entry is a new file inside the root.
      opened.fd =
          openat(root_fd_, rel.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      if (opened.fd < 0) {
        return errno == EEXIST ? DosError::kAccessDenied
                               : dos_error_from_errno(errno, HostAccess::kWrite);
      }
      item = fstat(opened.fd, &opened.st) == 0 ? add_created(*place, opened.st) : nullptr;
      if (item == nullptr) {
        ::close(opened.fd);
        return DosError::kAccessDenied;
      }
    }
    // The handle stays writable when the attribute makes the file read-only.
    if ((attribute & kAttrReadOnly) != 0 && !is_read_only(*item)) {
      item->mode &= ~static_cast<mode_t>(0222);
      fchmod(opened.fd, item->mode & 07777);
      item->entry.attribute |= kAttrReadOnly;
    }
    const std::string host_name = item->host_name;
    made_this_run_.insert(identity_of(opened.st));
    // Best effort: a file system that refuses the attribute still gets the file.
    (void)store_attribute(place->dir_rel, *item, attribute);
    return hand_out(opened.fd, OpenMode::kReadWrite, *place, host_name, true, UINT64_MAX);
  }

  Status remove(const DrivePath& path) {
    forget_fresh();
    Result<Place> place = locate(path);
    if (!place) return place.error();
    Item* item = place->dir->find(place->dos_name);
    if (item == nullptr || !refresh(*place, *item)) return DosError::kFileNotFound;
    if (item->is_dir || is_read_only(*item)) return DosError::kAccessDenied;
    const std::string rel = join(place->dir_rel, item->host_name);
    struct stat st {};
    const bool known = fstatat(root_fd_, content_path(place->dir_rel, *item).c_str(), &st,
                               AT_SYMLINK_NOFOLLOW) == 0;
    if (unlinkat(root_fd_, rel.c_str(), 0) != 0) {
      return dos_error_from_errno(errno, HostAccess::kWrite);
    }
    if (known) made_this_run_.erase(identity_of(st));
    place->dir->erase(place->dos_name);
    note_own_change(place->dir_rel, *place->dir);
    return Status::Ok();
  }

  Status set_attributes(const DrivePath& path, uint8_t attribute) {
    if (path.empty()) return DosError::kAccessDenied;
    std::optional<Place> closed = fresh_closed_ ? fresh_place(path) : std::nullopt;
    Result<Place> place = closed ? Result<Place>(*closed) : locate(path);
    if (!place) return place.error();
    Item* item = place->dir->find(place->dos_name);
    // An entry read or closed just now needs no second reading.
    if (item == nullptr || !fresh_closed_ || !is_fresh(*place)) {
      forget_fresh();
      if (item == nullptr || !refresh(*place, *item)) return DosError::kFileNotFound;
    }
    if ((attribute & kAttrVolumeLabel) != 0) return DosError::kAccessDenied;
    if (!item->is_dir && (attribute & kAttrDirectory) != 0) return DosError::kAccessDenied;
    const DirEntry before = item->entry;
    if (!item->is_dir) {
      const bool want_read_only = (attribute & kAttrReadOnly) != 0;
      if (want_read_only != is_read_only(*item)) {
        const mode_t mode = want_read_only ? (item->mode & 07555) : (item->mode | S_IWUSR);
        const std::string content = content_path(place->dir_rel, *item);
        if (fchmodat(root_fd_, content.c_str(), mode & 07777, 0) != 0) {
          return dos_error_from_errno(errno, HostAccess::kWrite);
        }
        item->mode = (item->mode & ~07777u) | (mode & 07777);
        item->entry.attribute = static_cast<uint8_t>((item->entry.attribute & ~kAttrReadOnly) |
                                                     (want_read_only ? kAttrReadOnly : 0));
      }
    }
    // The entry was read just now; what changed is known without reading it again.
    const Status stored = store_attribute(place->dir_rel, *item, attribute);
    if (!same_entry(before, item->entry)) place->dir->listing.reset();
    return stored;
  }

  std::string file_identity(const DrivePath& path) {
    if (std::optional<Place> fresh = fresh_place(path)) {
      const Item& item = *fresh->dir->find(fresh->dos_name);
      return "host:" + identity_of(item.content_dev, item.content_ino);
    }
    const std::optional<std::string> listed = std::move(listed_);
    forget_fresh();
    if (root_fd_ < 0) return {};
    struct stat st {};
    trim();
    if (std::optional<Place> kept = kept_place(path)) {
      // A plain file of the directory listed just now keeps the inode its name had then: any
      // replacement would have changed the directory.
      const Item& item = *kept->dir->find(kept->dos_name);
      if (listed && *listed == kept->dir_rel && item.target.empty() && !item.is_dir) {
        return "host:" + identity_of(item.content_dev, item.content_ino);
      }
      const std::string content = content_path(kept->dir_rel, item);
      if (fstatat(root_fd_, content.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        return "host:" + identity_of(st);
      }
    }
    if (path.empty()) {
      if (fstat(root_fd_, &st) != 0) return {};
    } else {
      Result<Place> place = locate(path);
      if (!place) return {};
      Item* item = place->dir->find(place->dos_name);
      if (item == nullptr) return {};
      const std::string content = content_path(place->dir_rel, *item);
      if (fstatat(root_fd_, content.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    }
    return "host:" + identity_of(st);
  }

  void flush() {
    for (HostFile* file : open_files_) file->flush_held_back();
  }

 private:
  // Starts afresh when too many directories are kept; only between operations, so no pointer
  // into the cache is held while it happens.
  void trim() {
    if (dirs_.size() > kMaxCachedDirectories) dirs_.clear();
  }

  std::string absolute(const std::string& rel) const {
    return rel.empty() ? root_real_ : (root_real_ == "/" ? "/" : root_real_ + "/") + rel;
  }

  // The root-relative real path of a host path, or nullopt when it lies outside the root.
  std::optional<std::string> inside_root(const std::string& rel) const {
    char* real = realpath(absolute(rel).c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string resolved = real;
    std::free(real);
    if (root_real_ == "/") return resolved.substr(1);
    if (resolved == root_real_) return std::string();
    const std::string prefix = root_real_ + "/";
    if (resolved.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return resolved.substr(prefix.size());
  }

  std::string content_path(const std::string& dir_rel, const Item& item) const {
    return item.target.empty() ? join(dir_rel, item.host_name) : item.target;
  }

  // Reads what DOS may see of one host entry; the DOS name is left empty. nullopt for an entry
  // that is absent to DOS.
  // known is the entry as it was read before, whose stored attribute is taken again while the
  // file's change time shows it cannot have been changed.
  std::optional<Item> probe(const std::string& dir_rel, const std::string& host_name,
                            const Item* known = nullptr) const {
    Item item;
    item.host_name = host_name;
    const std::string rel = join(dir_rel, host_name);
    struct stat st {};
    if (fstatat(root_fd_, rel.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    item.ino = st.st_ino;
    if (S_ISLNK(st.st_mode)) {
      std::optional<std::string> target = inside_root(rel);
      if (!target || target->empty()) return std::nullopt;
      if (fstatat(root_fd_, target->c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      // A link to a directory is never followed, so no walk can loop.
      if (!S_ISREG(st.st_mode)) return std::nullopt;
      item.target = std::move(*target);
    } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      return std::nullopt;  // devices, pipes and sockets hold no DOS file
    }
    take_status(item, st);
    if (known != nullptr && known->settled_ctime && same_time(*known->settled_ctime, st.st_ctim) &&
        known->ino == item.ino && known->content_dev == item.content_dev &&
        known->content_ino == item.content_ino && known->target == item.target) {
      item.settled_ctime = known->settled_ctime;
      item.has_xattr = known->has_xattr;
      item.entry.attribute = known->entry.attribute;
      return item;
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::optional<uint8_t> stored = read_attribute(content_path(dir_rel, item));
    item.has_xattr = stored.has_value();
    item.entry.attribute = shown_attribute(item, stored);
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_ctim.tv_sec) * 1'000'000'000 +
                        (now.tv_nsec - st.st_ctim.tv_nsec);
    if (age > kSettleNanoseconds) item.settled_ctime = st.st_ctim;
    return item;
  }

  std::optional<uint8_t> read_attribute(const std::string& content_rel) const {
    std::array<uint8_t, 256> value{};
    const ssize_t n =
        lgetxattr(absolute(content_rel).c_str(), kDosAttribXattr, value.data(), value.size());
    if (n < 0) return std::nullopt;
    return parse_dos_attrib(std::span<const uint8_t>(value.data(), static_cast<size_t>(n)));
  }

  // Writes the hidden, system and archive bits (with R and D as the entry has them) unless the
  // entry would read as that without the attribute, and shows them in the entry. No extended
  // attributes on the host file system: nothing to do.
  Status store_attribute(const std::string& dir_rel, Item& item, uint8_t attribute) {
    uint8_t value = attribute & (kAttrHidden | kAttrSystem | kAttrArchive);
    if (is_read_only(item)) value |= kAttrReadOnly;
    if (item.is_dir) value |= kAttrDirectory;
    if (!item.has_xattr && value == default_attribute(item)) {
      item.entry.attribute = shown_attribute(item, std::nullopt);
      return Status::Ok();
    }
    const std::string text = format_dos_attrib(value);
    const std::string path = absolute(content_path(dir_rel, item));
    if (lsetxattr(path.c_str(), kDosAttribXattr, text.data(), text.size(), 0) != 0) {
      if (errno == ENOTSUP || errno == EOPNOTSUPP) return Status::Ok();
      return dos_error_from_errno(errno, HostAccess::kWrite);
    }
    item.has_xattr = true;
    item.entry.attribute = shown_attribute(item, value);
    return Status::Ok();
  }

  // The cached listing of a root-relative host directory, read again when the directory changed.
  Result<DirCache*> load(const std::string& rel) {
    struct stat st {};
    if (fstatat(root_fd_, at_path(rel), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
      const int error = errno;
      dirs_.erase(rel);
      return directory_error(error);
    }
    const auto found = dirs_.find(rel);
    const bool unchanged = found != dirs_.end() && same_time(found->second.mtime, st.st_mtim) &&
                           found->second.ino == st.st_ino && found->second.dev == st.st_dev;
    if (unchanged && found->second.settled) return &found->second;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const int fd = openat(root_fd_, at_path(rel), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return directory_error(errno);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      ::close(fd);
      return DosError::kCriticalError;
    }
    if (counters_ != nullptr) ++counters_->directory_reads;
    std::vector<std::pair<std::string, ino_t>> names;
    errno = 0;
    while (const struct dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.emplace_back(name, e->d_ino);
    }
    const int read_error = errno;
    closedir(dir);
    if (read_error != 0) return dos_error_from_errno(read_error, HostAccess::kRead);

    // A directory read again only because it changed too recently to be sure of it keeps the
    // entries that are still the same host entries; new and replaced ones are read.
    std::unordered_map<std::string, Item*> known;
    if (unchanged) {
      for (Item& item : found->second.items) known.emplace(item.host_name, &item);
    }
    std::vector<Item> items;
    std::vector<std::string> host_names;
    for (const auto& [name, ino] : names) {
      const auto kept = known.find(name);
      if (kept != known.end() && kept->second->ino == ino) {
        host_names.push_back(name);
        items.push_back(std::move(*kept->second));
      } else if (std::optional<Item> item = probe(rel, name)) {
        host_names.push_back(item->host_name);
        items.push_back(std::move(*item));
      }
    }
    const std::vector<std::string> dos_names = assign_short_names(host_names);
    DirCache cache;
    for (size_t i = 0; i < items.size(); ++i) {
      if (dos_names[i].empty()) continue;
      items[i].entry.name = dos_names[i];
      cache.add(std::move(items[i]));
    }
    cache.mtime = st.st_mtim;
    cache.ino = st.st_ino;
    cache.dev = st.st_dev;
    const int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                        (now.tv_nsec - st.st_mtim.tv_nsec);
    cache.settled = age > kSettleNanoseconds;
    DirCache& stored = dirs_[rel] = std::move(cache);
    return &stored;
  }

  Listing view(DirCache& cache) {
    if (!cache.listing) {
      auto entries = std::make_shared<std::vector<DirEntry>>();
      entries->reserve(cache.items.size());
      for (const Item& item : cache.items) entries->push_back(item.entry);
      std::sort(entries->begin(), entries->end(),
                [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
      cache.listing = std::move(entries);
    }
    return cache.listing;
  }

  // The root-relative host path of the directory named by the first count components. Checked,
  // every directory on the way is checked against the host; otherwise their kept listings are
  // taken as they are (a directory not kept yet is read).
  Result<std::string> resolve_dir(const DrivePath& path, size_t count, bool checked) {
    std::string rel;
    for (size_t i = 0; i < count; ++i) {
      if (!is_valid_short_name(path[i])) return DosError::kPathNotFound;
      const auto kept = checked ? dirs_.end() : dirs_.find(rel);
      Result<DirCache*> cache = kept != dirs_.end() ? Result<DirCache*>(&kept->second) : load(rel);
      if (!cache) return cache.error();
      const Item* item = (*cache)->find(upper_case(path[i]));
      if (item == nullptr || !item->is_dir) return DosError::kPathNotFound;
      rel = join(rel, item->host_name);
    }
    return rel;
  }

  // The directory of the last component, loaded; the component is checked but need not exist.
  Result<Place> locate(const DrivePath& path) {
    if (root_fd_ < 0) return DosError::kCriticalError;
    if (path.empty()) return DosError::kFileNotFound;
    trim();
    if (!is_valid_short_name(path.back())) return DosError::kPathNotFound;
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
      Result<DirCache*> cache = rel ? load(*rel) : Result<DirCache*>(rel.error());
      if (cache) return Place{*rel, *cache, std::string()};
      if (checked || count == 0) return cache.error();
    }
    return DosError::kPathNotFound;
  }

  static std::string entry_key(const std::string& dir_rel, const std::string& dos_name) {
    return dir_rel + '\0' + dos_name;
  }
  void forget_fresh() {
    fresh_.clear();
    listed_.reset();
  }
  bool is_fresh(const Place& place) const {
    return !fresh_.empty() && fresh_ == entry_key(place.dir_rel, place.dos_name);
  }

  // The place of the entry read or closed just now when path names it, found through the kept
  // listings alone: nothing has been asked of the host since. nullopt for any other path.
  std::optional<Place> fresh_place(const DrivePath& path) {
    if (fresh_.empty()) return std::nullopt;
    std::optional<Place> place = kept_place(path);
    if (!place || !is_fresh(*place)) return std::nullopt;
    return place;
  }

  // The place of path's entry when the kept listings hold it, found without asking the host;
  // nullopt otherwise. What is found so is read afresh by its host name before it is used, and
  // only when that fails is the way checked (the entry may have moved or gone): a look-up of a
  // file that is there asks nothing about its directory.
  std::optional<Place> kept_place(const DrivePath& path) {
    if (root_fd_ < 0 || path.empty()) return std::nullopt;
    std::string rel;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
      const auto kept = dirs_.find(rel);
      const Item* item = kept == dirs_.end() ? nullptr : kept->second.find(upper_case(path[i]));
      if (item == nullptr || !item->is_dir) return std::nullopt;
      rel = join(rel, item->host_name);
    }
    const auto kept = dirs_.find(rel);
    if (kept == dirs_.end()) return std::nullopt;
    Place place{rel, &kept->second, upper_case(path.back())};
    if (place.dir->find(place.dos_name) == nullptr) return std::nullopt;
    return place;
  }

  // Reads the entry again from the host; false (and the entry dropped) when it is gone.
  bool refresh(Place& place, Item& item) {
    std::optional<Item> fresh = probe(place.dir_rel, item.host_name, &item);
    if (!fresh) {
      place.dir->erase(item.entry.name);
      return false;
    }
    fresh->entry.name = item.entry.name;
    if (!same_entry(fresh->entry, item.entry)) place.dir->listing.reset();
    item = std::move(*fresh);
    return true;
  }

  // Records an entry made through the drive under the name DOS gave it.
  Item* add_new(Place& place) {
    std::optional<Item> item = probe(place.dir_rel, place.dos_name);
    if (!item) return nullptr;
    item->entry.name = place.dos_name;
    place.dir->add(std::move(*item));
    note_own_change(place.dir_rel, *place.dir);
    return place.dir->find(place.dos_name);
  }

  // Records a file this drive has just made, from the status of its descriptor: a new file
  // carries no stored attribute.
  Item* add_created(Place& place, const struct stat& st) {
    Item item;
    item.host_name = place.dos_name;
    item.ino = st.st_ino;
    take_status(item, st);
    item.entry.attribute = shown_attribute(item, std::nullopt);
    item.entry.name = place.dos_name;
    place.dir->add(std::move(item));
    note_own_change(place.dir_rel, *place.dir);
    return place.dir->find(place.dos_name);
  }

  // After a change made here the listing is up to date; only the directory's time moved. The
  // listing was checked against the host by the same operation, so it counts as settled: a
  // directory being filled by a copy is not read again for every file put into it.
  void note_own_change(const std::string& rel, DirCache& cache) {
    struct stat st {};
    if (fstatat(root_fd_, at_path(rel), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      cache.mtime = st.st_mtim;
      cache.ino = st.st_ino;
      cache.dev = st.st_dev;
      cache.settled = true;
    }
  }

  // Opens a plain file for reading and reads its entry afresh through the descriptor: one look at
  // the host instead of a look by name and then the open. nullopt when that is not the whole
  // story (the entry is gone, or is now a link, a directory, a file DOS cannot open), left to the
  // careful way, which then finds out the same.
  std::optional<OpenedContent> open_for_reading(Place& place, Item& item) {
    Result<OpenedContent> opened = open_content(place.dir_rel, item, O_RDONLY, HostAccess::kRead);
    if (!opened) return std::nullopt;
    if (static_cast<uint64_t>(opened->st.st_size) > kLargestDosSize) {
      ::close(opened->fd);
      return std::nullopt;
    }
    Item fresh = item;
    fresh.ino = opened->st.st_ino;
    take_status(fresh, opened->st);
    std::array<uint8_t, 256> value{};
    const ssize_t n = fgetxattr(opened->fd, kDosAttribXattr, value.data(), value.size());
    const std::optional<uint8_t> stored =
        n < 0 ? std::nullopt
              : parse_dos_attrib(std::span<const uint8_t>(value.data(), static_cast<size_t>(n)));
    fresh.has_xattr = stored.has_value();
    fresh.entry.attribute = shown_attribute(fresh, stored);
    if (!same_entry(fresh.entry, item.entry)) place.dir->listing.reset();
    item = std::move(fresh);
    return *opened;
  }

  Result<OpenedContent> open_content(const std::string& dir_rel, const Item& item, int flags,
                                     HostAccess access) {
    const std::string content = content_path(dir_rel, item);
    // No following of a link put in its place since, and no waiting on a pipe.
    const int status_flags = flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    OpenedContent opened;
    opened.fd = openat(root_fd_, content.c_str(), status_flags | O_NONBLOCK);
    if (opened.fd < 0) return dos_error_from_errno(errno == ELOOP ? ENOENT : errno, access);
    if (fstat(opened.fd, &opened.st) != 0 || !S_ISREG(opened.st.st_mode)) {
      ::close(opened.fd);
      return DosError::kAccessDenied;
    }
    // The flags it was opened with, less O_NONBLOCK: no need to ask for them first.
    fcntl(opened.fd, F_SETFL, status_flags & ~O_ACCMODE);
    return opened;
  }

  static std::string identity_of(dev_t dev, ino_t ino) {
    return std::to_string(dev) + ":" + std::to_string(ino);
  }
  static std::string identity_of(const struct stat& st) {
    return identity_of(st.st_dev, st.st_ino);
  }

  std::unique_ptr<DriveFile> hand_out(int fd, OpenMode mode, const Place& place,
                                      const std::string& host_name, bool created,
                                      uint64_t size_hint) {
    HostFileOptions options;
    options.mode = mode;
    options.size_hint = size_hint;
    options.on_end = [tree = shared_from_this(), dir_rel = place.dir_rel, dos_name = place.dos_name,
                      host_name, created](HostFile& file, FileEnd end, const FileEndState& state) {
      tree->file_ended(file, dir_rel, dos_name, host_name, end == FileEnd::kAbandoned && created,
                       state);
    };
    std::unique_ptr<HostFile> file = make_host_file(fd, std::move(options));
    open_files_.insert(file.get());
    return file;
  }

  void file_ended(HostFile& file, const std::string& dir_rel, const std::string& dos_name,
                  const std::string& host_name, bool delete_it, const FileEndState& state) {
    open_files_.erase(&file);
    forget_fresh();
    const auto found = dirs_.find(dir_rel);
    DirCache* cache = found == dirs_.end() ? nullptr : &found->second;
    Item* item = cache == nullptr ? nullptr : cache->find(dos_name);
    if (item != nullptr && item->host_name != host_name) item = nullptr;
    if (delete_it) {
      struct stat st {};
      const std::string rel = join(dir_rel, host_name);
      if (fstatat(root_fd_, rel.c_str(), &st, 0) == 0) made_this_run_.erase(identity_of(st));
      unlinkat(root_fd_, rel.c_str(), 0);
      if (cache != nullptr) {
        cache->erase(dos_name);
        note_own_change(dir_rel, *cache);
      }
      return;
    }
    // A file only read changed nothing that the entry shows.
    if (item == nullptr || (!state.wrote && !state.stamped)) return;
    Place place{dir_rel, cache, dos_name};
    const DirEntry before = item->entry;
    if (state.last && state.last->st_nlink > 0) {
      take_status(*item, *state.last);
      fresh_ = entry_key(dir_rel, dos_name);
      fresh_closed_ = true;
      listed_.reset();
    } else if (!refresh(place, *item)) {
      return;
    }
    // Writing a file sets its archive bit, as DOS does.
    if (state.wrote && (item->entry.attribute & kAttrArchive) == 0) {
      (void)store_attribute(dir_rel, *item, item->entry.attribute | kAttrArchive);
    }
    if (!same_entry(before, item->entry)) cache->listing.reset();
  }

  int root_fd_ = -1;
  std::string root_real_;
  HostDriveCounters* counters_;
  std::unordered_map<std::string, DirCache> dirs_;  // by root-relative host path
  std::unordered_set<HostFile*> open_files_;
  // The entry read from the host by the last look-up, or brought up to date from its descriptor as
  // the file written last was closed (empty when there is none). The operations that follow at
  // once take it as it is: the identity of a destination just looked up; after a close also the
  // read-back of the copy and the setting of its attributes. Any other operation ends this.
  std::string fresh_;
  bool fresh_closed_ = false;  // fresh_ was left by a close, not by a look-up
  // The directory whose listing the last operation checked against the host, when that operation
  // was a listing; any other operation ends this.
  std::optional<std::string> listed_;
  // Device and inode of every file this drive created or cut to 0 bytes in this run.
  std::unordered_set<std::string> made_this_run_;
};

class HostDrive final : public Drive {
 public:
  explicit HostDrive(std::shared_ptr<HostTree> tree) : tree_(std::move(tree)) {}
  ~HostDrive() override { tree_->flush(); }

  bool is_removable() const override { return false; }
  Result<Listing> list(const DrivePath& dir) override { return tree_->list(dir); }
  Result<DirEntry> stat(const DrivePath& path) override { return tree_->stat(path); }
  Status check_directory(const DrivePath& path) override { return tree_->check_directory(path); }
  Status make_directory(const DrivePath& path) override { return tree_->make_directory(path); }
  Result<DiskSpace> free_space() override { return tree_->free_space(); }
  Result<std::unique_ptr<DriveFile>> open(const DrivePath& path, OpenMode mode) override {
    return tree_->open(path, mode);
  }
  Result<std::unique_ptr<DriveFile>> create(const DrivePath& path, uint8_t attribute) override {
    return tree_->create(path, attribute);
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

 private:
  std::shared_ptr<HostTree> tree_;
};

}  // namespace

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root) {
  return make_host_drive(root, nullptr);
}

std::unique_ptr<Drive> make_host_drive(const std::filesystem::path& root,
                                       HostDriveCounters* counters) {
  return std::make_unique<HostDrive>(std::make_shared<HostTree>(root, counters));
}

}  // namespace dos
