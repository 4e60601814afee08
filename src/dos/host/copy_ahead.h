#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dos/host/host_root.h"

namespace dos {

// A file of a source directory that a copy is likely to reach next.
struct AheadFile {
  std::string host_name;
  std::string dos_name;
  uint64_t size = 0;
  // What a copy in find order writes before it: the bytes and the entries of the open file and
  // of every entry between (those not copied ahead too).
  uint64_t bytes_before = 0;
  uint64_t entries_before = 0;
};

// The files that follow an open source file in its directory's find order, with the directory
// they are in.
struct AheadSource {
  std::shared_ptr<UniqueFd> dir_fd;
  std::string own_host_name;  // the open file's own
  std::vector<AheadFile> files;
};

// A copy made ahead: an unnamed file (O_TMPFILE) in the destination directory holding the whole
// content of a source file, locked, stamped with the time the copy will most likely be given, and
// the status of its source as it was when the content was taken.
struct PreparedCopy {
  int fd = -1;
  struct stat own {};        // the unnamed file
  struct stat source {};     // the source after its content was taken
  struct timespec stamp {};  // the modification time the unnamed file was given
};

// Copies source files into unnamed files of their destination directories on worker threads,
// ahead of the program, for files a copy is likely to reach next. Nothing of it can be seen on
// the host until the writer that takes a prepared copy links it under a name, in the program's
// own order; a copy that is never taken is closed and vanishes (also when the process is
// killed). The writer checks that the source has not changed since before it uses the content.
//
// Thread-safe: offer and take are called by the program's thread, the copies are made on the
// workers. The workers block every signal and are joined by stop() or the destructor. Disk space
// and entries are left alone where a copy ahead could take what the program's own writes need: a
// copy is made ahead only while the file system has room for it, for everything held and for all
// that the program writes before it, with kSpareBytes (or the spare given) and kSpareEntries
// still free beyond. Nor is a source copied ahead that changed in the last kSettleSeconds: on a
// file system that keeps times in whole seconds a change made just after its bytes were taken
// could leave its status as it was.
class CopyAhead {
 public:
  static constexpr uint64_t kLargestFile = 1u << 20;
  static constexpr uint64_t kHeldBytes = 32u << 20;
  static constexpr size_t kHeldFiles = 64;
  static constexpr uint64_t kSpareBytes = 256u << 20;
  static constexpr uint64_t kSpareEntries = 4096;
  static constexpr int64_t kSettleSeconds = 2;

  // A work-ahead of workers threads (0: nothing is ever copied ahead). The threads start with
  // the first offer.
  explicit CopyAhead(unsigned workers, uint64_t spare_bytes = kSpareBytes,
                     int64_t settle_seconds = kSettleSeconds);
  CopyAhead(const CopyAhead&) = delete;
  CopyAhead& operator=(const CopyAhead&) = delete;
  ~CopyAhead();

  // Whether an offer now would be taken up: the copies ahead are let run low before they are
  // topped up, so that the program's thread works out what follows a file once in a while, not
  // for every file. Called by the program's thread.
  bool wants_offer();
  // Copies ahead the first of source.files (no more than the limits hold) into the directory
  // open as dest_dir, each to be taken under its own host name.
  void offer(const AheadSource& source, const std::shared_ptr<UniqueFd>& dest_dir);
  // The copy made ahead of host_name for the directory open as dest_dir, waiting for it while it
  // is being made; nullopt when there is none or it could not be made. The caller owns its fd.
  std::optional<PreparedCopy> take(const UniqueFd& dest_dir, const std::string& host_name);
  // Ends the work: queued copies are dropped, those under way finished, every copy not taken
  // closed, the workers joined.
  void stop();

 private:
  // A destination directory (by the descriptor object the copies are made through, which every
  // slot holds alive) and a host name.
  using Key = std::pair<const UniqueFd*, std::string>;
  enum class State : uint8_t { kQueued, kRunning, kDone, kFailed };
  struct Slot {
    State state = State::kQueued;
    uint64_t size = 0;
    uint64_t bytes_before = 0;
    uint64_t entries_before = 0;
    uint64_t offered = 0;  // the offer that queued it
    std::shared_ptr<UniqueFd> source_dir;
    std::shared_ptr<UniqueFd> dest_dir;
    PreparedCopy copy;
  };

  void start_workers();
  void work();
  // Makes the copy of one slot, held bytes in held files of others being held; false when it was
  // not made.
  bool make(const Slot& slot, const std::string& host_name, uint64_t held, size_t held_files,
            PreparedCopy& copy) const;
  // Gives up the copies the program has gone past. Called with the lock held, as drop.
  void give_up_old();
  void drop(std::map<Key, Slot>::iterator slot);

  const unsigned workers_wanted_;
  const uint64_t spare_bytes_;    // free space no copy ahead may take
  const int64_t settle_seconds_;  // how long ago a source copied ahead last changed, at least
  std::mutex mutex_;
  std::condition_variable wake_;  // a queued copy, or the end
  std::condition_variable done_;  // a copy finished
  std::map<Key, Slot> slots_;
  std::deque<Key> queue_;
  uint64_t held_bytes_ = 0;  // the sizes of the slots queued, running and made
  uint64_t offers_ = 0;
  uint64_t asked_ = 0;  // calls of wants_offer
  bool stopping_ = false;
  bool waiting_ = false;     // the program's thread waits for a copy under way
  bool no_workers_ = false;  // none could be started
  std::vector<std::thread> workers_;
};

// Whether a file shows the same status as before (device, inode, size, modification and change
// times): no byte of it can have changed in between.
bool same_source_status(const struct stat& a, const struct stat& b);

// The number of workers copies ahead are made on for this machine; 0 where it has one core.
unsigned copy_ahead_workers();

}  // namespace dos
