#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "dos/host/host_root.h"

namespace dos {

// The largest size DOS can show; a larger file is listed with it and refused by open.
inline constexpr uint64_t kLargestDosSize = 0xFFFFFFFFu;

// One host entry as DOS sees it.
struct HostEntry {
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

// Read-only is the owner's missing write permission.
inline bool is_read_only(const HostEntry& item) { return (item.mode & S_IWUSR) == 0; }

std::string join_rel(const std::string& dir, const std::string& name);

// The identity of a host file ("device:inode"): of a status, or of the file an entry shows.
std::string identity_of(const struct stat& st);
std::string identity_of(const HostEntry& item);

// The same identity as two numbers, for sets of many files.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};
struct FileIdHash {
  size_t operator()(const FileId& id) const {
    return std::hash<uint64_t>{}(static_cast<uint64_t>(id.ino) * 0x9E3779B97F4A7C15u ^
                                 static_cast<uint64_t>(id.dev));
  }
};
inline FileId file_id(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Takes the type, mode, size and time of an entry from its host status.
void take_status(HostEntry& item, const struct stat& st);

// The attribute an entry reads as when it carries no user.DOSATTRIB.
uint8_t default_attribute(const HostEntry& item);

// The attribute DOS sees: the stored one (or the default without it), with R from the mode and
// D from the type.
uint8_t shown_attribute(const HostEntry& item, std::optional<uint8_t> stored);

// How an entry was found absent to DOS (or not).
enum class EntryKind : uint8_t {
  kShown,   // a file, a directory, or a link to a file inside the root
  kHidden,  // something DOS cannot hold: a link out, to a directory or nowhere, a pipe, a device
  kNone,    // nothing by that name
};

// Reads what DOS may see of the entry host_name of the root-relative directory dir_rel, open as
// dir_fd (a descriptor resolved beneath the root); the DOS name is left empty. kind tells an entry
// DOS cannot hold from no entry at all. known is the entry as it was read before: while
// remember_attributes is set, its stored attribute is taken again as long as the file's change time
// shows it cannot have been changed. It touches only the host, root and its arguments, so several
// threads may call it at once.
std::optional<HostEntry> read_host_entry(const HostRoot& root, int dir_fd,
                                         const std::string& dir_rel, const std::string& host_name,
                                         const HostEntry* known, bool remember_attributes,
                                         EntryKind* kind = nullptr);

// The stored attribute byte of the file at content_rel, nullopt when it has none.
std::optional<uint8_t> read_stored_attribute(const HostRoot& root, const std::string& content_rel);

// Writes the hidden, system and archive bits (with R and D as the entry has them) unless the
// entry would read as that without the attribute, and shows them in the entry. dir_fd is the
// entry's directory, open; fd, when not -1, a descriptor of the very file. No extended
// attributes on the host file system: nothing to do.
Status store_attribute(const HostRoot& root, int dir_fd, HostEntry& item, uint8_t attribute,
                       int fd = -1);

}  // namespace dos
