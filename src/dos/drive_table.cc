/*
 * Keeps 26 slots, one per letter, each owning a drive and holding its current directory. Letters
 * passed in are turned into slot numbers by index(). To resolve a path, resolve() parses it, picks
 * the drive and joins the path to that drive's current directory; change_directory() builds on
 * this and stores the result once the drive has accepted it. mounted_ mirrors the slots as raw
 * pointers, so code that replaces a slot's drive must rebuild it.
 */
#include "dos/drive_table.h"

#include <utility>

#include "dos/ascii.h"

namespace dos {

int DriveTable::index(char letter) {
  // Both 'c' and 'C' give 2. The -1 must be tested before it is used as a subscript.
  const char upper = ascii_upper(letter);
  return upper >= 'A' && upper <= 'Z' ? upper - 'A' : -1;
}

void DriveTable::mount(char letter, std::unique_ptr<Drive> drive) {
  const int i = index(letter);
  if (i < 0 || drive == nullptr) return;
  slots_[i].drive = std::move(drive);
  slots_[i].current_directory.clear();
  // The move above destroyed any drive held here before, so its old pointer must leave mounted_.
  mounted_.clear();
  for (const Slot& slot : slots_) {
    if (slot.drive) mounted_.push_back(slot.drive.get());
  }
}

Drive* DriveTable::drive(char letter) const {
  const int i = index(letter);
  return i < 0 ? nullptr : slots_[i].drive.get();
}

void DriveTable::for_each(const std::function<void(char letter, Drive& drive)>& visit) const {
  for (int i = 0; i < 26; ++i) {
    if (slots_[i].drive) visit(static_cast<char>('A' + i), *slots_[i].drive);
  }
}

void DriveTable::begin_operation() const {
  for (Drive* drive : mounted_) drive->begin_operation();
}

void DriveTable::end_operation() const {
  for (Drive* drive : mounted_) drive->end_operation();
}

bool DriveTable::set_current_drive(char letter) {
  if (drive(letter) == nullptr) return false;
  current_ = static_cast<char>('A' + index(letter));
  return true;
}

const DrivePath& DriveTable::current_directory(char letter) const {
  // Returned by reference, so the fallback root has to outlive the call.
  static const DrivePath kRoot;
  const int i = index(letter);
  return i < 0 || !slots_[i].drive ? kRoot : slots_[i].current_directory;
}

bool DriveTable::set_current_directory(char letter, DrivePath directory) {
  const int i = index(letter);
  if (i < 0 || !slots_[i].drive) return false;
  slots_[i].current_directory = std::move(directory);
  return true;
}

Result<ResolvedPath> DriveTable::resolve(std::string_view dos_path, Wildcards wildcards) const {
  Result<DosPath> parsed = parse_dos_path(dos_path, wildcards, path_limit_);
  if (!parsed) return parsed.error();
  const char letter = parsed->drive.value_or(current_);
  // Needed before current_directory(), which would quietly give the root for an unmounted letter.
  if (drive(letter) == nullptr) return DosError::kInvalidDrive;
  return resolve_dos_path(*parsed, letter, current_directory(letter), path_limit_);
}

Status DriveTable::change_directory(std::string_view dos_path) {
  Result<ResolvedPath> resolved = resolve(dos_path, Wildcards::kRefused);
  if (!resolved) return resolved.error();
  Status checked = drive(resolved->drive)->check_directory(resolved->path);
  if (!checked) return checked;
  set_current_directory(resolved->drive, std::move(resolved->path));
  return Status::Ok();
}

}  // namespace dos
