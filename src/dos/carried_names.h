#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "dos/drive.h"

namespace dos {

// The long names the program has said a destination path was built from (see
// DosServices::carry_names): the destination's path as the program names it and, for each of its
// components, the long name of the source entry it was made for, empty where the component was
// typed or has no long name. One path at a time, so it never holds more than one path's worth of
// names; the DOS names found for its directories are kept beside them, so a directory on the way
// is looked up once, not once per file.
class CarriedNames {
 public:
  // Replaces the carry with this destination, whose last last_long_names.size() components take
  // these long names. The directories before them keep what the previous carry gave them where
  // the two paths agree from the drive's root: a file's carry keeps the names of the directories
  // it lies in. A last component that takes no long name here has none.
  // The source entries they were made for are on source_drive, at the last
  // last_long_names.size() prefixes of source_path.
  void carry(char drive, const DrivePath& destination,
             const std::vector<std::string>& last_long_names, char source_drive = 0,
             const DrivePath& source_path = {});
  // Carries nothing any more.
  void clear();
  // Forgets the DOS names found on a drive whose disk has changed.
  void forget_found(char drive);

  // How many leading components of path on drive agree with the carried path: the ones that a
  // carried long name may apply to.
  std::size_t agreeing(char drive, const DrivePath& path) const;
  // The long name carried for component index (below agreeing()), or empty.
  const std::string& long_name(std::size_t index) const { return long_names_[index]; }
  // The DOS name found on the drive for the directory at index, or empty when not known yet.
  const std::string& found(std::size_t index) const { return found_[index]; }
  void set_found(std::size_t index, std::string name) { found_[index] = std::move(name); }
  // The drive and the directory of the source entry that component index was made for; drive 0
  // when it is not known.
  char source_drive(std::size_t index) const { return sources_[index].drive; }
  const DrivePath& source_directory(std::size_t index) const { return sources_[index].directory; }

 private:
  char drive_ = 0;
  DrivePath path_;
  std::vector<std::string> long_names_;
  std::vector<std::string> found_;
  struct Source {
    char drive = 0;
    DrivePath directory;
  };
  std::vector<Source> sources_;
};

}  // namespace dos
