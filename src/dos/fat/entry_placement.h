#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dos/fat/dir_entry.h"
#include "dos/fat/volume.h"
#include "dos/result.h"

namespace fat {

// Where a new short entry goes, under which 8.3 name, and the long-name entries before it.
struct EntryPlacement {
  ShortName name{};
  uint8_t case_flags = 0;
  // The long-name entries with their slots, in directory order, right before pos.
  std::vector<DirSlot> long_name_slots;
  EntryPos pos;
  // The long name asked for could not be kept: FAT cannot hold it, or the directory had room
  // for the short entry alone.
  bool long_name_lost = false;
};

// The names the entries of a directory hold, which a new entry's 8.3 name must not repeat.
class HeldNames {
 public:
  virtual ~HeldNames() = default;
  // Whether an entry's 8.3 name, upper-cased (dos_upper), is this one.
  virtual bool holds_short_name(const ShortName& upper_name) const = 0;
  // Whether an entry is known by a long name of this key (long_name_key).
  virtual bool holds_long_key(const std::string& key) const = 0;
  // Whether name is taken: an entry holds it as its 8.3 name (ignoring case), or as its long
  // name (ignoring case as FAT does).
  bool holds(const ShortName& name) const;
};

// The names of a directory as a pass over it lists them.
class ListedNames final : public HeldNames {
 public:
  // An entry's 8.3 name and the name it is known by.
  void add(const ShortName& name, const std::string& long_name);
  bool holds_short_name(const ShortName& upper_name) const override;
  bool holds_long_key(const std::string& key) const override;

 private:
  std::set<ShortName> short_names_;
  std::set<std::string> long_keys_;
};

// Places a new entry of directory dir known by long_name (UTF-8); taken holds the names of
// every entry of dir (gathered by the caller, who looked for an entry known by long_name already).
// Its 8.3 name is asked when no entry of the directory holds it (as an 8.3 name, or as a long name
// ignoring case), else the first free one of asked with the numbered tail ~1, ~2 ... (the base cut
// to make room for it). The lower-case flags alone carry the long name where they suffice; else its
// long-name entries take the free slots before the short entry's (find_free_slots), and where there
// is no room for them the entry is placed alone. An empty long_name places the entry under asked
// alone, with no alias. kAccessDenied when the directory has no free slot (a full fixed root) or no
// free alias, kDiskFull when it cannot grow; nothing is written then. taken is consulted only
// before the slots are sought (a directory index may be dropped once the directory grows).
dos::Result<EntryPlacement> place_entry(Volume& volume, uint32_t dir, const ShortName& asked,
                                        std::string_view long_name, const HeldNames& taken);

// Writes the short entry (its 32 bytes, whose name and lower-case flags the placement sets) and
// its long-name entries, held together until the volume commits.
dos::Status write_placed_entry(Volume& volume, const EntryPlacement& placement,
                               std::span<const uint8_t> entry_bytes);

}  // namespace fat
