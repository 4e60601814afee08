/*
 * Reads and changes the entries of a FAT12, FAT16 or FAT32 table through a cache of 512-byte
 * sectors, filled on demand by a reader callback. Changes stay in the cache as dirty sectors until
 * the owner has stored them and calls mark_written. Beside the bytes, one pass over the table
 * learns the free count and which clusters are pointed to, and set() keeps both in step from then
 * on. find_free and free_chain rely on those marks, so that a cluster something still points to is
 * neither handed out nor freed.
 */
#include "dos/fat/fat_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace fat {

namespace {

// Clean FAT sectors kept for reading (256 KiB); past this they are dropped and read again when
// needed, so a FAT of any size costs the same memory.
constexpr size_t kMaxCleanSectors = 512;

constexpr uint32_t kFat32Mask = 0x0FFFFFFF;

bool all_zero(std::span<const uint8_t> bytes) {
  // By 8-byte words: a whole run of a fresh FAT is tested at memory speed.
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    // Copying into a word avoids any demand on the alignment of the bytes.
    std::memcpy(&word, bytes.data() + i, 8);
    if (word != 0) return false;
  }
  for (; i < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

FatTable::FatTable(FatType type, uint32_t max_cluster, uint32_t sectors, FatSectorReader reader)
    : type_(type), max_cluster_(max_cluster), sectors_(sectors), reader_(std::move(reader)) {}

FatTable::FatTable(FatType type, uint32_t max_cluster, std::vector<uint8_t> bytes)
    : type_(type), max_cluster_(max_cluster), sectors_(static_cast<uint32_t>(bytes.size() / 512)) {
  // The reader shares ownership of the bytes, so they live as long as any copy of it does.
  auto held = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  reader_ = [held](uint32_t first, uint32_t count, std::span<uint8_t> out) {
    std::memcpy(out.data(), held->data() + static_cast<size_t>(first) * 512, size_t{count} * 512);
    return true;
  };
}

// Returns null for an index past the table or a failed read; a failed read caches nothing, so a
// later call tries again. The pointer to a clean sector holds only until a later miss empties the
// cache, so callers load again rather than keep it.
FatTable::Cached* FatTable::load(uint32_t index) {
  if (index >= sectors_) return nullptr;
  // Entries are mostly read in runs from one sector: the last one found is tried first.
  if (last_ != nullptr && last_index_ == index) return last_;
  if (auto it = cache_.find(index); it != cache_.end()) {
    last_index_ = index;
    last_ = &it->second;
    return last_;
  }
  // Only clean sectors are dropped: a dirty one holds changes that exist nowhere else. last_ may
  // point at a dropped sector, so it is reset too.
  if (clean_held_ >= kMaxCleanSectors) {
    std::erase_if(cache_, [](const auto& item) { return !item.second.dirty; });
    clean_held_ = 0;
    last_ = nullptr;
  }
  Cached fresh;
  if (!reader_(index, 1, fresh.bytes)) return nullptr;
  ++clean_held_;
  last_index_ = index;
  last_ = &cache_.emplace(index, fresh).first->second;
  return last_;
}

// An entry that cannot be read comes back as the bad-cluster mark, which is neither free nor an
// end of chain, so find_free passes over it.
uint32_t FatTable::get(uint32_t n) {
  if (type_ != FatType::kFat12) {
    // A FAT16 or FAT32 entry never straddles two sectors: one look into the window.
    const size_t width = type_ == FatType::kFat16 ? 2 : 4;
    const size_t at = static_cast<size_t>(n) * width;
    Cached* sector = load(static_cast<uint32_t>(at / 512));
    if (sector == nullptr) return bad_mark();
    const uint8_t* bytes = sector->bytes.data() + at % 512;
    if (width == 2) return static_cast<uint32_t>(bytes[0] | (bytes[1] << 8));
    const uint32_t value =
        static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
        (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return value & kFat32Mask;
  }
  // FAT12 entries are fetched byte by byte because one may straddle two sectors: entry 341 starts
  // at byte 341 + 170 = 511 and ends in byte 512, the first of the next sector.
  const auto byte = [this](size_t at, bool& ok) -> uint32_t {
    Cached* sector = load(static_cast<uint32_t>(at / 512));
    if (sector == nullptr) {
      ok = false;
      return 0;
    }
    return sector->bytes[at % 512];
  };
  bool ok = true;
  uint32_t value = 0;
  switch (type_) {
    case FatType::kFat12: {
      // Two entries share three bytes. Entry 4 starts at byte 6 and takes the low 12 bits of bytes
      // 6 and 7; entry 5 starts at byte 7 and takes the high 12 bits of bytes 7 and 8.
      const size_t at = n + n / 2;
      const uint32_t pair = byte(at, ok) | (byte(at + 1, ok) << 8);
      value = (n & 1) ? pair >> 4 : pair & 0xFFF;
      break;
    }
    case FatType::kFat16: {
      const size_t at = static_cast<size_t>(n) * 2;
      value = byte(at, ok) | (byte(at + 1, ok) << 8);
      break;
    }
    case FatType::kFat32: {
      const size_t at = static_cast<size_t>(n) * 4;
      for (size_t i = 0; i < 4; ++i) value |= byte(at + i, ok) << (8 * i);
      value &= kFat32Mask;
      break;
    }
  }
  return ok ? value : bad_mark();
}

bool FatTable::set(uint32_t n, uint32_t value) {
  // The bytes the entry covers, with their new values, worked out before anything changes.
  std::array<std::pair<size_t, uint8_t>, 4> changes{};
  size_t count = 0;
  const auto current = [this](size_t at) -> std::optional<uint8_t> {
    Cached* sector = load(static_cast<uint32_t>(at / 512));
    if (sector == nullptr) return std::nullopt;
    return sector->bytes[at % 512];
  };
  switch (type_) {
    case FatType::kFat12: {
      const size_t at = n + n / 2;
      const auto low = current(at);
      const auto high = current(at + 1);
      if (!low || !high) return false;
      value &= 0xFFF;
      // The shared middle byte keeps the neighbour's half. Setting entry 5 to ABCh puts Ch in the
      // high half of byte 7 and ABh in byte 8; setting entry 4 to it puts BCh in byte 6 and Ah in
      // the low half of byte 7.
      if (n & 1) {
        changes[count++] = {at, static_cast<uint8_t>((*low & 0x0F) | ((value & 0x0F) << 4))};
        changes[count++] = {at + 1, static_cast<uint8_t>(value >> 4)};
      } else {
        changes[count++] = {at, static_cast<uint8_t>(value)};
        changes[count++] = {at + 1, static_cast<uint8_t>((*high & 0xF0) | (value >> 8))};
      }
      break;
    }
    case FatType::kFat16: {
      const size_t at = static_cast<size_t>(n) * 2;
      // One byte is enough to test, since both lie in the same sector.
      if (!current(at)) return false;
      value &= 0xFFFF;
      changes[count++] = {at, static_cast<uint8_t>(value)};
      changes[count++] = {at + 1, static_cast<uint8_t>(value >> 8)};
      break;
    }
    case FatType::kFat32: {
      const size_t at = static_cast<size_t>(n) * 4;
      const auto top = current(at + 3);
      if (!top) return false;
      // The top 4 bits are reserved: they keep what they hold.
      value = (value & kFat32Mask) | (static_cast<uint32_t>(*top & 0xF0) << 24);
      for (size_t i = 0; i < 4; ++i)
        changes[count++] = {at + i, static_cast<uint8_t>(value >> (8 * i))};
      break;
    }
  }
  // Read before the bytes change, because note_change needs the value being replaced. The watcher
  // too is called while the table still holds the old entry.
  const uint32_t old_value = get(n);
  if (watch_) watch_(n);
  for (size_t i = 0; i < count; ++i) {
    Cached* sector = load(static_cast<uint32_t>(changes[i].first / 512));
    if (sector == nullptr) return false;
    // Counted only on the step from clean to dirty, so an entry with several bytes in one sector
    // moves the counters once.
    if (!sector->dirty) {
      sector->dirty = true;
      --clean_held_;
      ++dirty_held_;
    }
    sector->bytes[changes[i].first % 512] = changes[i].second;
  }
  // The reserved bits are masked off, or a freed FAT32 entry that keeps them would not count as
  // zero.
  note_change(old_value, type_ == FatType::kFat32 ? value & kFat32Mask : value);
  return true;
}

// Adjusts only what is already known; a count or reference map not yet learnt is left for
// learn_references to build.
void FatTable::note_change(uint32_t old_value, uint32_t new_value) {
  if (free_count_) {
    if (old_value == 0 && new_value != 0 && *free_count_ > 0) --*free_count_;
    if (old_value != 0 && new_value == 0) ++*free_count_;
  }
  if (!references_known_) return;
  // The marks tell one reference from several but do not count them. Once a cluster has been
  // pointed to twice, losing one reference therefore clears nothing, and it stays marked as in
  // use.
  if (is_cluster(old_value) && !pointed_to_twice_[old_value]) pointed_to_[old_value] = false;
  if (is_cluster(new_value)) {
    if (pointed_to_[new_value]) pointed_to_twice_[new_value] = true;
    pointed_to_[new_value] = true;
  }
}

uint32_t FatTable::end_mark() const {
  switch (type_) {
    case FatType::kFat12:
      return 0xFFF;
    case FatType::kFat16:
      return 0xFFFF;
    case FatType::kFat32:
      return kFat32Mask;
  }
  return 0;
}

// For FAT12 this is FF7h, just below the end marks FF8h to FFFh that is_end accepts.
uint32_t FatTable::bad_mark() const { return end_mark() - 8; }

bool FatTable::is_end(uint32_t value) const {
  return value >= end_mark() - 7 && value <= end_mark();
}

// Lists the clusters from first in chain order. A first of 0 is an empty chain and no error, but a
// link that is_cluster rejects before an end mark fails the whole call.
dos::Result<std::vector<uint32_t>> FatTable::chain(uint32_t first) {
  std::vector<uint32_t> clusters;
  if (first == 0) return clusters;
  uint32_t current = first;
  while (true) {
    if (!is_cluster(current)) return dos::DosError::kCriticalError;
    // A chain longer than the disk has clusters must pass some cluster twice.
    if (clusters.size() >= max_cluster_ - 1) return dos::DosError::kCriticalError;
    clusters.push_back(current);
    const uint32_t next = get(current);
    if (is_end(next)) return clusters;
    current = next;
  }
}

void FatTable::learn_references() {
  if (references_known_) return;
  pointed_to_.assign(size_t{max_cluster_} + 1, false);
  pointed_to_twice_.assign(size_t{max_cluster_} + 1, false);
  uint32_t free = 0;
  // FAT12 always takes the slow pass through get(), since its entries can cross the edges of a
  // run.
  if (type_ == FatType::kFat12 || !learn_references_by_runs(free)) {
    // The pass by runs may have failed half-way, so its partial count and marks are wiped before
    // starting over. Here an unreadable sector costs only its own entries, which count as not
    // free.
    free = 0;
    std::fill(pointed_to_.begin(), pointed_to_.end(), false);
    std::fill(pointed_to_twice_.begin(), pointed_to_twice_.end(), false);
    for (uint32_t n = 2; n <= max_cluster_; ++n) {
      const uint32_t value = get(n);
      if (value == 0) ++free;
      note_reference(value);
    }
  }
  free_count_ = free;
  references_known_ = true;
}

void FatTable::note_reference(uint32_t value) {
  if (!is_cluster(value)) return;
  if (pointed_to_[value]) pointed_to_twice_[value] = true;
  pointed_to_[value] = true;
}

bool FatTable::learn_references_by_runs(uint32_t& free) {
  // A large FAT is read in long runs rather than sector by sector through the window: the pass
  // touches every sector once, and held sectors (changed ones above all) are taken as held.
  constexpr uint32_t kRun = 128;
  const size_t width = type_ == FatType::kFat16 ? 2 : 4;
  const uint64_t needed = (uint64_t{max_cluster_} + 1) * width;
  // Entries past the FAT's sectors read as unreadable, as get() gives them.
  if (needed > uint64_t{sectors_} * 512) return false;
  // Rounded up to whole sectors: a FAT16 with max_cluster 1000 needs 1001 * 2 = 2002 bytes, so 4
  // sectors are read even if the table is longer.
  const auto last_sector =
      static_cast<uint32_t>(std::min<uint64_t>(sectors_, (needed + 511) / 512));
  std::vector<uint8_t> run(size_t{kRun} * 512);
  for (uint32_t first = 0; first < last_sector; first += kRun) {
    const uint32_t count = std::min(kRun, last_sector - first);
    if (!reader_(first, count, std::span<uint8_t>(run).first(size_t{count} * 512))) return false;
    // The reader may still give the old bytes of a dirty sector, so the cached ones are laid over
    // the run before it is examined.
    for (auto it = cache_.lower_bound(first); it != cache_.end() && it->first < first + count;
         ++it) {
      std::memcpy(run.data() + size_t{it->first - first} * 512, it->second.bytes.data(), 512);
    }
    // The entries this run covers, from begin up to but not including end. For FAT32 the second
    // run starts at sector 128 and covers entries 16384 to 32767; the first run skips the reserved
    // entries 0 and 1.
    const uint64_t begin = std::max<uint64_t>(2, uint64_t{first} * 512 / width);
    const uint64_t end =
        std::min<uint64_t>(uint64_t{max_cluster_} + 1, uint64_t{first + count} * 512 / width);
    // Free FAT32 entries with reserved bits set fail this test, and the loop below counts them
    // after masking.
    if (all_zero(std::span<const uint8_t>(run).first(size_t{count} * 512))) {
      // A free stretch (most of a fresh FAT): nothing points anywhere from here.
      free += static_cast<uint32_t>(end - begin);
      continue;
    }
    for (uint64_t n = begin; n < end; ++n) {
      const uint8_t* bytes = run.data() + (n * width - uint64_t{first} * 512);
      const uint32_t value =
          width == 2 ? static_cast<uint32_t>(bytes[0] | (bytes[1] << 8))
                     : (static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                        (static_cast<uint32_t>(bytes[2]) << 16) |
                        (static_cast<uint32_t>(bytes[3]) << 24)) &
                           kFat32Mask;
      if (value == 0) ++free;
      note_reference(value);
    }
  }
  return true;
}

// A count already held is returned without a pass over the table.
uint32_t FatTable::free_count() {
  if (!free_count_) learn_references();
  return *free_count_;
}

// Searches upwards from the cluster after hint, wraps to 2 and tries hint itself last: with
// max_cluster 10 and hint 9 the order is 10, 2, 3 and so on to 9. A hint that is no cluster starts
// the search at 2. Returns 0 when nothing is free. The first call may read the whole FAT.
uint32_t FatTable::find_free(uint32_t hint) {
  learn_references();
  const uint32_t clusters = max_cluster_ - 1;
  uint32_t n = is_cluster(hint) ? hint : 1;
  for (uint32_t step = 0; step < clusters; ++step) {
    n = n >= max_cluster_ ? 2 : n + 1;
    // A zero entry alone is not enough: on a damaged volume a chain or a directory entry may still
    // lead to that cluster, and handing it out would join two files.
    if (!pointed_to_[n] && !is_named(n) && get(n) == 0) return n;
  }
  return 0;
}

// Records that a directory entry names this cluster as its first. Like the reference marks, a
// second bitmap remembers clusters named more than once.
void FatTable::note_named(uint32_t cluster) {
  if (!is_cluster(cluster)) return;
  if (named_.empty()) {
    named_.assign(size_t{max_cluster_} + 1, false);
    named_twice_.assign(size_t{max_cluster_} + 1, false);
  }
  if (named_[cluster]) named_twice_[cluster] = true;
  named_[cluster] = true;
}

bool FatTable::is_named(uint32_t cluster) const {
  return !named_.empty() && is_cluster(cluster) && named_[cluster];
}

// Frees the chain from first up to the first cluster something else still uses, and returns how
// many were freed. In a chain 5, 6, 7 where 9 also points to 7, clusters 5 and 6 are freed, 7
// stays and the result is 2.
uint32_t FatTable::free_chain(uint32_t first) {
  learn_references();
  if (is_named(first)) {
    // Another entry names the chain too: it stays that entry's.
    if (named_twice_[first]) return 0;
    named_[first] = false;
  }
  uint32_t current = first;
  uint32_t freed = 0;
  // At most one step per cluster, so a loop cannot hold us.
  for (uint32_t steps = 0; is_cluster(current) && steps <= max_cluster_; ++steps) {
    // The first cluster is the file's own when no entry points to it, a later one when only its
    // predecessor did (that reference went when the predecessor was freed).
    if (pointed_to_[current] || pointed_to_twice_[current]) break;
    // Must be read before set() wipes the link. That same set() drops the reference to next, which
    // lets the next round pass the test above.
    const uint32_t next = get(current);
    // Stops at an entry that is already free, marked bad or unreadable, as no link can be followed
    // from it.
    if (next == 0 || next == bad_mark()) break;
    if (!set(current, 0)) break;
    ++freed;
    if (is_end(next)) break;
    current = next;
  }
  return freed;
}

// The indexes come in ascending order, as the cache is sorted by index.
std::vector<uint32_t> FatTable::dirty_sectors() const {
  std::vector<uint32_t> out;
  for (const auto& [index, cached] : cache_) {
    if (cached.dirty) out.push_back(index);
  }
  return out;
}

// A sector that cannot be loaded comes back as zeros. The span points into the cache, so use it
// before another load can drop the sector.
std::span<const uint8_t> FatTable::sector(uint32_t index) {
  static const Sector kUnreadable{};
  Cached* cached = load(index);
  return cached != nullptr ? std::span<const uint8_t>(cached->bytes)
                           : std::span<const uint8_t>(kUnreadable);
}

// Queues a sector for writing with its bytes as they are. No entry changes, so the free count and
// the references need no update.
bool FatTable::mark_changed(uint32_t index) {
  Cached* cached = load(index);
  if (cached == nullptr) return false;
  if (!cached->dirty) {
    cached->dirty = true;
    --clean_held_;
    ++dirty_held_;
  }
  return true;
}

// From here on the sector may be dropped and read again, so call this only once the reader would
// give back the new bytes. A sector that is clean or not held is left alone.
void FatTable::mark_written(uint32_t index) {
  if (auto it = cache_.find(index); it != cache_.end() && it->second.dirty) {
    it->second.dirty = false;
    ++clean_held_;
    --dirty_held_;
  }
}

}  // namespace fat
