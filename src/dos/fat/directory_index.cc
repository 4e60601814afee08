#include "dos/fat/directory_index.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "dos/fat/volume.h"

namespace fat {

namespace {

std::string short_key(const ShortName& name) {
  const ShortName upper = dos_upper(name);
  return std::string(upper.begin(), upper.end());
}

void drop(DirectoryIndex::Slots& by, const std::string& key, uint64_t n) {
  auto it = by.find(key);
  if (it == by.end()) return;
  it->second.erase(n);
  if (it->second.empty()) by.erase(it);
}

}  // namespace

std::unique_ptr<DirectoryIndex> DirectoryIndex::build(Volume& volume, std::vector<uint64_t> sectors,
                                                      uint64_t capacity) {
  std::unique_ptr<DirectoryIndex> index(new DirectoryIndex(volume, {}));
  if (!index->grow(volume, std::move(sectors), capacity)) return nullptr;
  return index;
}

DirectoryIndex::DirectoryIndex(const Volume& volume, std::vector<uint64_t> sectors)
    : volume_(volume), sectors_(std::move(sectors)) {}

bool DirectoryIndex::grow(Volume& volume, std::vector<uint64_t> sectors, uint64_t capacity) {
  if (sectors.size() < sectors_.size() ||
      !std::equal(sectors_.begin(), sectors_.end(), sectors.begin())) {
    return false;
  }
  capacity = std::min<uint64_t>(capacity, sectors.size() * kEntriesPerSector);
  const uint64_t old_size = slots_.size();
  if (capacity < old_size) return false;
  std::vector<SlotBytes> added(capacity - old_size);
  std::array<uint8_t, 512> data{};
  for (uint64_t n = old_size; n < capacity; n += kEntriesPerSector) {
    if (!volume.read_sector(sectors[n / kEntriesPerSector], data)) return false;
    for (uint64_t i = 0; i < kEntriesPerSector && n + i < capacity; ++i) {
      std::memcpy(added[n - old_size + i].data(), data.data() + i * kEntrySize, kEntrySize);
    }
  }
  sectors_ = std::move(sectors);
  slots_.insert(slots_.end(), added.begin(), added.end());
  free_runs_.resize((slots_.size() + kEntriesPerSector - 1) / kEntriesPerSector);
  // The slots added past the old ones are taken in as if they had been written there.
  if (old_size == 0 || old_size < slots_.size()) changed(old_size, slots_.size(), old_size == 0);
  return true;
}

EntryPos DirectoryIndex::pos(uint64_t n) const {
  return {sectors_[n / kEntriesPerSector], static_cast<uint32_t>(n % kEntriesPerSector)};
}

uint64_t DirectoryIndex::end_from(uint64_t n) const {
  while (n < slots_.size() && slot_kind(slots_[n]) != SlotKind::kEnd) ++n;
  return n;
}

uint64_t DirectoryIndex::free_from(uint64_t n) const {
  while (n < slots_.size() && slots_[n][0] != kEndOfDirectory && slots_[n][0] != kDeletedMark) ++n;
  return n;
}

void DirectoryIndex::forget(uint64_t from, uint64_t to) {
  auto it = entries_.lower_bound(from);
  while (it != entries_.end() && it->first < to) {
    drop(by_short_name_, it->second.short_key, it->first);
    drop(by_long_key_, it->second.long_key, it->first);
    it = entries_.erase(it);
  }
}

void DirectoryIndex::read_entries(uint64_t from, uint64_t to) {
  // Where from follows no long-name entry, a pass over the directory reaches it with no run
  // begun: the reader starts there as that pass would be.
  NamedEntryReader reader(volume_);
  for (uint64_t n = from; n < to; ++n) {
    std::optional<NamedEntry> named = reader.read(DirSlot{pos(n), slots_[n]});
    if (!named) continue;
    Indexed indexed{std::move(*named), {}, {}};
    indexed.short_key = short_key(indexed.named.entry.name);
    indexed.long_key = long_name_key(indexed.named.long_name());
    by_short_name_[indexed.short_key].insert(n);
    by_long_key_[indexed.long_key].insert(n);
    entries_.emplace(n, std::move(indexed));
  }
}

void DirectoryIndex::update(size_t sector_index, std::span<const uint8_t> data) {
  const uint64_t start = uint64_t{sector_index} * kEntriesPerSector;
  const uint64_t stop = std::min<uint64_t>(start + kEntriesPerSector, slots_.size());
  // Only the slots that changed are read again: a write of one entry changes one slot.
  uint64_t first = stop;
  uint64_t last = start;
  for (uint64_t n = start; n < stop; ++n) {
    const uint8_t* bytes = data.data() + (n - start) * kEntrySize;
    if (std::memcmp(slots_[n].data(), bytes, kEntrySize) == 0) continue;
    std::memcpy(slots_[n].data(), bytes, kEntrySize);
    first = std::min(first, n);
    last = n + 1;
  }
  if (first < last) changed(first, last, false);
}

void DirectoryIndex::changed(uint64_t first, uint64_t last, bool fresh) {
  const uint64_t old_end = fresh ? 0 : end_;
  if (fresh || first_free_ >= first) first_free_ = free_from(first);
  // Past the end mark nothing is seen: the end and every entry stay.
  if (!fresh && end_ < first) {
    note_free_runs(first, last);
    return;
  }
  end_ = end_from(first);
  // The free runs of the sectors changed and of those the end mark moved over.
  note_free_runs(std::min({first, old_end, end_}), std::max({last, old_end + 1, end_ + 1}));
  // The entries that changed: those of the slots changed, the one whose run began in them or
  // before them, and those between the old end mark and the new one.
  uint64_t from = first;
  while (from > 0 && slot_kind(slots_[from - 1]) == SlotKind::kLongName) --from;
  uint64_t to = last;
  while (to < end_ && slot_kind(slots_[to]) == SlotKind::kLongName) ++to;
  if (to < end_) ++to;
  to = std::min(to, end_);
  if (end_ > old_end) to = end_;
  forget(from, to);
  if (end_ < old_end) forget(end_, old_end);
  read_entries(from, to);
}

void DirectoryIndex::note_free_runs(uint64_t from, uint64_t to) {
  to = std::min<uint64_t>(to, slots_.size());
  for (uint64_t s = from / kEntriesPerSector; s * kEntriesPerSector < to; ++s) {
    // As the search for free slots sees them: deleted slots, and every slot from the end mark on.
    uint8_t longest = 0;
    uint8_t run = 0;
    const uint64_t stop = std::min<uint64_t>((s + 1) * kEntriesPerSector, slots_.size());
    for (uint64_t n = s * kEntriesPerSector; n < stop; ++n) {
      const bool free = n >= end_ || slots_[n][0] == kDeletedMark;
      run = free ? static_cast<uint8_t>(run + 1) : 0;
      longest = std::max(longest, run);
    }
    free_runs_[s] = longest;
  }
}

size_t DirectoryIndex::first_sector_to_search(size_t count, bool one_sector) const {
  // Across sectors a run may begin at any free slot.
  if (!one_sector) return first_free_ / kEntriesPerSector;
  // Within one sector: the first sector with a run that long; the search never passes the end
  // mark's sector unread, which it marks on its way.
  const size_t end_sector = end_ / kEntriesPerSector;
  for (size_t s = first_free_ / kEntriesPerSector; s < end_sector && s < free_runs_.size(); ++s) {
    if (free_runs_[s] >= count) return s;
  }
  return end_sector;
}

std::vector<const NamedEntry*> DirectoryIndex::in_order(const Slots& by,
                                                        const std::string& key) const {
  std::vector<const NamedEntry*> found;
  auto it = by.find(key);
  if (it == by.end()) return found;
  for (uint64_t n : it->second) found.push_back(&entries_.at(n).named);
  return found;
}

std::vector<const NamedEntry*> DirectoryIndex::with_short_name(const ShortName& name) const {
  return in_order(by_short_name_, short_key(name));
}

std::vector<const NamedEntry*> DirectoryIndex::with_long_name(std::string_view long_name) const {
  return in_order(by_long_key_, long_name_key(long_name));
}

bool DirectoryIndex::holds_short_name(const ShortName& upper_name) const {
  return by_short_name_.count(std::string(upper_name.begin(), upper_name.end())) != 0;
}

bool DirectoryIndex::holds_long_key(const std::string& key) const {
  return by_long_key_.count(key) != 0;
}

}  // namespace fat
