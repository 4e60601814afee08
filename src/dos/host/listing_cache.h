#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/drive.h"
#include "dos/host/host_drive.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_root.h"
#include "dos/host/replacement_name.h"

namespace dos {

// The entries of one host directory as DOS sees them, with a look-up by DOS name. Only the
// cache edits a listing (see ListingCache's changes); everyone else reads it.
class HostListing {
 public:
  const HostEntry* find(const std::string& dos_name) const;
  const std::deque<HostEntry>& items() const { return items_; }
  // Host names held by something DOS cannot hold (a link not followed, a pipe, a device).
  bool holds_unheld(const std::string& host_name) const { return unheld_.count(host_name) != 0; }
  // True when an entry of this host name may be there under a DOS name that is neither its plain
  // name nor one of its first nine aliases: only a search of the items finds it.
  bool found_only_by_search(const std::string& host_name) const {
    return !far_.empty() && far_.count(host_name) != 0;
  }

 private:
  friend class ListingCache;

  HostEntry* find_mutable(const std::string& dos_name);
  void add(HostEntry item);
  // Takes the name by value: it may be the name of the very item that is overwritten.
  void erase(std::string dos_name);
  // An entry changed in what DOS sees: the sorted view is made again when asked for.
  void changed() { sorted_.reset(); }
  // Notes an item whose DOS name a look-up by host name does not try.
  void note_far(const HostEntry& item);

  // A deque: a directory being filled grows without the copies and the spare half a doubling
  // vector holds, and an item found stays where it is while others are added.
  std::deque<HostEntry> items_;
  std::unordered_map<std::string, size_t> index_;  // DOS name -> items_
  Listing sorted_;                                 // the find-order view; empty after a change
  // What the directory's status was when it was read (or last changed through the drive).
  struct timespec mtime_ {};
  ino_t ino_ = 0;
  dev_t dev_ = 0;
  bool settled_ = false;
  // Temporaries of replacements found in the directory that no open file of this drive writes.
  std::vector<std::string> leftovers_;
  std::unordered_set<std::string> unheld_;
  std::unordered_set<std::string> far_;  // host names of items found only by a search
  // The directory itself, opened beneath the root when it was read: the entries are reached
  // through it (shared with the files created in it). Held for the most recent directories only.
  std::shared_ptr<UniqueFd> fd_;
};

// The listings of the host directories a drive has read. This is the one place that decides
// whether a kept listing is still true: a listing is kept while the directory's status shows no
// change (the same inode, and a modification time that has not moved since a reading made long
// enough after the last change), and changes made through the drive are entered into it. A
// cache that keeps nothing (keep false) reads every directory afresh each time it is asked,
// which is how the drive runs uncached.
class ListingCache {
 public:
  using PendingNames = std::function<std::vector<PendingName>(const std::string& dir_rel)>;

  ListingCache(const HostRoot& root, bool keep, HostDriveCounters* counters, PendingNames pending);

  bool keeps() const { return keep_; }

  // The listing of a root-relative host directory, checked against the host and read again
  // when it changed.
  Result<HostListing*> current(const std::string& rel);
  // The kept listing of rel, taken without asking the host; nullptr when none is kept.
  HostListing* kept(const std::string& rel);

  // The changes a listing takes. Those made through the drive moved only the directory's time,
  // so the listing counts as settled after them (a directory being filled by a copy is not read
  // again for every file put into it); noted false leaves that to a later change.
  //
  // A new or changed entry, shown under item.entry.name (in place of any entry there).
  void entered(const std::string& rel, HostListing& listing, HostEntry item, bool noted = true);
  // The entry as the host shows it now, read afresh; the directory did not change for it.
  void updated(HostListing& listing, HostEntry item);
  // The entry of dos_name is gone: removed through the drive (noted), or found gone.
  void removed(const std::string& rel, HostListing& listing, const std::string& dos_name,
               bool noted = true);
  // The entry of dos_name took host_name (a temporary renamed over its final name), with the
  // status st of the file under that name when known.
  void renamed(const std::string& rel, HostListing& listing, const std::string& dos_name,
               const std::string& host_name, const struct stat* st);
  // The entry read again from the host and kept: nullptr (and the entry dropped) when it is
  // gone.
  const HostEntry* reread(const std::string& rel, HostListing& listing, const HostEntry& item);
  // What is kept of rel no longer holds: read again next time.
  void invalidated(const std::string& rel) { dirs_.erase(rel); }
  // The leftover temporaries of a listing, handed out once for their removal.
  std::vector<std::string> take_leftovers(HostListing& listing);

  // The descriptor of the directory a listing was read from (the root's own for the root),
  // opened again when it was let go; null when the directory is no longer there.
  std::shared_ptr<UniqueFd> directory_fd(const std::string& rel, HostListing& listing);
  // The descriptor for *at calls in a directory: its own, or the root's.
  int at_fd(const UniqueFd& dir_fd) const { return dir_fd.valid() ? dir_fd.get() : root_.fd(); }
  // Starts afresh when too many directories are kept; only between operations, so no pointer
  // into the cache is held while it happens.
  void trim();
  // The find-order view of a listing, each entry's long name given by long_name_of (called
  // only when the view is made again).
  static Listing view(HostListing& listing,
                      const std::function<std::string(const HostEntry&)>& long_name_of);

 private:
  bool still_true(const HostListing& kept, const struct stat& st) const;
  Result<HostListing*> read(const std::string& rel, const struct stat& st, HostListing* kept);
  // After a change made through the drive: the listing is up to date and only the directory's
  // time moved.
  void note_own_change(const std::string& rel, HostListing& listing);
  // Keeps a descriptor for a listing, letting go of the oldest beyond a few.
  void hold(const std::string& rel, HostListing& listing, std::shared_ptr<UniqueFd> fd);

  const HostRoot& root_;
  bool keep_;
  HostDriveCounters* counters_;
  PendingNames pending_;
  std::unordered_map<std::string, HostListing> dirs_;  // by root-relative host path
  std::deque<std::string> held_;  // listings holding a descriptor, oldest first
};

}  // namespace dos
