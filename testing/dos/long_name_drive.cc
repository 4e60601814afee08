/*
 * Lays a table of long names, keyed by DOS path, over a target drive that is asked for all the
 * real work. Listings and stats come from the target and have their long names filled in from the
 * table. Creating under a long name first searches the directory for an entry already known by it,
 * then picks a free DOS path, and place_for records the name there. Removing an entry drops its
 * name, so the table follows the target.
 */
#include "testing/dos/long_name_drive.h"

#include <vector>

namespace testkit {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// NAME~N.EXT: up to six characters of the name, the number, the extension.
std::string alias(std::string_view name, int number) {
  // With number 1, LONGNAME.TXT gives LONGNA~1.TXT; with number 10 the tail is three characters,
  // so five of the base stay: LONGN~10.TXT. Without a dot, substr(0, npos) takes the whole name as
  // the base.
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string tail = "~" + std::to_string(number);
  std::string made(base.substr(0, 8 - tail.size()));
  made += tail;
  if (dot != std::string_view::npos) made += name.substr(dot);
  return made;
}

}  // namespace

void LongNameDrive::name(const dos::DrivePath& path, std::string long_name) {
  long_names_[path] = std::move(long_name);
}

std::string LongNameDrive::long_name(const dos::DrivePath& path) const {
  const auto found = long_names_.find(path);
  return found == long_names_.end() ? std::string() : found->second;
}

bool LongNameDrive::same(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const bool equal = compare_ == Compare::kExact ? a[i] == b[i] : upper(a[i]) == upper(b[i]);
    if (!equal) return false;
  }
  return true;
}

dos::Result<dos::Listing> LongNameDrive::list(const dos::DrivePath& dir) {
  ++listings_;
  dos::Result<dos::Listing> listing = target().list(dir);
  if (!listing) return listing;
  // The names are filled into a copy, so the target's own listing stays as it was.
  auto entries = std::make_shared<std::vector<dos::DirEntry>>(**listing);
  dos::DrivePath path = dir;
  // Adds an empty last component that the loop overwrites with each entry's DOS name, giving the
  // full path the table is keyed by.
  path.emplace_back();
  for (dos::DirEntry& entry : *entries) {
    path.back() = entry.name;
    entry.long_name = long_name(path);
  }
  return dos::Listing(std::move(entries));
}

dos::Result<dos::DirEntry> LongNameDrive::stat(const dos::DrivePath& path) {
  dos::Result<dos::DirEntry> entry = target().stat(path);
  if (entry) entry->long_name = long_name(path);
  return entry;
}

dos::Result<dos::DirEntry> LongNameDrive::find_long_name(const dos::DrivePath& dir,
                                                         std::string_view long_name) {
  // Counted here and not in entry_known_as, so the searches made by create_named and
  // make_directory_named leave the count alone.
  ++lookups_;
  return entry_known_as(dir, long_name);
}

dos::Result<dos::DirEntry> LongNameDrive::entry_known_as(const dos::DrivePath& dir,
                                                         std::string_view long_name) {
  dos::Result<dos::Listing> listing = target().list(dir);
  if (!listing) return listing.error();
  dos::DrivePath path = dir;
  path.emplace_back();
  for (const dos::DirEntry& entry : **listing) {
    path.back() = entry.name;
    const std::string kept = this->long_name(path);
    // An entry without a kept name never matches, not even a search for an empty name.
    if (!kept.empty() && same(kept, long_name)) {
      dos::DirEntry found = entry;
      found.long_name = kept;
      return found;
    }
  }
  return dos::DosError::kFileNotFound;
}

dos::DrivePath LongNameDrive::place_for(const dos::DrivePath& path, std::string_view long_name) {
  dos::DrivePath place = path;
  // Any stat error counts as a free place. Aliases are built from the original name, not from the
  // last one tried: README.TXT, README~1.TXT, README~2.TXT. The path must have a last component,
  // which both callers check.
  for (int number = 1; target().stat(place).ok(); ++number) {
    place.back() = alias(path.back(), number);
  }
  keep(place, long_name);
  return place;
}

void LongNameDrive::keep(const dos::DrivePath& path, std::string_view long_name) {
  if (long_name.find(':') == std::string_view::npos) {
    long_names_[path] = std::string(long_name);
    return;
  }
  // Each lost name is counted, but the text kept is that of the first.
  if (lost_.count++ == 0) lost_.first = std::string(long_name);
}

dos::Status LongNameDrive::make_directory_named(const dos::DrivePath& path,
                                                std::string_view long_name) {
  if (long_name.empty() || path.empty()) return target().make_directory(path);
  const dos::DrivePath dir(path.begin(), path.end() - 1);
  if (entry_known_as(dir, long_name).ok()) return dos::DosError::kAccessDenied;
  dos::Status made = target().make_directory(place_for(path, long_name));
  return made;
}

dos::Result<std::unique_ptr<dos::DriveFile>> LongNameDrive::create_named(
    const dos::DrivePath& path, uint8_t attribute, std::string_view long_name) {
  if (long_name.empty() || path.empty()) return target().create(path, attribute);
  const dos::DrivePath dir(path.begin(), path.end() - 1);
  dos::Result<dos::DirEntry> existing = entry_known_as(dir, long_name);
  if (existing) {
    // The existing entry's DOS name replaces the one the caller gave, so the file is created over
    // that entry and its table row still fits.
    dos::DrivePath over = dir;
    over.push_back(existing->name);
    return target().create(over, attribute);
  }
  return target().create(place_for(path, long_name), attribute);
}

dos::Status LongNameDrive::remove(const dos::DrivePath& path) {
  dos::Status removed = target().remove(path);
  // Dropped after a successful removal; otherwise a later entry of the same DOS name would take
  // over the old long name.
  if (removed) long_names_.erase(path);
  return removed;
}

}  // namespace testkit
