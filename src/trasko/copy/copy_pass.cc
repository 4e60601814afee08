#include "trasko/copy/copy_pass.h"

#include <cstdint>
#include <optional>
#include <string>

#include "dos/find_data.h"
#include "trasko/console_text.h"
#include "trasko/copy/after_copy.h"
#include "trasko/copy/copy_file.h"
#include "trasko/copy/file_stamp.h"
#include "trasko/copy/keyboard.h"
#include "trasko/copy/pass_paths.h"
#include "trasko/copy/pass_values.h"
#include "trasko/copy/set_attr.h"
#include "trasko/copy/trace_lines.h"
#include "trasko/floppy/format_command.h"
#include "trasko/job_outcome.h"
#include "trasko/label/volume_label.h"
#include "trasko/program.h"
#include "trasko/tree/carry_tree_names.h"
#include "trasko/tree/make_tree.h"

namespace trasko {
namespace {

constexpr uint8_t kFileAttributes = 0x27;              // files of every kind, no directories
constexpr uint8_t kFileAndDirectoryAttributes = 0x37;  // the same and directories
constexpr uint32_t kLargestFileSize = 0xFFFFFFFFu;     // what a file of 4 GiB or more shows
constexpr int16_t kDosInvalidDrive = 15;               // DOS's own number for an invalid drive

// How the turn of one file ends.
enum class TurnEnd {
  kKeyboardCheck,  // look at the keyboard, then the next file
  kNextFile,       // on to the next file at once
  kEndPass,        // the pass ends
};

enum class Answer { kYes, kNo, kStop };

// One run of COPYPASS over the files that match job.source_spec.
class DirectoryPass final {
 public:
  explicit DirectoryPass(Program& program)
      : program_(program), dos_(program.dos()), job_(program.job), options_(program.options) {}

  void run() {
    job_.files_copied = 0;
    values_.search_count = 0;
    job_.files_reviewed = 0;
    for (;;) {
      values_.dest_missing = 0;
      values_.verdict = 0;
      values_.ro_restore = 0;
      if (!search()) {
        if (job_.files_reviewed == 0) note_missing_source();
        return;
      }
      take_names();
      look_up_destination();
      judge();
      const TurnEnd end = values_.verdict == 1 ? copy_turn() : TurnEnd::kKeyboardCheck;
      if (end == TurnEnd::kEndPass) return;
      if (end == TurnEnd::kKeyboardCheck) {
        check_keyboard(program_);
        if (job_.stop_job != 0) return;
      }
      // DOS as it was looks at no more than 1,500 entries; otherwise the pass reads them all.
      if (program_.strict_dos() && values_.search_count >= kSearchLimit) {
        warn_if_entries_left();
        return;
      }
    }
  }

 private:
  // The source search: a find first for the first file, a find next afterwards, always in
  // source_find, which no other search touches.
  bool search() {
    ++values_.search_count;
    if (job_.files_reviewed == 0) {
      return dos_.find_first(job_.source_spec, kFileAttributes, values_.source_find);
    }
    return dos_.find_next(values_.source_find);
  }

  void take_names() {
    values_.source_stamp = file_stamp(values_.source_find);
    values_.source_size = values_.source_stamp.size;
    job_.files_reviewed += 1;

    values_.dir_prefix = directory_prefix(job_.source_spec);
    if (has_wildcards(job_.source_spec)) {
      values_.file_name = values_.source_find.name_string();
      values_.from_path = values_.dir_prefix + values_.file_name;
    } else {
      // One named file: the destination gets its name, not its whole path.
      values_.from_path = job_.source_spec;
      values_.file_name = name_part(job_.source_spec);
    }
    mark_directory_destination(job_.dest_spec);
    values_.to_path = destination_path(job_.dest_spec, values_.file_name);
    carry_file_name(takes_file_name(job_.dest_spec));
  }

  // Tells the platform whether the destination file's name is the source file's own (then it
  // takes the source's long name) or one that the user typed.
  void carry_file_name(bool from_source) {
    name_from_source_ = from_source;
    dos_.carry_names(values_.from_path, values_.to_path, from_source ? 1 : 0);
  }

  // The destination file, looked up in dest_find. A directory of the destination's name takes the
  // file into it (once; a second directory is taken as the destination entry).
  void look_up_destination() {
    bool found = dos_.find_first(values_.to_path, kFileAndDirectoryAttributes, values_.dest_find);
    if (found && values_.dest_find.attribute == dos::kAttrDirectory) {
      values_.to_path = path_into_directory(job_.dest_spec, values_.file_name, values_.to_path);
      carry_file_name(true);
      found = dos_.find_first(values_.to_path, kFileAndDirectoryAttributes, values_.dest_find);
    }
    values_.dest_missing = found ? 0 : 1;
    values_.dest_stamp = found ? file_stamp(values_.dest_find) : FileStamp{};
    values_.dest_size = values_.dest_stamp.size;
  }

  // The verdict and its messages. Every test runs, so one file can collect several messages.
  void judge() {
    PassValues& v = values_;
    if (v.dest_missing != 0) {
      v.verdict = 1;
      v.verb = "Copying ";
    } else {
      v.verb = "Updating ";
      v.verdict = static_cast<int16_t>(compare_stamps(v.source_stamp, v.dest_stamp));
    }
    if (v.verdict == -1 && options_.copy_older != 0) v.verdict = 1;
    if (v.verdict == 0 && options_.copy_same != 0) v.verdict = 1;
    // A destination that is the source file itself would be cut to nothing by the copy. Asked
    // only where the verdict would copy: a file left alone is safe whatever it is.
    if (v.verdict != 0 && v.dest_missing == 0 && dos_.same_file(v.from_path, v.to_path)) {
      v.verdict = 0;
    }

    if (v.verdict == 0) print(program_, "Dest file " + v.to_path + " is Same as orginal ");
    if (v.verdict == -1) print(program_, "Dest file " + v.to_path + " is Newer then orginal ");
    if (v.verdict == 1 && v.dest_missing != 0 && options_.no_add != 0) {
      print(program_, "Dest file " + v.to_path + " Not added ");
      v.verdict = 0;
    }
    v.ro_override = 0;
    if (options_.skip_hidden_system != 0 &&
        (v.source_stamp.attribute & (dos::kAttrHidden | dos::kAttrSystem)) != 0) {
      print(program_, v.from_path + " is Hidden or System Attribute not copying ");
      v.verdict = 0;
    }
    if (v.dest_missing == 0 && (v.dest_stamp.attribute & dos::kAttrReadOnly) != 0) {
      if (options_.overwrite_read_only != 0) {
        v.ro_override = 1;
      } else {
        print(program_, "Dest file " + v.to_path + " is read only ");
        v.verdict = 0;
      }
    }
    if (options_.trace != 0) {
      print(program_, stamp_dump_header(v.source_stamp, v.dest_stamp));
      print(program_, stamp_dump_name(v.source_stamp, v.dest_stamp, v.from_path));
      print(program_, "");
    }
    // Destinations of 0 or 1 bytes are taken as the source's size: they never get the warning.
    if (v.dest_missing != 0 || v.dest_size == 0 || v.dest_size == 1) v.dest_size = v.source_size;
    if (options_.copy_if_larger == 0 && v.dest_missing == 0 && v.dest_size > v.source_size) {
      print(program_, "");
      print(program_, "Warning destination copy " + v.to_path + str(v.dest_size));
      print(program_, " Size is Larger then " + v.from_path + str(v.source_size));
      print(program_, "");
      v.verdict = 0;
    }
  }

  // The file is to be copied: the new disk, the checks before the copy, the copy and the steps
  // after it, as often as full floppies are replaced.
  TurnEnd copy_turn() {
    bool disk_changed = false;
    for (;;) {
      prepare_new_disk();
      make_directories();
      // The new disk of a series may hold the file already (a rerun of the job): it is judged
      // against that copy. Where the new disk lacks it, the copy goes on as it began.
      if (disk_changed && !still_to_copy_after_disk_change()) return TurnEnd::kKeyboardCheck;
      dos_.clear_error();
      values_.result_code = 0;

      if (is_system_file(values_.from_path)) {
        print(program_, " Not Copying... " + values_.from_path);
        return TurnEnd::kNextFile;
      }
      if (options_.confirm_each != 0) {
        const Answer answer = confirm();
        if (answer == Answer::kNo) return TurnEnd::kNextFile;
        if (answer == Answer::kStop) return TurnEnd::kEndPass;
      }
      // A test run writes no label, so a pending one does not hold it up.
      if (options_.label_pending > 0 && options_.test_scan == 0) return TurnEnd::kEndPass;
      if (options_.archive_method != 0 &&
          (values_.source_stamp.attribute & dos::kAttrArchive) == 0) {
        print(program_, "Not Copying " + values_.from_path + " Archived Already...");
        return TurnEnd::kNextFile;
      }
      // Made only now, so that a file skipped above leaves its destination read-only; the
      // destination on a replaced disk is a new file.
      if (!disk_changed || values_.dest_missing == 0) override_read_only();
      if (can_never_fit()) {
        // A file no disk of the destination can hold would ask for one disk after another, or end
        // the job: it is reported and the job goes on with the next file.
        print(program_, "File too large for destination disk " + values_.from_path);
        beep(program_);
        record_failure(program_,
                       "the file is larger than a whole destination disk: " + values_.from_path);
        return TurnEnd::kKeyboardCheck;
      }

      print(program_, values_.verb + values_.from_path + " " + str(values_.source_size) + " to " +
                          values_.to_path + " " + str(values_.dest_size));
      if (options_.test_scan != 0) {
        print(program_, "Test Mode no copy ");
        wait_for_key(program_, 1);  // a key pressed meanwhile is left for the keyboard check
      } else {
        values_.result_code = copy_file(program_, values_.from_path, values_.to_path,
                                        values_.source_find, options_.zero_byte_copy);
        if (values_.result_code == dos::error_number(dos::DosError::kDiskFull)) note_root_full();
      }
      switch (after_copy(program_, values_)) {
        case AfterCopy::kGoOn:
          return TurnEnd::kKeyboardCheck;
        case AfterCopy::kEndPass:
          return TurnEnd::kEndPass;
        case AfterCopy::kSameFileAgain:
          disk_changed = true;
          capacity_known_ = false;  // another disk, perhaps of another size
          break;
      }
    }
  }

  // A disk that replaced a full one is formatted (as /F asks) and labelled (when /V was given),
  // whatever the source drive is. A failed format ends the program.
  void prepare_new_disk() {
    if (job_.disk_prepared != 0 || options_.test_scan != 0) return;
    const std::string drive = job_.dest_spec.substr(0, 2);
    format_command(program_, options_.format_size, job_.format_result, drive);
    if (job_.format_result < 0) {
      record_failure(program_, "the format of the new disk in " + drive + " failed");
      dos_.restore_critical_error_handler();
      end_program(program_);
    }
    label_command(program_, options_.label_pending, drive + options_.label_name, job_.source_spec,
                  job_.source_removable, job_.disk_number);
    job_.disk_prepared = -1;
  }

  // A replaced floppy gets the directories of the job again, and the one this pass writes into.
  void make_directories() {
    if (values_.dirs_needed <= 0) return;
    if (options_.subdirs != 0 && options_.strip_subdirs == 0) {
      print(program_, "Creating Directory(s) on Target Drive " + job_.dest_drive);
      if (options_.test_scan == 0) {
        make_tree(program_, program_.dirs, job_.dest_drive, job_.dest_path, program_.list_capacity);
        // MAKETREE has paired the directories of every entry; this pass writes into its own.
        carry_tree_names(program_, values_.dir_prefix, job_.dest_spec);
        carry_file_name(name_from_source_);
      }
    }
    const std::string directory = containing_directory(values_.to_path);
    if (options_.test_scan == 0 && !directory.empty()) make_directory_path(program_, directory);
    values_.dirs_needed = 0;
  }

  // Looks the file up again on the disk that replaced a full one. False when that disk's copy
  // settles it (the same, newer, read-only): the file is done with.
  bool still_to_copy_after_disk_change() {
    const std::string verb = values_.verb;
    const uint32_t dest_size = values_.dest_size;
    look_up_destination();
    if (values_.dest_missing != 0) {
      values_.verb = verb;
      values_.dest_size = dest_size;
      return true;
    }
    judge();
    return values_.verdict == 1;
  }

  // A source that DOS cannot show with its size (4 GiB or more: listed as 4 GiB - 1 and refused
  // by open), or one larger than the whole destination disk, empty.
  bool can_never_fit() {
    if (values_.source_size == kLargestFileSize) {
      const dos::FileHandle probe = dos_.open(values_.from_path, dos::OpenMode::kRead);
      const int16_t error = dos_.error_number();
      if (probe != dos::kNoHandle) dos_.close(probe);
      dos_.clear_error();
      if (probe == dos::kNoHandle && error == dos::error_number(dos::DosError::kAccessDenied)) {
        return true;
      }
    }
    const std::optional<uint64_t> capacity = destination_capacity();
    return capacity && values_.source_size > *capacity;
  }

  // The bytes of file data that the destination disk holds when empty, asked once per disk; nothing
  // when the disk does not tell or its 16-bit fields are clamped (a large volume).
  std::optional<uint64_t> destination_capacity() {
    if (capacity_known_) return capacity_;
    const char letter = destination_letter();
    capacity_known_ = true;
    capacity_.reset();
    if (letter == 0) return capacity_;
    const int16_t error = dos_.error_number();
    const dos::DiskFree space = dos_.free_space(static_cast<uint8_t>(letter - 'A' + 1));
    dos_.set_error_number(error);
    if (space.bytes_per_sector == 0 || space.sectors_per_cluster == 0) return capacity_;
    if (space.total_clusters == 0 || space.total_clusters == 0xFFFF) return capacity_;
    capacity_ = uint64_t{space.bytes_per_sector} * space.sectors_per_cluster * space.total_clusters;
    return capacity_;
  }

  // The drive the copy goes to: the letter of to_path, else the current drive.
  char destination_letter() {
    const std::string& path = values_.to_path;
    if (path.size() >= 2 && path[1] == ':') {
      const char letter = static_cast<char>(path[0] & ~0x20);
      return letter >= 'A' && letter <= 'Z' ? letter : 0;
    }
    return dos_.current_drive();
  }

  // A full disk on a fixed drive whose free space would hold the file: the root directory (of
  // a fixed size on FAT12 and FAT16) has no entry left. The job ends as for a full disk; the host
  // says which it was.
  void note_root_full() {
    const std::string& path = values_.to_path;
    if (floppy_letter(job_.dest_spec) != 0 || path.size() < 4 || path[1] != ':' ||
        path.find('\\', 3) != std::string::npos) {
      return;
    }
    const char letter = destination_letter();
    if (letter == 0) return;
    const int16_t error = dos_.error_number();
    const dos::DiskFree space = dos_.free_space(static_cast<uint8_t>(letter - 'A' + 1));
    dos_.set_error_number(error);
    const uint64_t free_bytes =
        uint64_t{space.bytes_per_sector} * space.sectors_per_cluster * space.free_clusters;
    if (free_bytes < values_.source_size || free_bytes == 0) return;
    program_.outcome.notes.push_back("trasko: root directory full: " + path.substr(0, 3) + " (" +
                                     values_.from_path + " not copied)");
  }

  // The first search found nothing: a source drive that is not mounted, or a directory that does
  // not exist, ends the job (nothing of it can be copied); no match at all is no failure.
  void note_missing_source() {
    if (options_.subdirs != 0) return;
    const int16_t error = dos_.error_number();
    std::string cause;
    if (error == dos::error_number(dos::DosError::kInvalidDrive) || error == kDosInvalidDrive) {
      cause = "the source drive " + job_.source_spec.substr(0, 2) + " is not mounted";
    } else if (error == dos::error_number(dos::DosError::kPathNotFound)) {
      cause = "the source directory of " + job_.source_spec + " was not found";
    } else {
      return;
    }
    record_failure(program_, cause);
    record_stop(program_);
  }

  // The question of /P: Y copies, N goes to the next file, Escape asks whether to go on and then
  // asks again.
  Answer confirm() {
    for (;;) {
      flush_keys(program_);
      print(program_, "");
      print_open(program_, "Do you wish to Copy " + values_.from_path + " ? Y/N ");
      beep(program_);
      for (;;) {
        const int key = read_key(program_);
        if (key == 'N') {
          print(program_, "");
          return Answer::kNo;
        }
        if (key == 'Y') {
          print(program_, "");
          return Answer::kYes;
        }
        if (key == kEscape) {
          ask_stop(program_);
          if (job_.stop_job != 0) return Answer::kStop;
          break;
        }
        beep(program_);
      }
    }
  }

  // A read-only destination that /R lets be overwritten loses the read-only bit first; without /L
  // the copy becomes read-only again afterwards. A test run writes nothing and reports nothing
  // here.
  void override_read_only() {
    if (values_.ro_override != 1 || options_.test_scan != 0) return;
    const auto attribute = static_cast<uint8_t>(values_.dest_stamp.attribute & ~dos::kAttrReadOnly);
    if (!set_attr(program_, values_.to_path, attribute)) {
      print(program_, "Unable to remove attribute on destination file ");
    }
    print_open(program_, "Read only override!! ");
    if (options_.read_only_override != 0) {
      values_.ro_restore = 0;
      print(program_, " Copy will not be read only ");
    } else {
      print(program_, "");
      values_.ro_restore = -1;
    }
  }

  // The pass has made its last search: says so when the directory holds more files.
  void warn_if_entries_left() {
    const int16_t error = dos_.error_number();
    dos::FindData probe = values_.source_find;
    const bool more = dos_.find_next(probe);
    dos_.set_error_number(error);
    if (!more) return;
    std::string where = values_.dir_prefix;
    if (where.empty())
      where = std::string(1, dos_.current_drive()) + ":" + dos_.current_directory(0);
    print(program_, "Warning more than 1500 files in " + where + " the rest were not reviewed");
    const std::string cut = "more than 1500 files in " + where + ": the rest were not reviewed";
    record_failure(program_, cut);
    program_.outcome.notes.push_back("trasko: " + cut);
  }

  Program& program_;
  dos::DosServices& dos_;
  JobState& job_;
  OptionFlags& options_;
  PassValues values_;
  bool name_from_source_ = false;     // the file in hand keeps its source's name at the destination
  bool capacity_known_ = false;       // capacity_ is asked once per disk
  std::optional<uint64_t> capacity_;  // destination_capacity()
};

}  // namespace

void copy_pass(Program& program) { DirectoryPass(program).run(); }

}  // namespace trasko
