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
  capacity = std::min<uint64_t>(capacity, sectors.size() * kEntriesPerSector);
  std::vector<SlotBytes> slots(capacity);
  std::array<uint8_t, 512> data{};
  for (size_t s = 0; s * kEntriesPerSector < capacity; ++s) {
    if (!volume.read_sector(sectors[s], data)) return nullptr;
    for (size_t i = 0; i < kEntriesPerSector && s * kEntriesPerSector + i < capacity; ++i) {
      std::memcpy(slots[s * kEntriesPerSector + i].data(), data.data() + i * kEntrySize,
                  kEntrySize);
    }
  }
  return std::unique_ptr<DirectoryIndex>(
      new DirectoryIndex(volume, std::move(sectors), std::move(slots)));
}

DirectoryIndex::DirectoryIndex(const Volume& volume, std::vector<uint64_t> sectors,
                               std::vector<SlotBytes> slots)
    : volume_(volume), sectors_(std::move(sectors)), slots_(std::move(slots)) {
  end_ = end_from(0);
  first_free_ = free_from(0);
  read_entries(0, end_);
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
  if (first >= last) return;
  if (first_free_ >= first) first_free_ = free_from(first);
  // Past the end mark nothing is seen: the end and every entry stay.
  if (end_ < first) return;
  const uint64_t old_end = end_;
  end_ = end_from(first);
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
