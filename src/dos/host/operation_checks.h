#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dos/host/host_listing.h"
#include "dos/host/listing_cache.h"

namespace dos {

// What one DOS operation has already checked against the host: the directories whose kept
// listings were found still true and the entries read afresh. Between begin() and end() a second
// look-up of the same directory or entry takes what the first found; outside an operation (a
// drive used without the DOS services) nothing is remembered and every call checks. The cache
// stays the one that decides what is true: a directory is taken only while the cache still keeps
// its listing.
class OperationChecks {
 public:
  void begin() {
    active_ = true;
    directories_.clear();
    entries_.clear();
  }
  void end() {
    active_ = false;
    directories_.clear();
    entries_.clear();
  }

  // The kept listing of rel when this operation found it true already; nullptr otherwise.
  HostListing* checked(const std::string& rel, ListingCache& cache) const {
    if (!active_ || !contains(directories_, rel)) return nullptr;
    return cache.kept(rel);
  }
  void directory_checked(const std::string& rel) {
    if (active_ && !contains(directories_, rel)) directories_.push_back(rel);
  }

  // Whether the entry dos_name of rel was read afresh in this operation.
  bool entry_read(const std::string& rel, std::string_view dos_name) const {
    if (!active_) return false;
    for (const auto& [dir, name] : entries_) {
      if (name == dos_name && dir == rel) return true;
    }
    return false;
  }
  void entry_checked(const std::string& rel, std::string_view dos_name) {
    if (active_ && !entry_read(rel, dos_name)) entries_.emplace_back(rel, std::string(dos_name));
  }

 private:
  static bool contains(const std::vector<std::string>& list, const std::string& item) {
    for (const std::string& kept : list) {
      if (kept == item) return true;
    }
    return false;
  }

  bool active_ = false;
  // An operation touches a few directories and entries: a short list is the quickest look-up.
  std::vector<std::string> directories_;
  std::vector<std::pair<std::string, std::string>> entries_;
};

}  // namespace dos
