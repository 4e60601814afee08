#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "dos/dos_path.h"
#include "dos/drive.h"
#include "dos/result.h"

namespace dos {

// The drives A: to Z:, each with its current directory, and the current drive: what DOS keeps of
// the drives between calls. Letters may be given in either case; any other character names no
// drive.
class DriveTable {
 public:
  DriveTable() = default;
  DriveTable(const DriveTable&) = delete;
  DriveTable& operator=(const DriveTable&) = delete;

  // Mounts drive on letter (replacing what was there) with its root as the current directory.
  // A letter outside A-Z or a null drive mounts nothing.
  void mount(char letter, std::unique_ptr<Drive> drive);
  // The drive on letter, or null when none is mounted there.
  Drive* drive(char letter) const;
  // Calls visit for every mounted drive in letter order.
  void for_each(const std::function<void(char letter, Drive& drive)>& visit) const;
  // Tells every mounted drive that a DOS operation begins or ends (see Drive::begin_operation).
  // Called twice for every DOS call, so without a visit of every letter.
  void begin_operation() const;
  void end_operation() const;

  // The current drive, 'C' until another is selected. Selecting a letter without a drive changes
  // nothing and gives false.
  char current_drive() const { return current_; }
  bool set_current_drive(char letter);

  // The current directory of a mounted drive (the root for any other letter).
  const DrivePath& current_directory(char letter) const;
  // Sets the current directory of a mounted drive as it is given (the caller has checked that it
  // exists); false for a letter without a drive.
  bool set_current_directory(char letter, DrivePath directory);

  // The longest DOS path that resolve takes (kMaxPathLength until set).
  void set_path_limit(std::size_t limit) { path_limit_ = limit; }
  std::size_t path_limit() const { return path_limit_; }

  // Parses a DOS path and makes it absolute on its drive (the current drive when it names none)
  // with that drive's current directory. kInvalidDrive when no drive is mounted on its letter; the
  // path errors of parse_dos_path and resolve_dos_path otherwise.
  Result<ResolvedPath> resolve(std::string_view dos_path, Wildcards wildcards) const;

  // Makes the directory named by dos_path the current directory of its drive (function 3Bh): the
  // drive's check_directory error, or the path error, when it cannot; nothing changes then.
  Status change_directory(std::string_view dos_path);

 private:
  struct Slot {
    std::unique_ptr<Drive> drive;
    DrivePath current_directory;
  };
  static int index(char letter);

  std::array<Slot, 26> slots_;
  std::vector<Drive*> mounted_;  // the drives of slots_, in letter order
  char current_ = 'C';
  std::size_t path_limit_ = kMaxPathLength;
};

}  // namespace dos
