#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "console/console.h"
#include "dos/carried_names.h"
#include "dos/dos_error.h"
#include "dos/dos_services.h"
#include "dos/drive.h"
#include "dos/drive_table.h"
#include "dos/find_data.h"
#include "dos/transfer_observer.h"

namespace dos {

// The DOS services over a table of drives and a console. Resolves DOS paths with the drive table,
// calls the drives and turns their typed results into the program-wide error number, with the
// critical-error rules of the installed handler. Keeps the open files as handles 5 and up.
//
// Long names (unless the name mode is NameMode::kStrictDos): a destination path that the program
// has paired with a source entry (carry_names) is resolved component by component through the
// drive's find_long_name, so the destination entry known by the source's long name is the one every
// operation acts on; and a component that the text gave, not found as an 8.3 name, is looked for
// among its directory's long names ignoring case ('C:\Documents\*.*' where Documents is a long
// name). The paths the program prints stay its own.
//
// At the end of every DOS operation it looks for a pending Ctrl-C or SIGTERM; when there is one it
// abandons every open file (a file this run created or truncated is deleted), writes every drive
// out, flushes the console and throws ProgramExit with 130 or 143.
class DosFrontEnd final : public DosServices {
 public:
  // Handles 0 to 4 are the standard devices; files get 5 up to kHandleLimit - 1, then open and
  // create fail with 67.
  static constexpr int kHandleLimit = 20;
  // The DOS code of a find next that has nothing more; it passes to the error number unchanged.
  static constexpr int16_t kNoMoreFiles = 18;
  // The most one direct step of a transfer moves unless set_direct_step says otherwise, so that
  // Ctrl-C is seen and progress is known between steps of a large file.
  static constexpr uint32_t kDirectStep = 16u << 20;

  // drives and console must outlive the front end. own_path is what own_path() reports.
  DosFrontEnd(DriveTable& drives, console::Console& console, std::string own_path);
  // Closes the files still open.
  ~DosFrontEnd() override;

  int16_t error_number() const override { return error_; }
  void set_error_number(int16_t number) override { error_ = number; }

  void install_critical_error_handler() override;
  void restore_critical_error_handler() override;
  bool critical_error_handler_installed() const override { return handler_installed_; }

  bool find_first(std::string_view pattern, uint8_t attributes, FindData& area) override;
  bool find_next(FindData& area) override;

  char current_drive() override;
  void select_drive(char letter) override;
  std::string current_directory(uint8_t drive) override;
  bool change_directory(std::string_view path) override;
  bool make_directory(std::string_view path) override;
  DiskFree free_space(uint8_t drive) override;
  int16_t removable(char letter) override;

  std::optional<std::string> find_volume_label(uint8_t drive) override;
  bool create_volume_label(uint8_t drive, std::string_view label11) override;
  bool rename_volume_label(uint8_t drive, std::string_view old_label11,
                           std::string_view new_label11) override;

  FileHandle open(std::string_view path, OpenMode mode) override;
  FileHandle create(std::string_view path, uint8_t attribute) override;
  uint32_t read(FileHandle handle, std::span<uint8_t> out) override;
  uint32_t write(FileHandle handle, std::span<const uint8_t> data) override;
  uint32_t seek(FileHandle handle, int32_t offset, SeekOrigin origin) override;
  uint32_t file_size(FileHandle handle) override;
  bool close(FileHandle handle) override;
  bool set_file_stamp(FileHandle handle, uint16_t time, uint16_t date) override;
  // Moves the bytes by the destination drive's direct way (DriveFile::receive_from) in steps of
  // at most the direct step while it goes, and the rest by the loop of reads and writes.
  uint32_t transfer(FileHandle source, FileHandle dest, uint32_t count,
                    std::vector<uint8_t>& buffer) override;

  bool delete_files(std::string_view pattern) override;
  bool set_attributes(std::string_view path, uint8_t attributes) override;
  bool same_file(std::string_view first, std::string_view second) override;
  std::string own_path() override;

  void write_output(std::string_view bytes) override;
  std::optional<uint8_t> poll_key() override;
  uint8_t wait_key() override;
  // Flushes the console, closes every open file and writes every drive out. Never throws.
  void prepare_exit() override;
  // Closes the files open on that drive (their data belongs to the disk that leaves), inserts the
  // next disk and sets the drive's current directory back to its root.
  void change_disk(char letter) override;

  // Looks up the long names of source's last components (see DosServices::carry_names) and keeps
  // them for the destination until the next call.
  void carry_names(std::string_view source, std::string_view destination,
                   std::size_t components) override;

  // Tells observer (not owned; null for none) of every file read and written from now on.
  void set_transfer_observer(TransferObserver* observer) { observer_ = observer; }
  // Long names kept (the default), or 8.3 names alone, as the drives were made with: then nothing
  // is carried and no component is looked for among long names.
  void set_name_mode(NameMode mode);
  // The long names not kept so far: how many over every drive (and case twins, see NamedPath),
  // and the first of the first that lost one.
  LostNames lost_names() const;
  // The directories the drives could not read (see Drive::unread_directories), the first as a
  // DOS path with its drive letter.
  LostNames unread_directories() const;
  // The most one direct step of a transfer moves from now on (0 is taken as 1). A run that is
  // to be stopped between the steps of a small file sets it small.
  void set_direct_step(uint32_t bytes) { direct_step_ = bytes == 0 ? 1 : bytes; }
  // What writes every disk out before a read that waits for a key (the user may take a disk out
  // then); empty for the drives' own write-out alone. A platform that also makes its disks
  // durable on their media gives its own.
  void set_disk_sync(std::function<void()> sync_disks) { sync_disks_ = std::move(sync_disks); }

 private:
  // What a critical error does to an operation while the handler is installed.
  enum class OnCritical {
    kFail,         // file operations: fail with 71
    kEmptyResult,  // directory, space and label operations: empty result, error number unchanged
  };
  struct OpenFile {
    char drive = 0;
    std::unique_ptr<DriveFile> file;
  };
  // Whether the carried long names apply to a path: to the paths of the operations, not to the
  // source of a carry.
  enum class Carried { kApply, kIgnore };
  // A path of an operation with its components in the DOS names of the drive's entries.
  struct NamedPath {
    ResolvedPath resolved;
    // The long name carried for the last component (empty when none) and, when the directory holds
    // an entry of that long name, that entry.
    std::string long_name;
    std::optional<DirEntry> entry;
    // A long name carried for the last component that its drive cannot keep: the component goes
    // by its DOS name, and what is made for it is given the name only for the drive to count it.
    std::string unkept_long_name;
    // The drive could keep that name but for a case twin's entry that holds it: what is made for
    // the component is made as DOS makes it, and the front end counts the name.
    bool case_twin = false;

    bool carried() const { return !long_name.empty(); }
    // The long name a new entry for the last component is made under.
    std::string_view name_to_make() const {
      if (carried()) return long_name;
      return case_twin ? std::string_view() : std::string_view(unkept_long_name);
    }
    // The last component is carried and its directory holds no entry of that long name.
    bool absent() const { return carried() && !entry; }
  };
  // An entry that a find returned, kept for the look-up of its long name by a carry that follows.
  struct FoundEntry {
    char drive = 0;
    DrivePath directory;
    std::string name;
    std::string long_name;
  };
  // A component that the text gave and that was found among its directory's long names.
  struct WrittenName {
    char drive = 0;
    DrivePath directory;
    std::string written;
    std::string name;
  };

  // Records the error of a failed operation by the rules above; always false.
  bool fail(DosError error, OnCritical on_critical = OnCritical::kFail);
  // The failure of a label operation: only a critical error is recorded; always false.
  bool label_failed(DosError error);
  // Ends the run when Ctrl-C or SIGTERM is pending.
  void end_if_interrupted();
  // Runs one DOS operation, then ends the run when Ctrl-C or SIGTERM is pending; gives what the
  // operation gave.
  template <typename Operation>
  auto interruptible(Operation&& operation) {
    if constexpr (std::is_void_v<std::invoke_result_t<Operation&>>) {
      {
        const OperationScope scope(*this);
        operation();
      }
      end_if_interrupted();
    } else {
      auto result = [&] {
        const OperationScope scope(*this);
        return operation();
      }();
      end_if_interrupted();
      return result;
    }
  }
  // One DOS operation on every drive, from its start to its end (see Drive::begin_operation);
  // an operation run inside another belongs to the outer one.
  class OperationScope {
   public:
    explicit OperationScope(DosFrontEnd& dos);
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
    ~OperationScope();

   private:
    DosFrontEnd& dos_;
  };
  int operation_depth_ = 0;
  // The value of a handle operation; 0, with its error recorded, when it failed.
  uint32_t count_or_fail(const Result<uint32_t>& result);
  // No handle, with the error recorded.
  FileHandle no_handle(DosError error);
  // Keeps the file that opening (a drive's open or create) gives under the first free handle.
  // No handle when none is free (67, and the drive is not asked) or when the drive refused.
  template <typename Opening>
  FileHandle keep_opened(char drive, Opening&& opening);
  // Writes out what every drive holds back.
  void flush_drives();

  bool find_first_entry(std::string_view pattern, uint8_t attributes, FindData& area);
  bool find_next_entry(FindData& area, bool first);
  Drive* drive_by_number(uint8_t number, char& letter);
  Result<NamedPath> resolve_name(std::string_view path);
  // Resolves a DOS path with the drive table, then its components by the long names carried for
  // them (a carried directory on the way that is absent: kPathNotFound) and, for a component that
  // the text gave in a form that is not its 8.3 name, by the long names of its directory.
  Result<NamedPath> name_path(std::string_view path, Wildcards wildcards,
                              Carried carried = Carried::kApply);
  // Replaces component index of resolved with the DOS name of the entry whose long name is its
  // written form ignoring case, when the component is not found as an 8.3 name.
  void find_written_name(Drive& drive, ResolvedPath& resolved, std::size_t index);
  // The long name of the entry that path names on drive; empty when it has none or is not found.
  std::string long_name_of(char drive, const DrivePath& path);
  // Whether the source directory of carried component index holds an entry of exactly this long
  // name.
  bool source_holds(std::size_t index, const std::string& long_name);
  // Counts a long name not kept because a case twin's entry holds it.
  void note_lost_twin(const std::string& long_name);
  void remember_found(char drive, const DrivePath& directory, const DirEntry& entry);
  DriveFile* file(FileHandle handle);
  void observe_reading(std::string_view path, DriveFile& opened);
  FileHandle free_handle() const;
  void close_files(char drive);

  DriveTable& drives_;
  console::Console& console_;
  std::string own_path_;
  int16_t error_ = 0;
  bool handler_installed_ = false;
  std::array<OpenFile, kHandleLimit> files_;
  TransferObserver* observer_ = nullptr;
  bool long_names_ = true;
  CarriedNames carried_;
  LostNames lost_twins_;
  // A few recent entries of each kind: bounded, and enough for one file's turn.
  static constexpr std::size_t kRecent = 4;
  std::array<FoundEntry, kRecent> found_entries_;
  std::size_t next_found_ = 0;
  std::array<WrittenName, kRecent> written_names_;
  std::size_t next_written_ = 0;
  uint32_t direct_step_ = kDirectStep;
  std::function<void()> sync_disks_;
};

}  // namespace dos
