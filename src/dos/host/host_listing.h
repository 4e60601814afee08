#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "dos/drive.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_root.h"
#include "dos/host/name_store.h"

namespace dos {

// The entries of one host directory as DOS sees them, with a look-up by DOS name. Only the
// cache edits a listing (see ListingCache's changes); everyone else reads it. A directory may
// hold a hundred thousand entries, so each is kept packed: its names in one buffer of the
// listing, its status in a few fixed fields, and the look-up a table of positions.
class HostListing {
 public:
  HostListing() = default;
  HostListing(HostListing&&) noexcept = default;
  HostListing& operator=(HostListing&&) noexcept = default;

  // The entry of a DOS name, nullopt when there is none.
  std::optional<HostEntry> find(std::string_view dos_name) const;
  // The entry of a host name.
  std::optional<HostEntry> find_host_name(std::string_view host_name) const;
  size_t size() const { return items_.size(); }
  // Host names held by something DOS cannot hold (a link not followed, a pipe, a device).
  bool holds_unheld(const std::string& host_name) const { return unheld_.count(host_name) != 0; }

 private:
  friend class ListingCache;

  // An entry as it is kept: positions in names_ of its names, and what take_status and the
  // stored attribute gave it. The file it shows is the entry itself on the directory's device;
  // another one (a link's target, a mount) is kept in names_ after the target.
  struct Kept {
    uint64_t ino = 0;
    uint64_t host_size = 0;
    int64_t settled_sec = 0;
    uint32_t mode = 0;
    int32_t settled_nsec = -1;  // -1: no settled change time
    uint32_t host_at = 0;
    uint32_t dos_at = 0;
    uint32_t target_at = 0;
    uint16_t target_size = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint8_t host_name_size = 0;
    uint8_t dos_size = 0;
    uint8_t attribute = 0;
    uint8_t flags = 0;
  };

  static constexpr size_t kNone = SIZE_MAX;

  // The position of the entry of a DOS name, kNone when there is none.
  size_t position(std::string_view dos_name) const;
  HostEntry entry_at(size_t at) const;
  std::string_view host_name_at(size_t at) const;
  std::string_view dos_name_at(size_t at) const;
  // Whether the entry at is a directory (never a link: a link to one is not shown).
  bool shows_directory_at(size_t at) const;
  // Puts item in place of the entry at (item has its DOS name).
  void put(size_t at, const HostEntry& item);
  void add(const HostEntry& item);
  void erase(std::string_view dos_name);
  // A listing read from the host is built of entries without their DOS names, then named all
  // at once (dos_names in the order of the entries; an entry given no name is left out).
  void add_unnamed(const HostEntry& item) { items_.push_back(pack(item)); }
  void name_all(const std::vector<std::string>& dos_names);
  // An entry changed in what DOS sees: the sorted view is made again when asked for.
  void changed() { sorted_.reset(); }

  // The entry as it is kept, its names added to names_; pack_status leaves the names out.
  Kept pack(const HostEntry& item);
  Kept pack_status(const HostEntry& item) const;
  void keep_host_name(Kept& kept, const HostEntry& item);
  void keep_target(Kept& kept, const HostEntry& item);
  // Whether the file an entry shows is another than the entry on the directory's device.
  bool shows_other(const HostEntry& item) const {
    return item.content_dev != dev_ || item.content_ino != item.ino;
  }
  void drop_names(const Kept& kept);
  void compact();
  // The tables of positions (position + 1, 0 for a free slot), open addressing by DOS name and
  // by host name; an entry is in both.
  using Table = std::vector<uint32_t>;
  using NameAt = std::string_view (HostListing::*)(size_t) const;
  size_t slot_in(const Table& table, NameAt name_at, std::string_view name) const;
  void index_in(Table& table, NameAt name_at, size_t at) const;
  void unindex_in(Table& table, NameAt name_at, size_t slot) const;
  size_t slot_of(std::string_view dos_name) const;
  void index(size_t at);
  void unindex(size_t slot);
  void grow_table();

  // A deque: a directory being filled grows without the copies and the spare half a doubling
  // vector holds.
  std::deque<Kept> items_;
  NameStore names_;     // every entry's host name, DOS name and link target
  size_t dropped_ = 0;  // bytes of names_ no entry uses any more
  Table table_;
  Table host_table_;
  Listing sorted_;  // the find-order view; empty after a change
  // What the directory's status was when it was read (or last changed through the drive).
  struct timespec mtime_ {};
  ino_t ino_ = 0;
  dev_t dev_ = 0;
  bool settled_ = false;
  // Temporaries of replacements found in the directory that no open file of this drive writes.
  std::vector<std::string> leftovers_;
  std::unordered_set<std::string> unheld_;
  // The directory itself, opened beneath the root when it was read: the entries are reached
  // through it (shared with the files created in it). Held for the most recent directories only.
  std::shared_ptr<UniqueFd> fd_;
};

}  // namespace dos
