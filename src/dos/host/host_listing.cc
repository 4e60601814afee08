/*
 * Holds a directory's entries as compact records in items_, with their names and link targets in
 * names_, and finds them by DOS name or host name. Two hash tables of equal size, table_ and
 * host_table_, map a name to its record's position plus one, with 0 for a free slot. Look-ups
 * rebuild a full HostEntry from the record. The tables store no names and compare through items_,
 * so a change must take a record out of them while its old names are still readable, and put it in
 * after the new ones are in place.
 */
#include "dos/host/host_listing.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "dos/host/open_addressing.h"
#include "dos/host/short_names.h"

namespace dos {
namespace {

// Bits of a record's flags: pack_status sets the first two, while keep_target sets the third
// together with storing the ContentId that it promises.
constexpr uint8_t kIsDir = 1;
constexpr uint8_t kHasXattr = 2;
constexpr uint8_t kShowsOther = 4;  // the device and inode it shows follow the target in names_

// The device and inode of the file an entry shows, as names_ keeps them.
struct ContentId {
  uint64_t dev;
  uint64_t ino;
};
// Names no entry uses any more are let go once they are this many bytes and half the buffer.
constexpr size_t kCompactAfter = 64 * 1024;

// The bytes of names_ after an entry's target: its content's identity, when it shows another.
size_t content_bytes(uint8_t flags) { return (flags & kShowsOther) != 0 ? sizeof(ContentId) : 0; }

size_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::string_view HostListing::host_name_at(size_t at) const {
  const Kept& kept = items_[at];
  return names_.at(kept.host_at, kept.host_name_size);
}

std::string_view HostListing::dos_name_at(size_t at) const {
  const Kept& kept = items_[at];
  return names_.at(kept.dos_at, kept.dos_size);
}

bool HostListing::shows_directory_at(size_t at) const { return (items_[at].flags & kIsDir) != 0; }

// Unless kShowsOther is set, the content's identity is the entry's own: the listing's dev_ and the
// record's inode.
HostEntry HostListing::entry_at(size_t at) const {
  const Kept& kept = items_[at];
  HostEntry item;
  item.host_name = host_name_at(at);
  if (kept.target_size != 0) {
    item.target = names_.at(kept.target_at, kept.target_size);
  }
  item.is_dir = (kept.flags & kIsDir) != 0;
  item.has_xattr = (kept.flags & kHasXattr) != 0;
  item.ino = static_cast<ino_t>(kept.ino);
  item.content_dev = dev_;
  item.content_ino = item.ino;
  if ((kept.flags & kShowsOther) != 0) {
    // The identity lies directly behind the target: with a target of 20 bytes it starts at byte 20
    // of this view. The target may also be empty.
    ContentId id{};
    names_.at(kept.target_at, kept.target_size + sizeof id)
        .substr(kept.target_size)
        .copy(reinterpret_cast<char*>(&id), sizeof id);
    item.content_dev = static_cast<dev_t>(id.dev);
    item.content_ino = static_cast<ino_t>(id.ino);
  }
  item.mode = static_cast<mode_t>(kept.mode);
  item.host_size = kept.host_size;
  // A negative count marks an entry without a settled time; 0 nanoseconds is a valid one.
  if (kept.settled_nsec >= 0) {
    item.settled_ctime = timespec{static_cast<time_t>(kept.settled_sec), kept.settled_nsec};
  }
  item.entry.name = dos_name_at(at);
  item.entry.attribute = kept.attribute;
  item.entry.time = kept.time;
  item.entry.date = kept.date;
  item.entry.size = static_cast<uint32_t>(std::min(kept.host_size, kLargestDosSize));
  return item;
}

HostListing::Kept HostListing::pack(const HostEntry& item) {
  Kept kept = pack_status(item);
  keep_host_name(kept, item);
  // DOS names hold at most 12 bytes.
  const std::string_view dos = std::string_view(item.entry.name).substr(0, 255);
  kept.dos_at = names_.add(dos);
  kept.dos_size = static_cast<uint8_t>(dos.size());
  keep_target(kept, item);
  return kept;
}

void HostListing::keep_host_name(Kept& kept, const HostEntry& item) {
  // Host names hold at most 255 bytes.
  const std::string_view host = std::string_view(item.host_name).substr(0, 255);
  kept.host_at = names_.add(host);
  kept.host_name_size = static_cast<uint8_t>(host.size());
}

// An entry with no target that shows its own content stores nothing, and its target_at is not read
// while size and flag are both zero.
void HostListing::keep_target(Kept& kept, const HostEntry& item) {
  const bool other = shows_other(item);
  if (item.target.empty() && !other) return;
  const ContentId id{item.content_dev, item.content_ino};
  // A link target is a path, far shorter than a block.
  const std::string_view target =
      std::string_view(item.target).substr(0, NameStore::kBlockSize - sizeof id);
  kept.target_at = names_.add(
      target, other ? std::string_view(reinterpret_cast<const char*>(&id), sizeof id) : "");
  // Counts the target alone; content_bytes gives the rest from the flag.
  kept.target_size = static_cast<uint16_t>(target.size());
  if (other) kept.flags |= kShowsOther;
}

HostListing::Kept HostListing::pack_status(const HostEntry& item) const {
  Kept kept;
  kept.ino = item.ino;
  kept.host_size = item.host_size;
  if (item.settled_ctime) {
    kept.settled_sec = item.settled_ctime->tv_sec;
    kept.settled_nsec = static_cast<int32_t>(item.settled_ctime->tv_nsec);
  }
  kept.mode = item.mode;
  kept.time = item.entry.time;
  kept.date = item.entry.date;
  kept.attribute = item.entry.attribute;
  kept.flags = static_cast<uint8_t>((item.is_dir ? kIsDir : 0) | (item.has_xattr ? kHasXattr : 0));
  return kept;
}

// Only counts the bytes as unused; they stay in names_ until compact rebuilds it.
void HostListing::drop_names(const Kept& kept) {
  dropped_ += kept.host_name_size + kept.dos_size + kept.target_size + content_bytes(kept.flags);
}

void HostListing::compact() {
  // Both limits must be met: with 70000 bytes dropped, names_ is rebuilt if it holds up to 210000
  // bytes. The tables need no change, since they hold positions in items_, not in names_.
  if (dropped_ < kCompactAfter || dropped_ * 3 < names_.bytes()) return;
  NameStore names;
  for (Kept& kept : items_) {
    kept.host_at = names.add(names_.at(kept.host_at, kept.host_name_size));
    kept.dos_at = names.add(names_.at(kept.dos_at, kept.dos_size));
    const size_t after = content_bytes(kept.flags);
    if (kept.target_size != 0 || after != 0) {
      kept.target_at = names.add(names_.at(kept.target_at, kept.target_size + after));
    }
  }
  names_ = std::move(names);
  dropped_ = 0;
}

// Probes slot by slot from the name's hash until it meets the name or a free slot. The search ends
// because grow_table leaves at least half the slots free.
size_t HostListing::slot_in(const Table& table, NameAt name_at, std::string_view name) const {
  if (table.empty()) return kNone;
  const size_t mask = table.size() - 1;
  for (size_t slot = name_hash(name) & mask; table[slot] != 0; slot = (slot + 1) & mask) {
    if ((this->*name_at)(table[slot] - 1) == name) return slot;
  }
  return kNone;
}

size_t HostListing::slot_of(std::string_view dos_name) const {
  return slot_in(table_, &HostListing::dos_name_at, dos_name);
}

size_t HostListing::position(std::string_view dos_name) const {
  const size_t slot = slot_of(dos_name);
  return slot == kNone ? kNone : table_[slot] - 1;
}

void HostListing::index_in(Table& table, NameAt name_at, size_t at) const {
  const size_t mask = table.size() - 1;
  size_t slot = name_hash((this->*name_at)(at)) & mask;
  while (table[slot] != 0) slot = (slot + 1) & mask;
  table[slot] = static_cast<uint32_t>(at + 1);
}

void HostListing::index(size_t at) {
  index_in(table_, &HostListing::dos_name_at, at);
  index_in(host_table_, &HostListing::host_name_at, at);
}

void HostListing::grow_table() {
  // At most half full, so a look-up meets a free slot soon.
  size_t size = std::max<size_t>(table_.size(), 16);
  while (size < items_.size() * 2) size *= 2;
  // Rebuilding from nothing also discards old positions, which name_all relies on when the size
  // stays the same.
  table_.assign(size, 0);
  host_table_.assign(size, 0);
  for (size_t at = 0; at < items_.size(); ++at) index(at);
}

// Frees a slot and closes the gap, as a look-up stops at the first free slot. If three names that
// hash to 5 sit in 5, 6 and 7, freeing 5 moves the second to 5 and the third to 6.
void HostListing::unindex_in(Table& table, NameAt name_at, size_t slot) const {
  const size_t mask = table.size() - 1;
  table[slot] = 0;
  for (size_t next = (slot + 1) & mask; table[next] != 0; next = (next + 1) & mask) {
    if (stays_after_freeing(slot, name_hash((this->*name_at)(table[next] - 1)) & mask, next)) {
      continue;
    }
    table[slot] = table[next];
    table[next] = 0;
    slot = next;
  }
}

void HostListing::unindex(size_t slot) {
  const size_t at = table_[slot] - 1;
  // Found before either table changes, while the record is still reachable by its host name.
  const size_t host_slot = slot_in(host_table_, &HostListing::host_name_at, host_name_at(at));
  unindex_in(table_, &HostListing::dos_name_at, slot);
  if (host_slot != kNone) unindex_in(host_table_, &HostListing::host_name_at, host_slot);
}

std::optional<HostEntry> HostListing::find(std::string_view dos_name) const {
  const size_t at = position(dos_name);
  if (at == kNone) return std::nullopt;
  return entry_at(at);
}

std::optional<HostEntry> HostListing::find_host_name(std::string_view host_name) const {
  const size_t slot = slot_in(host_table_, &HostListing::host_name_at, host_name);
  if (slot == kNone) return std::nullopt;
  return entry_at(host_table_[slot] - 1);
}

// Gives each record the DOS name at the same position in dos_names and drops those whose name is
// empty. Names "A", "" and "B" leave two records, the third moved to position 1. The tables are
// rebuilt last, from the new names.
void HostListing::name_all(const std::vector<std::string>& dos_names) {
  size_t kept = 0;
  for (size_t at = 0; at < items_.size(); ++at) {
    if (dos_names[at].empty()) {
      drop_names(items_[at]);
      continue;
    }
    items_[kept] = items_[at];
    items_[kept].dos_at = names_.add(std::string_view(dos_names[at]).substr(0, 255));
    items_[kept].dos_size = static_cast<uint8_t>(std::min<size_t>(dos_names[at].size(), 255));
    ++kept;
  }
  items_.resize(kept);
  grow_table();
  changed();
}

void HostListing::put(size_t at, const HostEntry& item) {
  const Kept old = items_[at];
  const HostEntry before = entry_at(at);
  // Each name that stays the same stays where it is; the DOS name always does (it is the one
  // the entry was found by).
  Kept kept = pack_status(item);
  kept.dos_at = old.dos_at;
  kept.dos_size = old.dos_size;
  const bool renamed = before.host_name != item.host_name;
  if (!renamed) {
    kept.host_at = old.host_at;
    kept.host_name_size = old.host_name_size;
  } else {
    // The old host name must leave the table before items_[at] is overwritten, because probing
    // reads names through the record; the new one goes in afterwards.
    const size_t host_slot = slot_in(host_table_, &HostListing::host_name_at, before.host_name);
    if (host_slot != kNone) unindex_in(host_table_, &HostListing::host_name_at, host_slot);
    dropped_ += old.host_name_size;
    keep_host_name(kept, item);
  }
  if (before.target == item.target && shows_other(before) == shows_other(item) &&
      before.content_dev == item.content_dev && before.content_ino == item.content_ino) {
    kept.target_at = old.target_at;
    kept.target_size = old.target_size;
    // pack_status does not set this bit, so it is carried over with the bytes it describes.
    kept.flags |= old.flags & kShowsOther;
  } else {
    dropped_ += old.target_size + content_bytes(old.flags);
    keep_target(kept, item);
  }
  items_[at] = kept;
  if (renamed) index_in(host_table_, &HostListing::host_name_at, at);
  compact();
}

void HostListing::add(const HostEntry& item) {
  items_.push_back(pack(item));
  // Eight records fit 16 slots; the ninth doubles them. grow_table indexes the new record itself,
  // so index is called only when the tables stay.
  if (items_.size() * 2 > table_.size()) {
    grow_table();
  } else {
    index(items_.size() - 1);
  }
  changed();
}

void HostListing::erase(std::string_view dos_name) {
  const size_t slot = slot_of(dos_name);
  if (slot == kNone) return;
  const size_t at = table_[slot] - 1;
  unindex(slot);
  drop_names(items_[at]);
  const size_t last = items_.size() - 1;
  if (at != last) {
    // The last record fills the hole, so order is not kept: erasing position 1 of five moves
    // position 4 there, and both its slots become 2. They are looked up after unindex, which may
    // have shifted them, and before the record moves.
    table_[slot_of(dos_name_at(last))] = static_cast<uint32_t>(at + 1);
    host_table_[slot_in(host_table_, &HostListing::host_name_at, host_name_at(last))] =
        static_cast<uint32_t>(at + 1);
    items_[at] = items_[last];
  }
  items_.pop_back();
  changed();
  compact();
}

}  // namespace dos
