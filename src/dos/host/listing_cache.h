#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/drive.h"
#include "dos/host/host_drive.h"
#include "dos/host/host_entry.h"
#include "dos/host/host_listing.h"
#include "dos/host/host_root.h"
#include "dos/host/listing_reader.h"
#include "dos/host/replacement_name.h"

namespace dos {

// The listings of the host directories a drive has read. This is the one place that decides
// whether a kept listing is still true: a listing is kept while the directory's status shows no
// change (the same inode, and a modification time that has not moved since a reading made long
// enough after the last change), and changes made through the drive are entered into it. A
// cache that keeps nothing (keep false) reads every directory afresh each time it is asked,
// which is how the drive runs uncached.
//
// A cache that keeps listings reads ahead (read_ahead, on a machine of more than one processor):
// once it has a directory's listing, worker threads read the listings of the directories it
// holds, each with the directory's status taken before it was read. current() takes such a
// listing only when it passes the very check a kept listing must pass, so the drive shows what
// it would show without them. Every method is called by one thread at a time (the drive's);
// the workers reach nothing of the cache but the root, and are joined by the destructor.
class ListingCache {
 public:
  using PendingNames = std::function<std::vector<PendingName>(const std::string& dir_rel)>;

  ListingCache(const HostRoot& root, bool keep, HostDriveCounters* counters, PendingNames pending,
               bool read_ahead = true);

  bool keeps() const { return keep_; }
  // The directories that are there but could not be read (see Drive::unread_directories).
  const LostNames& unread() const { return unread_; }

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
  std::optional<HostEntry> reread(const std::string& rel, HostListing& listing,
                                  const HostEntry& item);
  // What is kept of rel no longer holds: read again next time.
  void invalidated(const std::string& rel);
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
  // The find-order view of a listing, each entry's long name given by long_name_of from its
  // host name (called only when the view is made again).
  static Listing view(HostListing& listing,
                      const std::function<std::string(std::string_view)>& long_name_of);

  // For tests: whether listings are read ahead, how many current() took, and a wait until the
  // reading ahead of rel is over (true when its listing waits to be taken).
  bool reads_ahead() const { return ahead_ != nullptr; }
  uint64_t taken_ahead() const { return taken_ahead_; }
  bool wait_for_ahead(const std::string& rel) { return ahead_ && ahead_->wait_for(rel); }

 private:
  bool still_true(const HostListing& kept, const struct stat& st) const;
  // The listing of rel read from the host, named with the names of files being written there
  // (pending). A directory read again only because it changed too recently to be sure of it
  // keeps the entries of kept that are still the same host entries. Touches nothing but the
  // host and its arguments, so the workers read with it too (kept null, nothing pending).
  // The entries' status is read on up to helpers threads besides the calling one.
  static Result<HostListing> read_from_host(const HostRoot& root, const std::string& rel, bool keep,
                                            const HostListing* kept,
                                            const std::vector<PendingName>& pending,
                                            size_t helpers = 0);
  Result<HostListing*> read(const std::string& rel, HostListing* kept);
  // The listing of rel read ahead, when it is still true for the status st; nullptr otherwise.
  HostListing* take_ahead(const std::string& rel, const struct stat& st);
  // Keeps a listing read from the host as rel's, and has the directories it holds read ahead.
  HostListing* store(const std::string& rel, HostListing listing);
  // After a change made through the drive: the listing is up to date and only the directory's
  // time moved.
  void note_own_change(const std::string& rel, HostListing& listing);
  // Keeps a descriptor for a listing, letting go of the oldest beyond a few.
  void hold(const std::string& rel, HostListing& listing, std::shared_ptr<UniqueFd> fd);

  // Notes rel when a read that failed with error met a directory that is there.
  void note_unread(const std::string& rel, DosError error);

  const HostRoot& root_;
  const bool keep_;
  LostNames unread_;
  std::unordered_set<std::string> unread_seen_;
  HostDriveCounters* counters_;
  PendingNames pending_;
  std::unordered_map<std::string, HostListing> dirs_;  // by root-relative host path
  std::deque<std::string> held_;  // listings holding a descriptor, oldest first
  uint64_t taken_ahead_ = 0;
  // Last, so its workers are joined before anything they might reach goes.
  std::unique_ptr<ListingReader> ahead_;  // null when nothing is read ahead
};

}  // namespace dos
