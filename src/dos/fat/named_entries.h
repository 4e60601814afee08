#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dos/fat/dir_entry.h"
#include "dos/fat/long_name.h"
#include "dos/fat/volume.h"
#include "dos/result.h"

namespace fat {

// A short entry of a directory, where it lies, and the name it is known by.
struct NamedEntry {
  DirSlot slot;
  ShortEntry entry;
  // The long name (UTF-8) of the run of long-name entries right before it, when that run is
  // whole and its checksum is the entry's.
  std::optional<std::string> run_name;

  // The name it is known by: run_name, else the 8.3 name in the case its lower-case flags give,
  // from code page 437.
  std::string long_name() const;
};

// Reads the short entries of a directory from its slots, given one after another in directory
// order up to the end mark: a long-name entry joins the run before the next short entry, any
// other slot breaks it.
class NamedEntryReader {
 public:
  explicit NamedEntryReader(const Volume& volume) : volume_(volume) {}
  // The short entry in slot, with the name of the run right before it; nothing for another slot.
  std::optional<NamedEntry> read(const DirSlot& slot);

 private:
  const Volume& volume_;
  LongNameReader run_;
};

// The short entries of directory dir in directory order (the label and "." and ".." among them),
// until visit returns true; whether one did. Long-name entries are never entries of their own.
dos::Result<bool> visit_named_entries(Volume& volume, uint32_t dir,
                                      const std::function<bool(const NamedEntry&)>& visit);

}  // namespace fat
