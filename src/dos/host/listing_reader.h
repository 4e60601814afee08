#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/host/host_listing.h"

namespace dos {

// Reads listings of host directories ahead on a few worker threads, for the one listing cache
// that owns it: a walk that has just read a directory is likely to enter the directories it
// holds next. What the workers read is handed over whole and only to the owner, which checks it
// as it checks a listing it kept, so nothing the program sees depends on the workers.
//
// Every method is called by the owner's thread alone; the workers share nothing else with it. In
// a child forked from the owner's process (which has no workers) it reads nothing ahead.
// The workers block every signal, and are stopped and joined by the destructor (a reading under
// way is finished first, then dropped). At most kMaxReady listings read ahead and not taken are
// held (with the directory descriptor each holds), no new reading starts while they hold
// kMaxReadyEntries entries, and at most kMaxWanted directories wait; the rest is dropped.
class ListingReader {
 public:
  // Reads the listing of a root-relative directory; nullopt when it cannot be read. Called on the
  // workers, several at once: it may touch nothing of the owner's but what is safe to share.
  using Read = std::function<std::optional<HostListing>(const std::string& rel)>;

  static constexpr size_t kMaxReady = 32;
  static constexpr size_t kMaxReadyEntries = 100'000;
  static constexpr size_t kMaxWanted = 256;

  // threads workers, started when the first directory is wanted; none (or none the host lets
  // start) reads nothing ahead.
  ListingReader(Read read, size_t threads);
  ~ListingReader();
  ListingReader(const ListingReader&) = delete;
  ListingReader& operator=(const ListingReader&) = delete;

  // The workers a pool of this machine runs: a few, one fewer than the processors, none on one.
  static size_t default_threads();

  // Asks for these directories (in the order they will likely be entered) to be read before
  // any wanted earlier: the walk enters them before it comes back to those. Directories already
  // wanted, being read or read are left as they are.
  void want(const std::vector<std::string>& rels);
  // The listing read ahead for rel, handed over; nullopt when there is none. A reading of rel
  // under way is waited for; a wanted one not started is no longer wanted (the owner reads it).
  std::optional<HostListing> take(const std::string& rel);
  // Forgets whatever is wanted or read of rel.
  void forget(const std::string& rel);

  // For tests: waits until rel is neither wanted nor being read (or can no longer be read, the
  // ready listings being at their cap); true when its listing is ready to be taken.
  bool wait_for(const std::string& rel);

 private:
  struct Ready {
    HostListing listing;
    uint64_t takes = 0;  // takes_ when it was ready
  };

  void work();
  // Whether a worker may start another reading, after dropping a listing the walk passed over.
  bool may_start();
  void start();
  void erase_wanted(const std::string& rel);
  // Whether workers run for this process: started, and not in a forked child, whose copy of
  // the lock a worker may have held when it was made.
  bool working() const;
  // Takes rel's listing out of ready_; nullopt when there is none.
  std::optional<HostListing> take_ready(const std::string& rel);

  const Read read_;
  const size_t thread_count_;
  std::mutex mutex_;
  std::condition_variable changed_;  // anything below changed
  bool stop_ = false;
  bool started_ = false;
  pid_t owner_ = 0;                 // the process the workers run in
  std::deque<std::string> wanted_;  // first is read first
  std::unordered_set<std::string> wanted_set_;
  std::unordered_set<std::string> reading_;
  std::unordered_map<std::string, Ready> ready_;
  size_t ready_entries_ = 0;  // entries of the listings in ready_
  uint64_t takes_ = 0;        // listings the owner asked for so far
  std::vector<std::thread> threads_;
};

}  // namespace dos
