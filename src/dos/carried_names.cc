#include "dos/carried_names.h"

#include <algorithm>

namespace dos {

void CarriedNames::carry(char drive, const DrivePath& destination,
                         const std::vector<std::string>& last_long_names, char source_drive,
                         const DrivePath& source_path) {
  const std::size_t kept = agreeing(drive, destination);
  const std::size_t count = std::min(last_long_names.size(), destination.size());
  const std::size_t first_carried = destination.size() - count;
  // Each component is made anew from what the previous carry held at the same index alone, so
  // the carry is rewritten where it is, without a second copy of it.
  long_names_.resize(destination.size());
  found_.resize(destination.size());
  sources_.resize(destination.size());
  for (std::size_t i = 0; i < destination.size(); ++i) {
    if (i >= first_carried) {
      const std::size_t k = last_long_names.size() - count + (i - first_carried);
      // The same directory of the same source keeps what was found for it.
      if (!(i < kept && last_long_names[k] == long_names_[i])) found_[i].clear();
      long_names_[i] = last_long_names[k];
      // Component k of the carry is the entry at prefix source_path.size() - size() + k + 1.
      const std::size_t before = source_path.size() + k;
      Source& source = sources_[i];
      if (source_drive != 0 && before >= last_long_names.size()) {
        const std::size_t depth = before - last_long_names.size();
        source.drive = source_drive;
        source.directory.assign(source_path.begin(),
                                source_path.begin() + static_cast<std::ptrdiff_t>(depth));
      } else {
        source.drive = 0;
        source.directory.clear();
      }
    } else if (!(i < kept && i + 1 < destination.size())) {
      long_names_[i].clear();
      found_[i].clear();
      sources_[i].drive = 0;
      sources_[i].directory.clear();
    }
  }
  drive_ = drive;
  path_ = destination;
}

void CarriedNames::clear() {
  drive_ = 0;
  path_.clear();
  long_names_.clear();
  found_.clear();
  sources_.clear();
}

void CarriedNames::forget_found(char drive) {
  if (drive != drive_) return;
  for (std::string& name : found_) name.clear();
}

std::size_t CarriedNames::agreeing(char drive, const DrivePath& path) const {
  if (drive != drive_ || drive == 0) return 0;
  const std::size_t limit = std::min(path.size(), path_.size());
  std::size_t i = 0;
  while (i < limit && path[i] == path_[i]) ++i;
  return i;
}

}  // namespace dos
