#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dos/host/host_entry.h"
#include "dos/host/open_addressing.h"

namespace dos {

// A set of host file identities, kept flat: a run may make a hundred thousand files and remember
// each, and a node per file would cost three times the identity.
class FileIdSet {
 public:
  bool contains(const FileId& id) const {
    if (empty(id))
      return std::find(unnumbered_.begin(), unnumbered_.end(), id) != unnumbered_.end();
    return !slots_.empty() && slots_[slot_of(id)] == id;
  }
  void insert(const FileId& id) {
    if (contains(id)) return;
    if (empty(id)) {
      unnumbered_.push_back(id);
      return;
    }
    // Up to seven eighths full: look-ups are rare (a reopening for writing), the set is large.
    if ((count_ + 1) * 8 > slots_.size() * 7) grow();
    slots_[slot_of(id)] = id;
    ++count_;
  }
  void erase(const FileId& id) {
    if (empty(id)) {
      std::erase(unnumbered_, id);
      return;
    }
    if (slots_.empty()) return;
    size_t slot = slot_of(id);
    if (!(slots_[slot] == id)) return;
    const size_t mask = slots_.size() - 1;
    slots_[slot] = FileId{};
    for (size_t next = (slot + 1) & mask; !empty(slots_[next]); next = (next + 1) & mask) {
      if (stays_after_freeing(slot, FileIdHash{}(slots_[next]) & mask, next)) continue;
      slots_[slot] = slots_[next];
      slots_[next] = FileId{};
      slot = next;
    }
    --count_;
  }

 private:
  // Inode 0 marks a free slot; the rare file system that numbers a file 0 has it kept apart.
  static bool empty(const FileId& id) { return id.ino == 0; }
  // The slot holding id, or the free slot where it would go.
  size_t slot_of(const FileId& id) const {
    const size_t mask = slots_.size() - 1;
    size_t slot = FileIdHash{}(id)&mask;
    while (!empty(slots_[slot]) && !(slots_[slot] == id)) slot = (slot + 1) & mask;
    return slot;
  }
  void grow() {
    std::vector<FileId> old = std::move(slots_);
    slots_.assign(old.empty() ? 64 : old.size() * 2, FileId{});
    for (const FileId& id : old) {
      if (!empty(id)) slots_[slot_of(id)] = id;
    }
  }

  std::vector<FileId> slots_;
  size_t count_ = 0;
  std::vector<FileId> unnumbered_;  // identities of inode 0
};

}  // namespace dos
