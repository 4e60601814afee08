#include "dos/host/copy_ahead.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "dos/host/host_transfer.h"
#include "dos/host/signal_free_threads.h"

namespace dos {
namespace {

// An offer reaches this many files past the one being copied.
constexpr size_t kFilesAhead = 16;
// A copy not taken within this many offers after its own is given up: the program went another
// way (a file it decided not to copy, another order).
constexpr uint64_t kOffersKept = 48;

}  // namespace

bool same_source_status(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

unsigned copy_ahead_workers() {
  // The program's own thread is what a copy waits for: beyond two workers they only contend
  // with it for the directories.
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  return cores >= 4 ? 2 : 1;
}

CopyAhead::CopyAhead(unsigned workers, uint64_t spare_bytes, int64_t settle_seconds)
    : workers_wanted_(workers), spare_bytes_(spare_bytes), settle_seconds_(settle_seconds) {}

CopyAhead::~CopyAhead() { stop(); }

bool CopyAhead::wants_offer() {
  if (workers_wanted_ == 0 || no_workers_) return false;
  // Now and then whatever is held, so that copies the program went past are given up.
  constexpr size_t kLow = kFilesAhead / 2;
  std::lock_guard<std::mutex> lock(mutex_);
  return !stopping_ && (slots_.size() < kLow || ++asked_ % kLow == 0);
}

void CopyAhead::offer(const AheadSource& source, const std::shared_ptr<UniqueFd>& dest_dir) {
  if (workers_wanted_ == 0 || !source.dir_fd || !source.dir_fd->valid() || !dest_dir ||
      !dest_dir->valid()) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_ || no_workers_) return;
  ++offers_;
  give_up_old();
  size_t reached = 0;
  size_t queued = 0;
  for (const AheadFile& file : source.files) {
    if (++reached > kFilesAhead) break;
    if (slots_.size() >= kHeldFiles) break;
    if (file.size > kLargestFile) continue;
    if (held_bytes_ + file.size > kHeldBytes) break;
    Key key{dest_dir.get(), file.host_name};
    if (slots_.contains(key)) continue;
    Slot& slot = slots_[key];
    slot.size = file.size;
    slot.bytes_before = file.bytes_before;
    slot.entries_before = file.entries_before;
    slot.offered = offers_;
    slot.source_dir = source.dir_fd;
    slot.dest_dir = dest_dir;
    held_bytes_ += file.size;
    queue_.push_back(std::move(key));
    ++queued;
  }
  if (queued > 0) {
    start_workers();
    if (no_workers_) {
      while (!slots_.empty()) drop(slots_.begin());
      return;
    }
    for (size_t k = 0; k < std::min<size_t>(queued, workers_.size()); ++k) wake_.notify_one();
  }
}

std::optional<PreparedCopy> CopyAhead::take(const UniqueFd& dest_dir,
                                            const std::string& host_name) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = slots_.find(Key{&dest_dir, host_name});
  if (found == slots_.end()) return std::nullopt;
  if (found->second.state == State::kRunning) {
    waiting_ = true;
    done_.wait(lock, [&] { return found->second.state != State::kRunning; });
    waiting_ = false;
  }
  std::optional<PreparedCopy> copy;
  if (found->second.state == State::kDone) {
    copy = found->second.copy;
    found->second.copy.fd = -1;
  }
  drop(found);
  return copy;
}

void CopyAhead::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
  workers_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  while (!slots_.empty()) drop(slots_.begin());
}

void CopyAhead::start_workers() {
  if (!workers_.empty()) return;
  workers_ = start_signal_free_threads(workers_wanted_, [this] { work(); });
  // With none, nothing is copied ahead and the program copies every file itself.
  no_workers_ = workers_.empty();
}

void CopyAhead::give_up_old() {
  for (auto it = slots_.begin(); it != slots_.end();) {
    const auto next = std::next(it);
    if (it->second.state != State::kRunning && it->second.offered + kOffersKept < offers_) {
      drop(it);
    }
    it = next;
  }
}

void CopyAhead::drop(std::map<Key, Slot>::iterator slot) {
  if (slot->second.state == State::kQueued) std::erase(queue_, slot->first);
  if (slot->second.copy.fd >= 0) ::close(slot->second.copy.fd);
  if (slot->second.state != State::kFailed) held_bytes_ -= slot->second.size;
  slots_.erase(slot);
}

void CopyAhead::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Key key = queue_.front();
    queue_.pop_front();
    const auto found = slots_.find(key);
    if (found == slots_.end() || found->second.state != State::kQueued) continue;
    Slot& slot = found->second;
    slot.state = State::kRunning;
    const uint64_t others = held_bytes_ - slot.size;
    const size_t other_files = slots_.size() - 1;
    lock.unlock();
    PreparedCopy copy;
    const bool made = make(slot, key.second, others, other_files, copy);
    lock.lock();
    // A running slot is never dropped by another thread, so slot still stands.
    if (made) {
      slot.copy = copy;
      slot.state = State::kDone;
    } else {
      held_bytes_ -= slot.size;
      slot.state = State::kFailed;
    }
    if (waiting_) done_.notify_all();
  }
}

bool CopyAhead::make(const Slot& slot, const std::string& host_name, uint64_t held,
                     size_t held_files, PreparedCopy& copy) const {
  const int dest_dir = slot.dest_dir->get();
  struct statvfs space {};
  if (fstatvfs(dest_dir, &space) != 0) return false;
  const uint64_t free_bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  if (free_bytes < held + slot.bytes_before + slot.size + spare_bytes_) return false;
  // A file system that counts no entries (f_files 0) has no limit on them.
  if (space.f_files != 0 && space.f_favail < held_files + slot.entries_before + 1 + kSpareEntries) {
    return false;
  }
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  const UniqueFd source(openat(slot.source_dir->get(), host_name.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!source.valid()) return false;
  struct stat before {};
  if (fstat(source.get(), &before) != 0 || !S_ISREG(before.st_mode) ||
      static_cast<uint64_t>(before.st_size) != slot.size ||
      before.st_ctim.tv_sec + settle_seconds_ > now.tv_sec) {
    return false;
  }
  // Made as a new file of the directory is made (see Replacements::make_temporary), unnamed.
  UniqueFd made(openat(dest_dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666 | S_IWUSR));
  if (!made.valid() || flock(made.get(), LOCK_EX) != 0) return false;
  if (move_host_bytes(source.get(), 0, made.get(), 0, slot.size) != slot.size) return false;
  if (fstat(source.get(), &copy.source) != 0 || !same_source_status(before, copy.source)) {
    return false;
  }
  // The time the program's stamp will most likely give, DOS's two-second step, worked out
  // without the local-time conversions (which are the program's thread's); the writer gives the
  // copy its stamp again where they differ.
  const time_t even = copy.source.st_mtime - (copy.source.st_mtime % 2 + 2) % 2;
  const struct timespec times[2] = {{0, UTIME_OMIT}, {even, 0}};
  if (futimens(made.get(), times) != 0 || fstat(made.get(), &copy.own) != 0) return false;
  copy.stamp = times[1];
  copy.fd = made.release();
  return true;
}

}  // namespace dos
