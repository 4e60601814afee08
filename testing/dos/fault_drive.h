#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dos/drive.h"
#include "testing/dos/drive_wrapper.h"

namespace testkit {

// The calls of a drive and of its files, for counting them and for failing a chosen one.
enum class DriveOp {
  kList,
  kStat,
  kCheckDirectory,
  kMakeDirectory,
  kFreeSpace,
  kOpen,
  kCreate,
  kRemove,
  kSetAttributes,
  kFindLabel,
  kCreateLabel,
  kRenameLabel,
  kRead,
  kWrite,
  kSeek,
  kSetStamp,
  kClose,
  kCount,  // the number of operations above
};

// A drive over a real one that injects the faults real files cannot produce on demand: a disk
// that fills after N bytes, failing reads, a chosen call failing (with a critical error unless
// said otherwise), a write-protected disk and an empty drive. Files it opens are wrapped too. It
// counts every call, so a test can see which calls an operation made.
class FaultDrive final : public DriveWrapper {
 public:
  explicit FaultDrive(std::unique_ptr<dos::Drive> target);
  ~FaultDrive() override;

  // The writes of all files of this drive take `bytes` more bytes in all; past that, every write
  // is cut short (a disk that fills up): it writes what still fits and gives that count.
  void short_write_after(uint64_t bytes);
  // Every read of a file fails with error from now on (kNone: reads work again).
  void fail_reads(dos::DosError error = dos::DosError::kCriticalError);
  // The nth call of op from now on (1: the next one) fails with error and does nothing.
  void fail_call(DriveOp op, int nth = 1, dos::DosError error = dos::DosError::kCriticalError);
  // Every call of op on exactly this path (as the drive sees it, such as {"SRC", "B"}) fails with
  // error from now on and does nothing; the same call on any other path goes to the target.
  void fail_on_path(DriveOp op, dos::DrivePath path,
                    dos::DosError error = dos::DosError::kCriticalError);
  // A write-protected disk: making, creating, removing, attribute and label changes, writes and
  // stamps of files are critical errors.
  void set_write_protected(bool on);
  // No disk: every operation is a critical error, file_identity is empty.
  void set_empty(bool on);
  // What is_removable answers instead of the target (nothing: the target's answer).
  void set_removable(std::optional<bool> removable);

  // Calls of op so far, failed ones included.
  int calls(DriveOp op) const;
  // Files abandoned (DriveFile::abandon) so far.
  int abandoned() const;
  // change_disk and flush calls so far.
  int disk_changes() const;
  int flushes() const;

  // Shared by the drive and its files.
  struct State;

  bool is_removable() const override;
  dos::Result<dos::Listing> list(const dos::DrivePath& dir) override;
  dos::Result<dos::DirEntry> stat(const dos::DrivePath& path) override;
  dos::Status check_directory(const dos::DrivePath& path) override;
  dos::Status make_directory_named(const dos::DrivePath& path, std::string_view long_name) override;
  dos::Result<dos::DiskSpace> free_space() override;
  dos::Result<std::unique_ptr<dos::DriveFile>> open(const dos::DrivePath& path,
                                                    dos::OpenMode mode) override;
  dos::Result<std::unique_ptr<dos::DriveFile>> create_named(const dos::DrivePath& path,
                                                            uint8_t attribute,
                                                            std::string_view long_name) override;
  dos::Status remove(const dos::DrivePath& path) override;
  dos::Status set_attributes(const dos::DrivePath& path, uint8_t attribute) override;
  dos::Result<std::string> find_label() override;
  dos::Status create_label(const std::string& label11) override;
  dos::Status rename_label(const std::string& old_label11, const std::string& new_label11) override;
  std::string file_identity(const dos::DrivePath& path) override;
  void change_disk() override;
  void flush() override;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace testkit
