#include "dos/host/listing_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>
#include <unordered_map>
#include <utility>

#include "dos/host/host_errors.h"
#include "dos/host/replacement_name.h"
#include "dos/host/short_names.h"
#include "dos/host/signal_free_threads.h"

namespace dos {
namespace {

// More cached directories than this and the cache starts again from nothing.
constexpr size_t kMaxCachedDirectories = 4096;
// Directory descriptors held at most: a walk needs a few at a time, and descriptors are few.
constexpr size_t kMaxHeldDirectories = 32;
// A directory changed this recently may change again within the same tick of the host's clock
// without its modification time moving, so its listing is read again next time.
constexpr int64_t kSettleNanoseconds = 50'000'000;

// Whether DOS sees two entries alike.
bool same_entry(const DirEntry& a, const DirEntry& b) {
  return a.name == b.name && a.attribute == b.attribute && a.time == b.time && a.date == b.date &&
         a.size == b.size;
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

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

// Entries read from the host at a time: what a listing holds beyond what it keeps stays small.
constexpr size_t kEntriesABatch = 4096;
// Fewer entries than this are read on the calling thread alone.
constexpr size_t kEntriesForHelpers = 256;

// Runs work(0) .. work(count - 1), on the calling thread and up to helpers threads more (started
// with every signal blocked, joined before it returns) when there are enough to share.
void split_work(size_t count, size_t helpers, const std::function<void(size_t)>& work) {
  if (helpers == 0 || count < kEntriesForHelpers) {
    for (size_t k = 0; k < count; ++k) work(k);
    return;
  }
  std::atomic<size_t> next{0};
  const auto share = [&] {
    for (size_t k = next++; k < count; k = next++) work(k);
  };
  std::vector<std::thread> threads = start_signal_free_threads(helpers, share);
  share();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

ListingCache::ListingCache(const HostRoot& root, bool keep, HostDriveCounters* counters,
                           PendingNames pending, bool read_ahead)
    : root_(root), keep_(keep), counters_(counters), pending_(std::move(pending)) {
  const size_t threads = ListingReader::default_threads();
  if (!keep_ || !read_ahead || threads == 0) return;
  // The workers see only the root, which is never changed while the drive is there. A large
  // directory is read with helpers too: the program may be waiting for it already.
  ahead_ = std::make_unique<ListingReader>(
      [&root = root_, threads](const std::string& rel) -> std::optional<HostListing> {
        Result<HostListing> listing = read_from_host(root, rel, true, nullptr, {}, threads);
        if (!listing) return std::nullopt;
        return std::move(listing).value();
      },
      threads);
}

void ListingCache::note_unread(const std::string& rel, DosError error) {
  struct stat st {};
  if (error != DosError::kPathNotFound || !root_.status(rel, st) || !S_ISDIR(st.st_mode)) return;
  if (!unread_seen_.insert(rel).second) return;
  if (unread_.count++ == 0) {
    unread_.first = rel;
    std::replace(unread_.first.begin(), unread_.first.end(), '/', '\\');
  }
}

void ListingCache::invalidated(const std::string& rel) {
  dirs_.erase(rel);
  if (ahead_) ahead_->forget(rel);
}

void ListingCache::trim() {
  if (dirs_.size() > kMaxCachedDirectories) {
    dirs_.clear();
    held_.clear();
  }
}

void ListingCache::hold(const std::string& rel, HostListing& listing,
                        std::shared_ptr<UniqueFd> fd) {
  listing.fd_ = std::move(fd);
  std::erase(held_, rel);
  held_.push_back(rel);
  while (held_.size() > kMaxHeldDirectories) {
    const auto oldest = dirs_.find(held_.front());
    if (oldest != dirs_.end()) oldest->second.fd_.reset();
    held_.pop_front();
  }
}

std::shared_ptr<UniqueFd> ListingCache::directory_fd(const std::string& rel, HostListing& listing) {
  static const auto kRoot = std::make_shared<UniqueFd>();  // the root: its own descriptor
  if (rel.empty()) return kRoot;
  if (listing.fd_) return listing.fd_;
  auto fd = std::make_shared<UniqueFd>(root_.open(rel, O_PATH | O_DIRECTORY));
  struct stat st {};
  // Only the very directory the listing was read from.
  if (!fd->valid() || fstat(fd->get(), &st) != 0 || st.st_ino != listing.ino_ ||
      st.st_dev != listing.dev_) {
    return nullptr;
  }
  hold(rel, listing, fd);
  return fd;
}

HostListing* ListingCache::kept(const std::string& rel) {
  if (!keep_) return nullptr;
  const auto found = dirs_.find(rel);
  return found == dirs_.end() ? nullptr : &found->second;
}

bool ListingCache::still_true(const HostListing& kept, const struct stat& st) const {
  return keep_ && kept.settled_ && same_time(kept.mtime_, st.st_mtim) && kept.ino_ == st.st_ino &&
         kept.dev_ == st.st_dev;
}

Result<HostListing*> ListingCache::current(const std::string& rel) {
  // One look at what the path leads to tells whether the kept listing is still that
  // directory's; everything else is reached through a descriptor resolved beneath the root.
  struct stat st {};
  const auto found = dirs_.find(rel);
  HostListing* kept = found == dirs_.end() ? nullptr : &found->second;
  if (root_.identify(rel, st) && S_ISDIR(st.st_mode)) {
    if (kept != nullptr && still_true(*kept, st)) return kept;
    if (HostListing* ahead = take_ahead(rel, st)) return ahead;
    return read(rel, kept);  // which reads the directory's own status once it has it open
  }
  if (ahead_) ahead_->forget(rel);
  if (!root_.status(rel, st) || !S_ISDIR(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) || st.st_mode == 0 ? errno : ENOTDIR;
    dirs_.erase(rel);
    return directory_error(error);
  }
  return read(rel, kept);
}

HostListing* ListingCache::take_ahead(const std::string& rel, const struct stat& st) {
  if (!ahead_) return nullptr;
  std::optional<HostListing> ahead = ahead_->take(rel);
  // A file being written there is named as it will be: only a reading now knows of it.
  if (!ahead || !still_true(*ahead, st) || (pending_ && !pending_(rel).empty())) return nullptr;
  ++taken_ahead_;
  if (counters_ != nullptr) ++counters_->directory_reads;
  return store(rel, std::move(*ahead));
}

HostListing* ListingCache::store(const std::string& rel, HostListing listing) {
  HostListing& stored = dirs_[rel] = std::move(listing);
  if (!rel.empty()) hold(rel, stored, std::move(stored.fd_));
  if (!ahead_) return &stored;
  // The walk enters them in find order, each before the next.
  std::vector<std::pair<std::string_view, std::string_view>> below;  // DOS name, host name
  for (size_t at = 0; at < stored.size(); ++at) {
    if (stored.shows_directory_at(at))
      below.emplace_back(stored.dos_name_at(at), stored.host_name_at(at));
  }
  if (below.empty()) return &stored;
  std::sort(below.begin(), below.end());
  std::vector<std::string> wanted;
  wanted.reserve(std::min(below.size(), ListingReader::kMaxWanted));
  for (const auto& [dos_name, host_name] : below) {
    if (wanted.size() == ListingReader::kMaxWanted) break;
    std::string sub = join_rel(rel, std::string(host_name));
    if (dirs_.count(sub) == 0) wanted.push_back(std::move(sub));
  }
  ahead_->want(wanted);
  return &stored;
}

void ListingCache::entered(const std::string& rel, HostListing& listing, HostEntry item,
                           bool noted) {
  listing.erase(item.entry.name);
  listing.add(item);
  if (noted) note_own_change(rel, listing);
}

void ListingCache::updated(HostListing& listing, HostEntry item) {
  const size_t at = listing.position(item.entry.name);
  if (at == HostListing::kNone) {
    listing.add(item);
    return;
  }
  const HostEntry kept = listing.entry_at(at);
  if (!same_entry(kept.entry, item.entry) || kept.host_name != item.host_name) listing.changed();
  listing.put(at, item);
}

void ListingCache::removed(const std::string& rel, HostListing& listing,
                           const std::string& dos_name, bool noted) {
  listing.erase(dos_name);
  if (noted) note_own_change(rel, listing);
}

void ListingCache::renamed(const std::string& rel, HostListing& listing,
                           const std::string& dos_name, const std::string& host_name,
                           const struct stat* st) {
  if (const size_t at = listing.position(dos_name); at != HostListing::kNone) {
    HostEntry item = listing.entry_at(at);
    item.host_name = host_name;
    if (st != nullptr) take_status(item, *st);
    listing.put(at, item);
    listing.changed();
  }
  note_own_change(rel, listing);
}

std::optional<HostEntry> ListingCache::reread(const std::string& rel, HostListing& listing,
                                              const HostEntry& item) {
  const std::string dos_name = item.entry.name;
  const std::shared_ptr<UniqueFd> dir_fd = directory_fd(rel, listing);
  std::optional<HostEntry> fresh =
      dir_fd ? read_host_entry(root_, at_fd(*dir_fd), rel, item.host_name, &item, keep_)
             : std::nullopt;
  if (!fresh) {
    removed(rel, listing, dos_name, false);
    return std::nullopt;
  }
  fresh->entry.name = dos_name;
  updated(listing, *fresh);
  return fresh;
}

std::vector<std::string> ListingCache::take_leftovers(HostListing& listing) {
  return std::exchange(listing.leftovers_, {});
}

void ListingCache::note_own_change(const std::string& rel, HostListing& listing) {
  struct stat st {};
  const int fd = listing.fd_ ? listing.fd_->get() : -1;
  if (fd >= 0 ? fstat(fd, &st) == 0 : root_.status(rel, st)) {
    listing.mtime_ = st.st_mtim;
    listing.ino_ = st.st_ino;
    listing.dev_ = st.st_dev;
    listing.settled_ = true;
  }
}

Result<HostListing*> ListingCache::read(const std::string& rel, HostListing* kept) {
  // A listing the program waits for is read with the work-ahead's threads' worth of helpers.
  Result<HostListing> listing =
      read_from_host(root_, rel, keep_, kept, pending_ ? pending_(rel) : std::vector<PendingName>(),
                     ahead_ ? ListingReader::default_threads() : 0);
  if (!listing) {
    note_unread(rel, listing.error());
    return listing.error();
  }
  if (counters_ != nullptr) ++counters_->directory_reads;
  return store(rel, std::move(listing).value());
}

Result<HostListing> ListingCache::read_from_host(const HostRoot& root, const std::string& rel,
                                                 bool keep, const HostListing* kept,
                                                 const std::vector<PendingName>& pending_names,
                                                 size_t helpers) {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  auto fd = std::make_shared<UniqueFd>(root.open(rel, O_RDONLY | O_DIRECTORY));
  if (!fd->valid()) return directory_error(errno);
  // The status of the very directory that is read, taken before it is read.
  struct stat st {};
  if (fstat(fd->get(), &st) != 0) return directory_error(errno);
  const int dir_fd = rel.empty() ? root.fd() : fd->get();
  const int reading = fcntl(fd->get(), F_DUPFD_CLOEXEC, 0);
  if (reading < 0) return directory_error(errno);
  DIR* dir = fdopendir(reading);
  if (dir == nullptr) {
    ::close(reading);
    return DosError::kCriticalError;
  }
  std::vector<std::pair<std::string, ino_t>> names;
  std::vector<std::string> leftovers;
  errno = 0;
  while (const struct dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (is_replacement_name(name)) {
      leftovers.push_back(name);
    } else {
      names.emplace_back(name, e->d_ino);
    }
  }
  const int read_error = errno;
  closedir(dir);
  if (read_error != 0) return dos_error_from_errno(read_error, HostAccess::kRead);

  // A file being written under a temporary name is shown under the name it will have, with
  // what has been written so far.
  std::unordered_map<std::string, std::string> pending;  // final host name -> temporary
  for (const PendingName& p : pending_names) {
    pending.emplace(p.final_name, p.temp_name);
    std::erase(leftovers, p.temp_name);
    if (std::none_of(names.begin(), names.end(),
                     [&](const auto& n) { return n.first == p.final_name; })) {
      names.emplace_back(p.final_name, 0);
    }
  }

  const bool same_directory = kept != nullptr && kept->ino_ == st.st_ino && kept->dev_ == st.st_dev;
  std::unordered_map<std::string_view, size_t> known;  // host name -> position in kept
  if (keep && same_directory && same_time(kept->mtime_, st.st_mtim)) {
    for (size_t at = 0; at < kept->size(); ++at) known.emplace(kept->host_name_at(at), at);
  }
  HostListing listing;
  listing.dev_ = st.st_dev;
  std::vector<std::string> host_names;  // the names the entries are shown by, in their order
  host_names.reserve(names.size());
  std::unordered_set<std::string> unheld;
  // The entries are read a batch at a time, those not kept from before on helpers too, and
  // taken in the directory's order.
  for (size_t start = 0; start < names.size(); start += kEntriesABatch) {
    const size_t count = std::min(kEntriesABatch, names.size() - start);
    std::vector<std::optional<HostEntry>> items(count);
    std::vector<EntryKind> kinds(count, EntryKind::kNone);
    std::vector<size_t> unread;
    const auto host_name_of = [&](size_t k) -> const std::string& {
      const auto temp = pending.find(names[start + k].first);
      return temp == pending.end() ? names[start + k].first : temp->second;
    };
    for (size_t k = 0; k < count; ++k) {
      const bool written = pending.contains(names[start + k].first);
      const auto old = known.find(host_name_of(k));
      if (!written && old != known.end() &&
          kept->items_[old->second].ino == names[start + k].second) {
        items[k] = kept->entry_at(old->second);
      } else {
        unread.push_back(k);
      }
    }
    split_work(unread.size(), helpers, [&](size_t u) {
      const size_t k = unread[u];
      items[k] = read_host_entry(root, dir_fd, rel, host_name_of(k), nullptr, keep, &kinds[k]);
    });
    for (size_t k = 0; k < count; ++k) {
      if (items[k]) {
        listing.add_unnamed(*items[k]);
        host_names.push_back(std::move(names[start + k].first));
      } else if (kinds[k] == EntryKind::kHidden) {
        unheld.insert(host_name_of(k));
      }
    }
  }
  names = {};
  listing.name_all(assign_short_names(host_names));
  listing.leftovers_ = std::move(leftovers);
  listing.unheld_ = std::move(unheld);
  listing.mtime_ = st.st_mtim;
  listing.ino_ = st.st_ino;
  listing.dev_ = st.st_dev;
  const int64_t age = (static_cast<int64_t>(now.tv_sec) - st.st_mtim.tv_sec) * 1'000'000'000 +
                      (now.tv_nsec - st.st_mtim.tv_nsec);
  listing.settled_ = age > kSettleNanoseconds;
  if (!rel.empty()) listing.fd_ = std::move(fd);
  return listing;
}

Listing ListingCache::view(HostListing& listing,
                           const std::function<std::string(std::string_view)>& long_name_of) {
  if (!listing.sorted_) {
    auto entries = std::make_shared<std::vector<DirEntry>>();
    entries->reserve(listing.size());
    for (size_t at = 0; at < listing.size(); ++at) {
      const HostListing::Kept& kept = listing.items_[at];
      DirEntry& entry = entries->emplace_back();
      entry.name = listing.dos_name_at(at);
      entry.attribute = kept.attribute;
      entry.time = kept.time;
      entry.date = kept.date;
      entry.size = static_cast<uint32_t>(std::min(kept.host_size, kLargestDosSize));
      entry.long_name = long_name_of(listing.host_name_at(at));
    }
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    listing.sorted_ = std::move(entries);
  }
  return listing.sorted_;
}

}  // namespace dos
