#include "trasko/job/job_driver.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dos/ascii.h"
#include "trasko/console_text.h"
#include "trasko/copy/copy_pass.h"
#include "trasko/floppy/format_command.h"
#include "trasko/job_outcome.h"
#include "trasko/label/volume_label.h"
#include "trasko/program.h"
#include "trasko/tree/carry_tree_names.h"
#include "trasko/tree/make_tree.h"
#include "trasko/tree/path_join.h"
#include "trasko/tree/scan_tree.h"
#include "trasko/tree/target_dirs.h"

namespace trasko {
namespace {

bool has(const std::string& text, char c) { return text.find(c) != std::string::npos; }

// The entry of a drive's root, such as C:\.
bool is_root_entry(const std::string& dir) {
  return dir.size() == 3 && dir[1] == ':' && dir[2] == '\\';
}

// The components of a directory text from the root, such as \SRC\SUB.
std::vector<std::string> components(const std::string& dir) {
  std::vector<std::string> parts;
  size_t start = 1;
  while (start < dir.size()) {
    const size_t end = std::min(dir.find('\\', start), dir.size());
    parts.push_back(dir.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A name cut as DOS cuts it: 8 characters before the first dot, 3 after it.
std::string cut_to_8_3(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return name.substr(0, 8);
  return name.substr(0, std::min<size_t>(dot, 8)) + "." + name.substr(dot + 1, 3);
}

// True when DOS entered the source directory text under other names than the text's own: a
// component given by its long name shows as its 8.3 name. A component that DOS only cut, a "." or
// "..", or a relative text, is still a source path that was not found.
bool entered_by_long_names(const std::string& typed, const std::string& reported) {
  if (typed.empty() || typed.front() != '\\' || reported.empty()) return false;
  const std::vector<std::string> typed_parts = components(typed);
  const std::vector<std::string> reported_parts = components(reported);
  if (typed_parts.size() != reported_parts.size()) return false;
  for (size_t i = 0; i < typed_parts.size(); ++i) {
    const std::string& part = typed_parts[i];
    if (part == "." || part == ".." || part.empty()) return false;
    if (part != reported_parts[i] && cut_to_8_3(part) == reported_parts[i]) return false;
  }
  return true;
}

class CopyJob final {
 public:
  explicit CopyJob(Program& program)
      : program_(program),
        options_(program.options),
        job_(program.job),
        source_(program.job.source_spec),
        dest_(program.job.dest_spec) {}

  [[noreturn]] void run() {
    if (options_.whole_disk != 0 && !has(source_, ':')) {
      print(program_, "");
      print(program_, "Error /I Option Requires a Source Drive Spec ");
      print(program_, "");
      beep(program_);
      record_failure(program_, "/I needs a source with a drive letter");
      end_program(program_);
    }
    job_.source_removable = dos().removable(source_.empty() ? '\0' : source_[0]);
    dos().install_critical_error_handler();
    prepare_destination();

    if (options_.subdirs == 0) {
      job_.source_spec = source_;
      job_.dest_spec = dest_;
      copy_pass(program_);
      if (job_.stop_job == 1) record_stop(program_);
      show_totals(job_.files_reviewed, job_.files_copied);
      end_program(program_);
    }

    resolve_source();
    resolve_destination();
    job_.walk_excluded = destination_directory();
    if (std::optional<std::string> error = collect_tree()) stop_with(*error);
    for (;;) {
      copy_cycle();
      if (job_.stop_job == 1) record_stop(program_);
      job_.files_reviewed = static_cast<int32_t>(reviewed_);
      job_.files_copied = static_cast<int32_t>(copied_);
      show_totals(reviewed_, copied_);
      if (!next_source_floppy()) break;
    }
    end_program(program_);
  }

 private:
  dos::DosServices& dos() { return program_.dos(); }

  [[noreturn]] void stop_with(const std::string& message) {
    print(program_, "");
    print(program_, message);
    print(program_, "");
    dos().restore_critical_error_handler();
    end_program(program_);
  }

  // The drive FORMAT and LABEL work on. A destination without a drive letter lies on the current
  // drive: its first two characters (BA of BACKUP) would name another drive.
  std::string destination_drive() {
    if (dest_.size() >= 2 && dest_[1] == ':') return dest_.substr(0, 2);
    return std::string(1, dos().current_drive()) + ":";
  }

  // FORMAT and LABEL once, for the disk now in the destination drive; test mode writes nothing.
  void prepare_destination() {
    if (options_.test_scan == 0) {
      const std::string drive = destination_drive();
      const float size = options_.format_size;
      format_command(program_, size, job_.format_result, drive);
      if (job_.format_result < 0) {
        record_failure(program_, "the format of the disk in " + drive + " failed");
        dos().restore_critical_error_handler();
        end_program(program_);
      }
      label_command(program_, options_.label_pending, drive + options_.label_name, job_.source_spec,
                    job_.source_removable, job_.disk_number);
    }
    job_.disk_prepared = 1;
  }

  // Splits the source operand into the source drive, the directory to walk from (written from the
  // root, as DOS reports it after the change of directory) and the file pattern.
  void resolve_source() {
    job_.home_dir = dos().current_directory(0);
    job_.home_drive = dos().current_drive();
    job_.source_drive = std::string(1, job_.home_drive) + ":";
    job_.file_spec.clear();

    std::string dir = source_;
    bool drive_pattern = false;
    if (!source_.empty() && has(source_, '.')) {
      const size_t slash = source_.rfind('\\');
      if (slash != std::string::npos) {
        job_.file_spec = source_.substr(slash + 1);
        dir = source_.substr(0, slash);
      }
      if (has(dir, ':')) {
        job_.source_drive = dir.substr(0, 2);
        dir = dir.size() > 2 ? dir.substr(2) : std::string();
        drive_pattern = slash == std::string::npos;
      }
      if (slash == std::string::npos) {
        job_.file_spec = dir;
        dir = job_.home_dir;
      }
    }
    if (drive_pattern || dir.empty()) dir = "\\";
    source_dir_ = dir;
  }

  // Asks for another source floppy until one holds the source path, and walks its tree. A disk
  // without the path gets the error line and totals of nothing, and the question again. False
  // when no other disk is to be copied.
  bool next_source_floppy() {
    for (;;) {
      const char source_letter = another_floppy();
      if (source_letter == 0) return false;
      // The walk runs again: the new disk may hold other directories than the first one.
      dos().change_disk(source_letter);
      dos().install_critical_error_handler();
      const std::optional<std::string> error = collect_tree();
      if (!error) return true;
      print(program_, "");
      print(program_, *error);
      print(program_, "");
      dos().select_drive(job_.home_drive);
      dos().change_directory(job_.home_dir);
      job_.files_reviewed = 0;
      job_.files_copied = 0;
      show_totals(0, 0);
    }
  }

  // Enters the source directory and walks the tree below it into the directory list, then goes
  // back to the home drive and directory. The error line when the source drive or directory
  // cannot be entered (the current drive and directory are left as they are then).
  std::optional<std::string> collect_tree() {
    dos().select_drive(job_.source_drive.empty() ? '\0' : job_.source_drive[0]);
    const bool entered = dos().change_directory(source_dir_);
    if (std::string(1, dos().current_drive()) + ":" != job_.source_drive) {
      record_failure(program_, "the source drive " + job_.source_drive + " was not found");
      record_stop(program_);
      return "Error Finding Source Drive " + job_.source_drive;
    }
    const std::string reported = dos().current_directory(0);
    if (reported != source_dir_ && !(entered && entered_by_long_names(source_dir_, reported))) {
      // A directory text that names its drive (C:\DATA, typed without a pattern) is shown as typed.
      const std::string where =
          has(source_dir_, ':') ? source_dir_ : job_.source_drive + source_dir_;
      record_failure(program_, "the source directory " + where + " was not found");
      record_stop(program_);
      return "Error Finding Source Path " + source_dir_;
    }

    DirectoryList& list = program_.dirs;
    std::fill(list.source_dirs.begin(), list.source_dirs.end(), std::string());
    std::fill(list.target_dirs.begin(), list.target_dirs.end(), std::string());
    job_.entry_count = 0;
    console::Console& screen = program_.console();
    screen.save_cursor();
    screen.hide_cursor();
    scan_tree(program_, list, options_.empty_dirs != 0, job_.entry_count);
    screen.restore_cursor();
    screen.show_cursor();
    if (job_.entry_count > capacity()) {
      const int32_t left_out = job_.entry_count - capacity();
      print(program_, "Warning more than 1000 SubDirectory(s)," + str(left_out) + "left out");
      const std::string cut = "more than " + std::to_string(capacity()) + " directories below " +
                              job_.source_drive + source_dir_ + ": " + std::to_string(left_out) +
                              " left out";
      record_failure(program_, cut);
      program_.outcome.notes.push_back("trasko: " + cut);
    }
    dos().select_drive(job_.home_drive);
    dos().change_directory(job_.home_dir);
    return std::nullopt;
  }

  // The destination's drive and path for MAKETREE. One without a drive letter lies on the current
  // drive and, when relative, below its current directory, as DOS resolves it; so does a relative
  // path after a drive letter (A:BACKUP), below that drive's current directory, rather than the
  // tree being rebuilt from the drive's root, over the files there.
  void resolve_destination() {
    if (has(dest_, ':')) {
      job_.dest_drive = dest_.substr(0, 2);
      job_.dest_path = dest_.size() > 2 ? dest_.substr(2) : std::string();
      if (!job_.dest_path.empty() && job_.dest_path.front() != '\\') {
        const auto drive_number = static_cast<uint8_t>(dos::ascii_upper(dest_[0]) - 'A' + 1);
        std::string current = dos().current_directory(drive_number);
        if (current.empty()) current = "\\";
        job_.dest_path = join_path(current, job_.dest_path);
        dest_ = job_.dest_drive + job_.dest_path;
      }
      return;
    }
    job_.dest_drive = std::string(1, dos().current_drive()) + ":";
    job_.dest_path =
        !dest_.empty() && dest_.front() == '\\' ? dest_ : join_path(job_.home_dir, dest_);
    dest_ = job_.dest_drive + job_.dest_path;
  }

  // The destination directory as a DOS path without a closing backslash (the root keeps it), for
  // the walk to leave out.
  std::string destination_directory() const {
    std::string dir = dest_;
    if (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    return dir;
  }

  int capacity() const {
    return std::min<int>(program_.list_capacity,
                         static_cast<int>(program_.dirs.source_dirs.size()) - 1);
  }

  void run_pass() {
    copy_pass(program_);
    reviewed_ += job_.files_reviewed;
    copied_ += job_.files_copied;
  }

  void copy_cycle() {
    reviewed_ = 0;
    copied_ = 0;
    job_.stop_job = 0;
    const bool dest_has_drive = has(dest_, ':');

    if (options_.whole_disk != 0 && dest_has_drive) {
      print(program_, "Copying Root Files...");
      print(program_, "");
      // A:*.* and A:\*.* both give A:\*.*.
      const size_t cut = has(source_, '\\') ? 3 : 2;
      const std::string rest = source_.size() > cut ? source_.substr(cut) : std::string();
      job_.source_spec = source_.substr(0, 2) + "\\" + rest;
      job_.dest_spec = dest_;
      run_pass();
      if (job_.stop_job == 1) return;
    }

    DirectoryList& list = program_.dirs;
    if (dest_has_drive && options_.strip_subdirs == 0) {
      print(program_, "");
      print(program_, "Creating Directory(s) on Target Drive " + job_.dest_drive);
      if (options_.empty_dirs == 0) {
        print(program_, "Only Directorys With Files that match Filespec will Be Made.");
      }
      print(program_, "");
      if (options_.test_scan == 0) {
        make_tree(program_, list, job_.dest_drive, job_.dest_path, program_.list_capacity);
      } else {
        // Test mode compares against the directories a real run would write to.
        set_target_dirs(list, job_.dest_drive, job_.dest_path, program_.list_capacity);
      }
    }

    for (int i = 1; i <= capacity(); ++i) {
      const std::string& dir = list.source_dirs[static_cast<size_t>(i)];
      if (dir.empty()) break;
      // The root-files pass has looked at the root's files already.
      if (options_.whole_disk != 0 && is_root_entry(dir)) continue;
      job_.source_spec = join_path(dir, job_.file_spec);
      job_.dest_spec =
          options_.strip_subdirs != 0 ? dest_ : list.target_dirs[static_cast<size_t>(i)];
      // The pass writes into the directories rebuilt from this source directory.
      if (dest_has_drive && options_.strip_subdirs == 0) {
        carry_tree_names(program_, dir, job_.dest_spec);
      }
      run_pass();
      if (job_.stop_job == 1) break;
    }
  }

  void show_totals(int64_t reviewed, int64_t copied) {
    program_.outcome.files_reviewed = reviewed;
    dos().restore_critical_error_handler();
    print(program_, "");
    print_open(program_, "Files Reviewed ");
    print(program_, str(reviewed));
    print_open(program_, "Files Copied ");
    print(program_, str(copied));
  }

  // Asks for another source floppy when the last pass read a removable drive. Returns the source
  // drive's letter after Y, 0 otherwise.
  char another_floppy() {
    const std::string& spec = job_.source_spec;
    if (!has(spec, ':') || dos().removable(spec[0]) == 0) return 0;
    beep(program_);
    print(program_, "");
    print_open(program_, "Do you have another floppy Disk to copy to Destination (Y/N)? ");
    for (;;) {
      const int key = read_key(program_);
      if (key == 'Y') {
        print(program_, "Y");
        return spec[0];
      }
      if (key == 'N' || key == kEscape) {
        if (key == kEscape) job_.stop_job = 1;
        print(program_, "N");
        return 0;
      }
    }
  }

  Program& program_;
  OptionFlags& options_;
  JobState& job_;
  const std::string source_;  // the source operand, kept for the whole run
  std::string dest_;          // the destination operand, kept for the whole run
  std::string source_dir_;
  int64_t reviewed_ = 0;
  int64_t copied_ = 0;
};

}  // namespace

void run_copy_job(Program& program) { CopyJob(program).run(); }

}  // namespace trasko
