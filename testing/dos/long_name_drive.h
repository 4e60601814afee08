#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "dos/drive.h"
#include "testing/dos/drive_wrapper.h"

namespace testkit {

// A drive that keeps long names beside the 8.3 names of a target drive, for tests of what the
// layers above do with long names on a drive that keeps 8.3 names only. The long names live in a
// table by entry path: listings, stats and find_long_name fill DirEntry::long_name from it (empty
// for an entry it has none for); create_named and make_directory_named follow the drive contract,
// giving a new entry whose DOS name is taken an alias NAME~N of their own. A long name holding ':'
// stands for one the drive cannot keep: the entry is made under its DOS name alone and counted in
// lost_names(). Names compare exactly, or ignoring ASCII case as FAT compares them.
class LongNameDrive : public DriveWrapper {
 public:
  enum class Compare { kExact, kIgnoringCase };

  explicit LongNameDrive(std::unique_ptr<dos::Drive> target, Compare compare = Compare::kExact)
      : DriveWrapper(std::move(target)), compare_(compare) {}

  // Gives the existing entry at path (DOS names) this long name.
  void name(const dos::DrivePath& path, std::string long_name);
  // The long name kept for path, or empty.
  std::string long_name(const dos::DrivePath& path) const;
  // How many find_long_name and list calls the drive has had from outside.
  int long_name_lookups() const { return lookups_; }
  int listings() const { return listings_; }

  dos::Result<dos::Listing> list(const dos::DrivePath& dir) override;
  dos::Result<dos::DirEntry> stat(const dos::DrivePath& path) override;
  dos::Result<dos::DirEntry> find_long_name(const dos::DrivePath& dir,
                                            std::string_view long_name) override;
  dos::Status make_directory_named(const dos::DrivePath& path, std::string_view long_name) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> create_named(const dos::DrivePath& path,
                                                            uint8_t attribute,
                                                            std::string_view long_name) override;
  dos::Status remove(const dos::DrivePath& path) override;
  dos::LostNames lost_names() const override { return lost_; }
  bool keeps_long_name(std::string_view long_name) const override {
    return long_name.find(':') == std::string_view::npos;
  }

 private:
  bool same(std::string_view a, std::string_view b) const;
  // find_long_name without counting it.
  dos::Result<dos::DirEntry> entry_known_as(const dos::DrivePath& dir, std::string_view long_name);
  // Where a new entry of this long name goes: the path itself when its DOS name is free, else
  // the first free alias. Records a name that cannot be kept.
  dos::DrivePath place_for(const dos::DrivePath& path, std::string_view long_name);
  void keep(const dos::DrivePath& path, std::string_view long_name);

  Compare compare_;
  std::map<dos::DrivePath, std::string> long_names_;
  dos::LostNames lost_;
  int lookups_ = 0;
  int listings_ = 0;
};

}  // namespace testkit
