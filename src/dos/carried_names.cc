#include "dos/carried_names.h"

#include <algorithm>

namespace dos {

void CarriedNames::carry(char drive, const DrivePath& destination,
                         const std::vector<std::string>& last_long_names, char source_drive,
                         const DrivePath& source_path) {
  const std::size_t kept = agreeing(drive, destination);
  const std::size_t count = std::min(last_long_names.size(), destination.size());
  const std::size_t first_carried = destination.size() - count;
  std::vector<std::string> long_names(destination.size());
  std::vector<std::string> found(destination.size());
  std::vector<Source> sources(destination.size());
  for (std::size_t i = 0; i < destination.size(); ++i) {
    if (i >= first_carried) {
      const std::size_t k = last_long_names.size() - count + (i - first_carried);
      long_names[i] = last_long_names[k];
      // The same directory of the same source keeps what was found for it.
      if (i < kept && long_names[i] == long_names_[i]) found[i] = found_[i];
      // Component k of the carry is the entry at prefix source_path.size() - size() + k + 1.
      const std::size_t before = source_path.size() + k;
      if (source_drive != 0 && before >= last_long_names.size()) {
        const std::size_t depth = before - last_long_names.size();
        sources[i] = {source_drive,
                      DrivePath(source_path.begin(),
                                source_path.begin() + static_cast<std::ptrdiff_t>(depth))};
      }
    } else if (i < kept && i + 1 < destination.size()) {
      long_names[i] = long_names_[i];
      found[i] = found_[i];
      sources[i] = sources_[i];
    }
  }
  drive_ = drive;
  path_ = destination;
  long_names_ = std::move(long_names);
  found_ = std::move(found);
  sources_ = std::move(sources);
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
