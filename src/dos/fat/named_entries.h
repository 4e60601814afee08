#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dos/fat/dir_entry.h"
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

// The short entries of directory dir in directory order (the label and "." and ".." among them),
// until visit returns true; whether one did. Long-name entries are never entries of their own.
dos::Result<bool> visit_named_entries(Volume& volume, uint32_t dir,
                                      const std::function<bool(const NamedEntry&)>& visit);

}  // namespace fat
