/*
 * Worker threads here read wanted directories with the lock released and park the listings until
 * the owner collects them. A directory moves from wanted_ through reading_ to ready_, with mutex_
 * held at each move. Owner and workers wait on the same condition variable, so wakeups go to all
 * of them and each waiter checks its own predicate again.
 */
#include "dos/host/listing_reader.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "dos/host/signal_free_threads.h"

namespace dos {

ListingReader::ListingReader(Read read, size_t threads)
    : read_(std::move(read)), thread_count_(threads) {}

ListingReader::~ListingReader() {
  // Joining in a forked child would wait for threads that do not exist there, and destroying a
  // joinable std::thread terminates the process, hence the detach.
  if (!threads_.empty() && owner_ != getpid()) {
    for (std::thread& thread : threads_) thread.detach();  // the parent's, not this process's
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

// Gives 4 for 8 processors, 2 for 3, and 0 for 1 or for an unknown count, which the library
// reports as 0.
size_t ListingReader::default_threads() {
  const size_t processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : std::min<size_t>(4, processors - 1);
}

void ListingReader::start() {
  // Set even if no thread starts, so the attempt is made only once.
  started_ = true;
  owner_ = getpid();
  // Where the host lets no thread start, nothing is read ahead.
  threads_ = start_signal_free_threads(thread_count_, [this] { work(); });
}

bool ListingReader::working() const { return !threads_.empty() && owner_ == getpid(); }

void ListingReader::want(const std::vector<std::string>& rels) {
  if (thread_count_ == 0 || rels.empty()) return;
  if (!started_) {
    const std::lock_guard<std::mutex> lock(mutex_);
    start();
  }
  if (!working()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Those past the cap would only be dropped again.
    const size_t count = std::min(rels.size(), kMaxWanted);
    // Walks backwards because push_front reverses the order: with A, B waiting, wanting C, D, A
    // gives C, D, A, B.
    for (auto rel = rels.rend() - static_cast<std::ptrdiff_t>(count); rel != rels.rend(); ++rel) {
      if (wanted_set_.count(*rel) != 0 || reading_.count(*rel) != 0 || ready_.count(*rel) != 0) {
        continue;
      }
      wanted_.push_front(*rel);
      wanted_set_.insert(*rel);
    }
    while (wanted_.size() > kMaxWanted) {
      wanted_set_.erase(wanted_.back());
      wanted_.pop_back();
    }
  }
  changed_.notify_all();
}

void ListingReader::erase_wanted(const std::string& rel) {
  if (wanted_set_.erase(rel) != 0) std::erase(wanted_, rel);
}

std::optional<HostListing> ListingReader::take_ready(const std::string& rel) {
  const auto found = ready_.find(rel);
  if (found == ready_.end()) return std::nullopt;
  std::optional<HostListing> taken = std::move(found->second.listing);
  ready_entries_ -= taken->size();
  ready_.erase(found);
  return taken;
}

std::optional<HostListing> ListingReader::take(const std::string& rel) {
  if (!working()) return std::nullopt;
  std::optional<HostListing> taken;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    ++takes_;
    // Called off before the wait releases the lock, so no worker can pick rel up meanwhile.
    erase_wanted(rel);
    changed_.wait(lock, [&] { return reading_.count(rel) == 0; });
    taken = take_ready(rel);
  }
  // Even a take that found nothing raises takes_, which may let may_start() drop an old listing.
  changed_.notify_all();
  return taken;
}

void ListingReader::forget(const std::string& rel) {
  const std::optional<HostListing> dropped = take(rel);
}

bool ListingReader::wait_for(const std::string& rel) {
  if (!working()) return false;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] {
    return reading_.count(rel) == 0 && (wanted_set_.count(rel) == 0 || !may_start());
  });
  return ready_.count(rel) != 0;
}

bool ListingReader::may_start() {
  for (;;) {
    if (ready_.size() + reading_.size() < kMaxReady && ready_entries_ < kMaxReadyEntries) {
      return true;
    }
    // A listing passed over by more takes than the cap holds is one the walk did not enter.
    const auto oldest = std::min_element(
        ready_.begin(), ready_.end(),
        [](const auto& a, const auto& b) { return a.second.takes < b.second.takes; });
    // A listing stamped 0 stays while takes_ is at most 32 and may go at 33.
    if (oldest == ready_.end() || oldest->second.takes + kMaxReady >= takes_) return false;
    const std::string rel = oldest->first;
    take_ready(rel);
  }
}

void ListingReader::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || (!wanted_.empty() && may_start()); });
    if (stop_) return;
    std::string rel = std::move(wanted_.front());
    wanted_.pop_front();
    wanted_set_.erase(rel);
    // Entered before unlocking, so that take() waits for this reading and want() does not queue it
    // twice.
    reading_.insert(rel);
    lock.unlock();
    std::optional<HostListing> listing;
    try {
      listing = read_(rel);
    } catch (...) {
      listing.reset();  // out of memory: the owner reads it itself
    }
    lock.lock();
    reading_.erase(rel);
    if (listing && !stop_) {
      ready_entries_ += listing->size();
      ready_.emplace(rel, Ready{std::move(*listing), takes_});
    }
    // Also needed after a failed reading, since take() may be waiting for rel to leave reading_.
    changed_.notify_all();
  }
}

}  // namespace dos
