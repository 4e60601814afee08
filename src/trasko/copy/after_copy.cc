#include "trasko/copy/after_copy.h"

#include <cstdint>
#include <string>

#include "dos/dos_error.h"
#include "dos/find_data.h"
#include "trasko/console_text.h"
#include "trasko/copy/file_stamp.h"
#include "trasko/copy/keyboard.h"
#include "trasko/copy/pass_paths.h"
#include "trasko/copy/set_attr.h"
#include "trasko/copy/trace_lines.h"
#include "trasko/help/help_screens.h"
#include "trasko/job_outcome.h"
#include "trasko/program.h"

namespace trasko {
namespace {

constexpr uint8_t kFileAttributes = 0x27;

// The copy's two files, for the causes of failures.
std::string copy_paths(const PassValues& values) {
  return values.from_path + " to " + values.to_path;
}

// What the error numbers that end a copy with the general message mean, for the summary line.
std::string error_cause(int16_t number) {
  switch (number) {
    case dos::error_number(dos::DosError::kFileNotFound):
      return "file not found";
    case dos::error_number(dos::DosError::kShortRead):
      return "the source could not be read whole";
    case dos::error_number(dos::DosError::kTooManyOpenFiles):
      return "too many open files";
    case dos::error_number(dos::DosError::kInvalidDrive):
      return "no such drive";
    case dos::error_number(dos::DosError::kAccessDenied):
      return "access denied";
    default:
      return "DOS error " + std::to_string(number);
  }
}

void show_banner(Program& program) {
  show_help(program, program.job.source_spec, program.job.dest_spec, program.options.about,
            program.program_name);
}

// Reads the copy back and compares its size with the source's; with /B a copy of the right size
// takes the archive bit off its source, so that a copy that failed its check is made again by the
// next /B run.
void check_copy(Program& program, PassValues& values) {
  const OptionFlags& options = program.options;
  FileStamp copy_stamp;  // all 0 when the read-back finds nothing (a test run, no destination)
  if (program.dos().find_first(values.to_path, kFileAttributes, values.dest_find)) {
    copy_stamp = file_stamp(values.dest_find);
  }
  const bool size_matches = copy_stamp.size == values.source_size;

  if (options.archive_method != 0 && options.test_scan == 0 && size_matches) {
    const auto attribute = static_cast<uint8_t>(values.source_stamp.attribute & ~dos::kAttrArchive);
    if (!set_attr(program, values.from_path, attribute)) {
      print(program, "An error happen setting attributes on Source file ");
    }
  }
  if (options.trace != 0) {
    print(program, "");
    print(program, result_code_line(values.source_size, copy_stamp.size));
    print(program, "");
  }
  if (!size_matches && (options.test_scan == 0 || options.no_add != 0)) {
    show_banner(program);
    print(program, "");
    print(program, "Error After Copying The Source ");
    print(program, "File size Does Not match Destination's");
    print(program, "A virus may have appended its self to the destination file");
    beep(program);
    record_failure(program, "the copy's size does not match: " + copy_paths(values));
    wait_for_key(program, 0);  // the key is left for the keyboard check
  }
}

// A full disk. The incomplete copy is already gone. A floppy is exchanged and the same file goes
// to the new disk; any other destination stops the job.
AfterCopy disk_full(Program& program, PassValues& values) {
  const char letter = floppy_letter(program.job.dest_spec);
  show_banner(program);
  print(program, "");
  program.dos().clear_error();
  values.result_code = 0;
  if (letter == 0) {
    print(program, "Disk Near full Unable to Continue");
    beep(program);
    record_failure(program, "the destination disk is full: " + copy_paths(values));
    record_stop(program);
    program.job.stop_job = 1;
    return AfterCopy::kEndPass;
  }
  flush_keys(program);
  print(program, "Disk Near full please insert another and press return");
  beep(program);
  print(program, "");
  for (;;) {
    const int key = read_key(program);
    if (key == kEscape) {
      ask_stop(program);
      if (program.job.stop_job != 0) return AfterCopy::kEndPass;
      break;
    }
    if (key == kEnter) break;
  }
  program.dos().change_disk(letter);
  if (program.options.label_given != 0) program.options.label_pending = 1;
  program.job.disk_prepared = 0;
  values.dirs_needed = 1;
  return AfterCopy::kSameFileAgain;
}

AfterCopy stop_with(Program& program, const std::string& message, const std::string& cause) {
  record_failure(program, cause);
  print(program, "");
  print(program, message);
  print(program, "");
  beep(program);
  program.job.stop_job = 1;
  return AfterCopy::kEndPass;
}

// The copy's attributes are the source's, changed by /H, /C and a read-only override to restore.
void set_copy_attributes(Program& program, PassValues& values) {
  const OptionFlags& options = program.options;
  auto attribute = static_cast<uint8_t>(values.source_stamp.attribute);
  if (options.drop_hidden_system != 0) {
    attribute &= static_cast<uint8_t>(~(dos::kAttrSystem | dos::kAttrHidden));
  }
  if (options.drop_read_only != 0) attribute &= static_cast<uint8_t>(~dos::kAttrReadOnly);
  if (values.ro_restore == -1) {
    values.ro_restore = 0;
    attribute |= dos::kAttrReadOnly;
  }
  if (!set_attr(program, values.to_path, attribute)) {
    print(program, "An error happen setting attributes on destination file ");
  }
}

}  // namespace

AfterCopy after_copy(Program& program, PassValues& values) {
  const OptionFlags& options = program.options;
  if (values.result_code == 0 && options.no_verify == 0) check_copy(program, values);

  switch (values.result_code) {
    case 0:
      break;
    case dos::error_number(dos::DosError::kDiskFull):
      return disk_full(program, values);
    case dos::error_number(dos::DosError::kPathNotFound):
      return stop_with(program, "Error Directory Path or Drive Not Found ",
                       "path or drive not found: " + copy_paths(values));
    case dos::error_number(dos::DosError::kCriticalError):
      return stop_with(
          program, "Destination Drive is Not Ready or Disk is not Formatted. ",
          "drive not ready, disk not formatted or write-protected: " + copy_paths(values));
    default:
      return stop_with(program, "<" + str(values.result_code + 100) + "> error has Occurred...",
                       error_cause(values.result_code) + ": " + copy_paths(values));
  }

  // A test run writes nothing: no attribute is set and nothing is counted.
  if (options.test_scan == 0) {
    set_copy_attributes(program, values);
    program.job.files_copied += 1;
  }
  return AfterCopy::kGoOn;
}

}  // namespace trasko
