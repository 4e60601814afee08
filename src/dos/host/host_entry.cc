#include "dos/host/host_entry.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "dos/dos_time.h"
#include "dos/find_data.h"
#include "dos/host/dos_attrib.h"
#include "dos/host/host_errors.h"
#include "dos/host/replacement_name.h"

namespace dos {
namespace {

// The bits user.DOSATTRIB keeps for a file; a directory adds kAttrDirectory.
constexpr uint8_t kStoredFileBits = kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive;
// A file changed this recently may change again within the same tick of the host's clock
// without its change time moving, so its stored attribute is read again next time.
constexpr int64_t kSettleNanoseconds = 50'000'000;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A negative n, the result of a failed read, counts as no stored attribute. Otherwise n must not
// exceed value.size(), which first() requires.
std::optional<uint8_t> parse_value(std::span<const uint8_t> value, ssize_t n) {
  if (n < 0) return std::nullopt;
  return parse_dos_attrib(value.first(static_cast<size_t>(n)));
}

ContentStamp content_stamp(const struct stat& st) {
  return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec, static_cast<uint64_t>(st.st_size)};
}

// The entry host_name of the open directory dir_fd, for the *xattr calls that take a path: the
// directory through its descriptor, the name never followed as a link.
std::string entry_path(int dir_fd, const std::string& host_name) {
  return "/proc/self/fd/" + std::to_string(dir_fd) + "/" + host_name;
}

// A stored attribute with a clear archive bit, set again when the file has changed since the bit
// was cleared (its time or size differs from what was kept then).
std::optional<uint8_t> with_changes_seen(std::optional<uint8_t> stored, int dir_fd,
                                         const HostEntry& item, const struct stat& st) {
  if (!stored || (*stored & kAttrArchive) != 0 || item.is_dir || !item.target.empty()) {
    return stored;
  }
  std::array<uint8_t, 64> value{};
  const ssize_t n = lgetxattr(entry_path(dir_fd, item.host_name).c_str(), kArchivedStampXattr,
                              value.data(), value.size());
  if (n < 0 && errno != ERANGE) return stored;  // none kept: the bit is as it was set
  const std::span<const uint8_t> kept(value.data(), n < 0 ? 0 : static_cast<size_t>(n));
  return archive_after_changes(*stored, kept, content_stamp(st));
}

// Keeps beside a clear archive bit what the file looks like now; drops it with the bit set.
void keep_archived_stamp(int dir_fd, const HostEntry& item, uint8_t value, int fd) {
  if (item.is_dir || !item.target.empty()) return;
  const std::string path = entry_path(dir_fd, item.host_name);
  if ((value & kAttrArchive) != 0) {
    if (fd >= 0) {
      fremovexattr(fd, kArchivedStampXattr);
    } else {
      lremovexattr(path.c_str(), kArchivedStampXattr);
    }
    return;
  }
  struct stat st {};
  const bool known = fd >= 0
                         ? fstat(fd, &st) == 0
                         : fstatat(dir_fd, item.host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!known) return;
  const std::string text = format_archived_stamp(content_stamp(st));
  if (fd >= 0) {
    fsetxattr(fd, kArchivedStampXattr, text.data(), text.size(), 0);
  } else {
    lsetxattr(path.c_str(), kArchivedStampXattr, text.data(), text.size(), 0);
  }
}

}  // namespace

std::string join_rel(const std::string& dir, const std::string& name) {
  return dir.empty() ? name : dir + "/" + name;
}

std::string identity_of(const struct stat& st) {
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

std::string identity_of(const HostEntry& item) {
  return std::to_string(item.content_dev) + ":" + std::to_string(item.content_ino);
}

void take_status(HostEntry& item, const struct stat& st) {
  item.content_dev = st.st_dev;
  item.content_ino = st.st_ino;
  item.is_dir = S_ISDIR(st.st_mode);
  item.mode = st.st_mode;
  item.host_size = item.is_dir ? 0 : static_cast<uint64_t>(st.st_size);
  // The full size stays in host_size: a file of 5368709120 bytes gets entry.size 4294967295.
  item.entry.size = static_cast<uint32_t>(std::min(item.host_size, kLargestDosSize));
  const DosStamp stamp = dos_stamp_from_time(st.st_mtime);
  item.entry.time = stamp.time;
  item.entry.date = stamp.date;
}

// A dot file with mode 0444 comes out as archive, hidden and read-only.
uint8_t default_attribute(const HostEntry& item) {
  uint8_t attr = item.is_dir ? kAttrDirectory : kAttrArchive;
  // A file being written under a temporary name reads as it will under its own name.
  if (!item.host_name.empty() && item.host_name[0] == '.' && !is_replacement_name(item.host_name)) {
    attr |= kAttrHidden;
  }
  if (is_read_only(item)) attr |= kAttrReadOnly;
  return attr;
}

uint8_t shown_attribute(const HostEntry& item, std::optional<uint8_t> stored) {
  uint8_t attr = default_attribute(item);
  if (stored) {
    // Stored bits replace the default instead of adding to it, so a dot file whose stored byte
    // lacks hidden is shown as not hidden.
    attr = *stored & (item.is_dir ? kStoredFileBits | kAttrDirectory : kStoredFileBits);
  }
  // Both bits are cleared first so that a stored copy cannot outlive a chmod: stored read-only
  // plus hidden on an owner-writable file reads as hidden alone.
  attr = static_cast<uint8_t>(attr & ~(kAttrReadOnly | kAttrDirectory));
  if (is_read_only(item)) attr |= kAttrReadOnly;
  if (item.is_dir) attr |= kAttrDirectory;
  return attr;
}

std::optional<uint8_t> read_stored_attribute(const HostRoot& root, const std::string& content_rel) {
  std::array<uint8_t, 256> value{};
  return parse_value(value, root.get_attribute(content_rel, value));
}

std::optional<HostEntry> read_host_entry(const HostRoot& root, int dir_fd,
                                         const std::string& dir_rel, const std::string& host_name,
                                         const HostEntry* known, bool remember_attributes,
                                         EntryKind* kind) {
  EntryKind ignored = EntryKind::kNone;
  EntryKind& found = kind != nullptr ? *kind : ignored;
  found = EntryKind::kNone;
  HostEntry item;
  item.host_name = host_name;
  const std::string rel = join_rel(dir_rel, host_name);
  struct stat st {};
  if (fstatat(dir_fd, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  found = EntryKind::kHidden;
  item.ino = st.st_ino;
  if (S_ISLNK(st.st_mode)) {
    std::optional<std::string> target = root.link_target(rel);
    if (!target || target->empty()) return std::nullopt;
    if (!root.status(*target, st)) return std::nullopt;
    // A link to a directory is never followed, so no walk can loop.
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    item.target = std::move(*target);
  } else if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return std::nullopt;  // devices, pipes and sockets hold no DOS file
  }
  found = EntryKind::kShown;
  take_status(item, st);
  if (remember_attributes && known != nullptr && known->settled_ctime &&
      same_time(*known->settled_ctime, st.st_ctim) && known->ino == item.ino &&
      known->content_dev == item.content_dev && known->content_ino == item.content_ino &&
      known->target == item.target) {
    item.settled_ctime = known->settled_ctime;
    item.has_xattr = known->has_xattr;
    item.entry.attribute = known->entry.attribute;
    return item;
  }
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  std::array<uint8_t, 256> value{};
  const std::optional<uint8_t> stored = with_changes_seen(
      item.target.empty() ? parse_value(value, root.get_attribute_at(dir_fd, host_name, value))
                          : read_stored_attribute(root, item.target),
      dir_fd, item, st);
  item.has_xattr = stored.has_value();
  item.entry.attribute = shown_attribute(item, stored);
  const int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_ctim.tv_sec) * 1'000'000'000 +
                      (now.tv_nsec - st.st_ctim.tv_nsec);
  if (age > kSettleNanoseconds) item.settled_ctime = st.st_ctim;
  return item;
}

Status store_attribute(const HostRoot& root, int dir_fd, HostEntry& item, uint8_t attribute,
                       int fd) {
  uint8_t value = attribute & (kAttrHidden | kAttrSystem | kAttrArchive);
  if (is_read_only(item)) value |= kAttrReadOnly;
  if (item.is_dir) value |= kAttrDirectory;
  if (!item.has_xattr && value == default_attribute(item)) {
    item.entry.attribute = shown_attribute(item, std::nullopt);
    return Status::Ok();
  }
  const std::string text = format_dos_attrib(value);
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  bool stored = false;
  if (fd >= 0) {
    stored = fsetxattr(fd, kDosAttribXattr, bytes.data(), bytes.size(), 0) == 0;
  } else if (item.target.empty()) {
    stored = root.set_attribute_at(dir_fd, item.host_name, bytes);
  } else {
    stored = root.set_attribute(item.target, bytes);
  }
  if (!stored) {
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return Status::Ok();
    return dos_error_from_errno(errno, HostAccess::kWrite);
  }
  item.has_xattr = true;
  item.entry.attribute = shown_attribute(item, value);
  keep_archived_stamp(dir_fd, item, value, fd);
  return Status::Ok();
}

}  // namespace dos
