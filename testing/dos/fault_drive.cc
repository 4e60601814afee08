/*
 * Decides before a call reaches the target drive or file whether it should fail. The setters write
 * the planned faults into a State; drive methods and the files they open ask State::enter first,
 * and a fault from there ends the call before the target sees it, except in close. The drive and
 * its files share one State, so a fault set after a file was opened still reaches that file, and
 * the counts cover all files together.
 */
#include "testing/dos/fault_drive.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace testkit {

using dos::DosError;

struct FaultDrive::State {
  // Indexed by DriveOp and sized by kCount, so a new operation must be added before kCount to get
  // a slot.
  std::array<int, static_cast<std::size_t>(DriveOp::kCount)> calls{};
  // No value means writes are unlimited, while 0 means the disk is full. All files draw on the
  // same budget.
  std::optional<uint64_t> write_budget;
  DosError read_error = DosError::kNone;
  // There is one slot for a chosen call, so a second fail_call replaces a first that has not fired
  // yet.
  std::optional<DriveOp> failing_op;
  int failing_call = 0;  // the count of failing_op at which it fails
  DosError failing_error = DosError::kNone;
  struct PathFault {
    DriveOp op;
    dos::DrivePath path;
    DosError error;
  };
  // Faults are only ever added here, and they stay for the life of the State.
  std::vector<PathFault> path_faults;
  bool write_protected = false;
  bool empty = false;
  std::optional<bool> removable;
  int abandoned = 0;
  int disk_changes = 0;
  int flushes = 0;

  // Counts a call and gives the fault it meets, kNone for none. writes: the call changes the disk.
  DosError enter(DriveOp op, bool writes) {
    // Counting comes before the checks, so calls that fail are counted too.
    const int count = ++calls[static_cast<std::size_t>(op)];
    // An empty drive wins over the other faults. The chosen call is matched by its exact count, so
    // if it falls while the drive is empty, it gets this error and the planned one does not fire
    // later.
    if (empty) return DosError::kCriticalError;
    if (writes && write_protected) return DosError::kCriticalError;
    if (failing_op == op && count == failing_call) {
      // Clearing the slot makes the fault fire once; the next call of op goes through.
      failing_op.reset();
      return failing_error;
    }
    return DosError::kNone;
  }

  // The same for a call on a path, which also meets the faults set for that path.
  DosError enter(DriveOp op, bool writes, const dos::DrivePath& path) {
    // The count is raised inside this call, so the path overload must not count again.
    const DosError fault = enter(op, writes);
    if (fault != DosError::kNone) return fault;
    for (const PathFault& path_fault : path_faults) {
      // The first match wins: of two faults set for the same op and path, the earlier one is
      // given.
      if (path_fault.op == op && path_fault.path == path) return path_fault.error;
    }
    return DosError::kNone;
  }
};

namespace {

// A file of a FaultDrive: the faults of its drive, over the target drive's file.
class FaultFile final : public dos::DriveFile {
 public:
  FaultFile(std::unique_ptr<dos::DriveFile> target, std::shared_ptr<FaultDrive::State> state)
      : target_(std::move(target)), state_(std::move(state)) {}

  dos::Result<uint32_t> read(std::span<uint8_t> out) override {
    if (DosError fault = state_->enter(DriveOp::kRead, false); fault != DosError::kNone) {
      return fault;
    }
    // Checked after enter, so a read refused here is still counted, and a fault chosen for this
    // very read takes precedence over read_error.
    if (state_->read_error != DosError::kNone) return state_->read_error;
    return target_->read(out);
  }

  dos::Result<uint32_t> write(std::span<const uint8_t> data) override {
    if (DosError fault = state_->enter(DriveOp::kWrite, true); fault != DosError::kNone) {
      return fault;
    }
    if (!state_->write_budget) return target_->write(data);
    // With 5 bytes left, a write of 3 fits whole and leaves 2; a following write of 4 is then cut
    // to its first 2 bytes.
    const uint64_t fits = std::min<uint64_t>(*state_->write_budget, data.size());
    // A full disk is a success with a count of 0, not an error, and the target is not called.
    if (fits == 0) return 0u;
    dos::Result<uint32_t> written = target_->write(data.first(fits));
    // Only what the target really took is charged, so a failed write leaves the budget as it was.
    if (written) *state_->write_budget -= *written;
    return written;
  }

  dos::Result<uint32_t> seek(int32_t offset, dos::SeekOrigin origin) override {
    if (DosError fault = state_->enter(DriveOp::kSeek, false); fault != DosError::kNone) {
      return fault;
    }
    return target_->seek(offset, origin);
  }

  dos::Status set_stamp(uint16_t time, uint16_t date) override {
    if (DosError fault = state_->enter(DriveOp::kSetStamp, true); fault != DosError::kNone) {
      return fault;
    }
    return target_->set_stamp(time, date);
  }

  // Counted as a call that does not change the disk, so a file can still be closed when the disk
  // is write-protected.
  dos::Status close() override {
    // The target is closed whatever the fault, as a failing close still releases the file.
    const DosError fault = state_->enter(DriveOp::kClose, false);
    dos::Status closed = target_->close();
    // An injected fault hides the result of the target's own close.
    if (fault != DosError::kNone) return fault;
    return closed;
  }

  // Skips enter, so no fault can stop it, and it has a count of its own outside calls.
  void abandon() override {
    ++state_->abandoned;
    target_->abandon();
  }

 private:
  std::unique_ptr<dos::DriveFile> target_;
  // Shared ownership keeps the counts and faults valid for a file that is still around after its
  // FaultDrive.
  std::shared_ptr<FaultDrive::State> state_;
};

// Puts a FaultFile around a file the target opened or created; an error from the target passes
// through unwrapped.
dos::Result<std::unique_ptr<dos::DriveFile>> wrap(
    dos::Result<std::unique_ptr<dos::DriveFile>> opened,
    const std::shared_ptr<FaultDrive::State>& state) {
  if (!opened) return opened.error();
  return std::unique_ptr<dos::DriveFile>(
      std::make_unique<FaultFile>(std::move(opened).value(), state));
}

}  // namespace

FaultDrive::FaultDrive(std::unique_ptr<dos::Drive> target)
    : DriveWrapper(std::move(target)), state_(std::make_shared<State>()) {}

FaultDrive::~FaultDrive() = default;

void FaultDrive::short_write_after(uint64_t bytes) { state_->write_budget = bytes; }
void FaultDrive::fail_reads(DosError error) { state_->read_error = error; }
void FaultDrive::fail_call(DriveOp op, int nth, DosError error) {
  state_->failing_op = op;
  // Turns the relative nth into an absolute count: after 3 calls of op, an nth of 2 gives 5, the
  // second call from now.
  state_->failing_call = state_->calls[static_cast<std::size_t>(op)] + nth;
  state_->failing_error = error;
}
void FaultDrive::fail_on_path(DriveOp op, dos::DrivePath path, DosError error) {
  state_->path_faults.push_back({op, std::move(path), error});
}
void FaultDrive::set_write_protected(bool on) { state_->write_protected = on; }
void FaultDrive::set_empty(bool on) { state_->empty = on; }
void FaultDrive::set_removable(std::optional<bool> removable) { state_->removable = removable; }

int FaultDrive::calls(DriveOp op) const { return state_->calls[static_cast<std::size_t>(op)]; }
int FaultDrive::abandoned() const { return state_->abandoned; }
int FaultDrive::disk_changes() const { return state_->disk_changes; }
int FaultDrive::flushes() const { return state_->flushes; }

bool FaultDrive::is_removable() const {
  // The target is asked even when an override is set, since the argument of value_or is evaluated
  // first.
  return state_->removable.value_or(DriveWrapper::is_removable());
}

dos::Result<dos::Listing> FaultDrive::list(const dos::DrivePath& dir) {
  if (DosError fault = state_->enter(DriveOp::kList, false, dir); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::list(dir);
}

dos::Result<dos::DirEntry> FaultDrive::stat(const dos::DrivePath& path) {
  if (DosError fault = state_->enter(DriveOp::kStat, false, path); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::stat(path);
}

dos::Status FaultDrive::check_directory(const dos::DrivePath& path) {
  if (DosError fault = state_->enter(DriveOp::kCheckDirectory, false, path);
      fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::check_directory(path);
}

dos::Status FaultDrive::make_directory_named(const dos::DrivePath& path,
                                             std::string_view long_name) {
  if (DosError fault = state_->enter(DriveOp::kMakeDirectory, true, path);
      fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::make_directory_named(path, long_name);
}

dos::Result<dos::DiskSpace> FaultDrive::free_space() {
  if (DosError fault = state_->enter(DriveOp::kFreeSpace, false); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::free_space();
}

dos::Result<std::unique_ptr<dos::DriveFile>> FaultDrive::open(const dos::DrivePath& path,
                                                              dos::OpenMode mode) {
  // Opening does not count as a change whatever the mode, so write protection stops the later
  // writes instead of the open.
  if (DosError fault = state_->enter(DriveOp::kOpen, false, path); fault != DosError::kNone) {
    return fault;
  }
  return wrap(DriveWrapper::open(path, mode), state_);
}

dos::Result<std::unique_ptr<dos::DriveFile>> FaultDrive::create_named(const dos::DrivePath& path,
                                                                      uint8_t attribute,
                                                                      std::string_view long_name) {
  if (DosError fault = state_->enter(DriveOp::kCreate, true, path); fault != DosError::kNone) {
    return fault;
  }
  return wrap(DriveWrapper::create_named(path, attribute, long_name), state_);
}

dos::Status FaultDrive::remove(const dos::DrivePath& path) {
  if (DosError fault = state_->enter(DriveOp::kRemove, true, path); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::remove(path);
}

dos::Status FaultDrive::set_attributes(const dos::DrivePath& path, uint8_t attribute) {
  if (DosError fault = state_->enter(DriveOp::kSetAttributes, true, path);
      fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::set_attributes(path, attribute);
}

dos::Result<std::string> FaultDrive::find_label() {
  // Label and free space calls have no path, so they use the plain enter and faults set with
  // fail_on_path never apply to them.
  if (DosError fault = state_->enter(DriveOp::kFindLabel, false); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::find_label();
}

dos::Status FaultDrive::create_label(const std::string& label11) {
  if (DosError fault = state_->enter(DriveOp::kCreateLabel, true); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::create_label(label11);
}

dos::Status FaultDrive::rename_label(const std::string& old_label11,
                                     const std::string& new_label11) {
  if (DosError fault = state_->enter(DriveOp::kRenameLabel, true); fault != DosError::kNone) {
    return fault;
  }
  return DriveWrapper::rename_label(old_label11, new_label11);
}

std::string FaultDrive::file_identity(const dos::DrivePath& path) {
  // The result is a plain string with no place for an error, so the empty drive is checked
  // directly. The call is not counted.
  if (state_->empty) return "";
  return DriveWrapper::file_identity(path);
}

// Reaches the target even when the drive is set empty, and leaves the planned faults and counts in
// place.
void FaultDrive::change_disk() {
  ++state_->disk_changes;
  DriveWrapper::change_disk();
}

void FaultDrive::flush() {
  ++state_->flushes;
  DriveWrapper::flush();
}

}  // namespace testkit
