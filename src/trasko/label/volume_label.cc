#include "trasko/label/volume_label.h"

#include <optional>

#include "dos/ascii.h"
#include "dos/label_rule.h"
#include "trasko/console_text.h"
#include "trasko/job_outcome.h"
#include "trasko/program.h"

namespace trasko {
namespace {

constexpr size_t kLabelLength = 11;

// Keeps the program's error number as it was: reading and writing labels report nothing.
class ErrorNumberKeeper final {
 public:
  explicit ErrorNumberKeeper(dos::DosServices& dos) : dos_(dos), saved_(dos.error_number()) {}
  ErrorNumberKeeper(const ErrorNumberKeeper&) = delete;
  ErrorNumberKeeper& operator=(const ErrorNumberKeeper&) = delete;
  ~ErrorNumberKeeper() { dos_.set_error_number(saved_); }

 private:
  dos::DosServices& dos_;
  int16_t saved_;
};

// The DOS drive number of a drive text (1 for A:), checked with the current-directory call; 0, the
// default drive, for an empty text; nothing for a drive DOS cannot use.
std::optional<uint8_t> checked_drive_number(Program& program, std::string_view drive) {
  if (drive.empty()) return 0;
  const char letter = dos::ascii_upper(drive[0]);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  const auto number = static_cast<uint8_t>(letter - 'A' + 1);
  if (program.dos().current_directory(number).empty()) return std::nullopt;
  return number;
}

std::string trim_blanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  const size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

// Tells what the disk in the drive has, or what it gets, and gives it the label.
void relabel(Program& program, std::string_view drive, const std::string& label) {
  const std::string old = read_label(program, drive);
  if (!old.empty()) {
    print(program, "Disk Has Existing Volume " + old);
  } else {
    print(program, "Label Disk " + std::string(drive) + label);
  }
  write_label(program, drive, label);
}

}  // namespace

std::string read_label(Program& program, std::string_view drive) {
  ErrorNumberKeeper keeper(program.dos());
  const std::optional<uint8_t> number = checked_drive_number(program, drive);
  if (!number) return "";
  return program.dos().find_volume_label(*number).value_or("");
}

void write_label(Program& program, std::string_view drive, std::string_view name) {
  ErrorNumberKeeper keeper(program.dos());
  const std::optional<uint8_t> number = checked_drive_number(program, drive);
  if (!number) return;
  std::string label(name.substr(0, kLabelLength));
  label.resize(kLabelLength, ' ');
  // A refusal leaves the disk as it was, and the program says nothing of it; a label DOS refuses
  // for its characters is a failure of the job, so a backup labelled for a catalogue is never
  // left without its label in silence.
  if (const std::optional<std::string> old = program.dos().find_volume_label(*number)) {
    program.dos().rename_volume_label(*number, *old, label);
  } else {
    program.dos().create_volume_label(*number, label);
  }
  if (!trim_blanks(label).empty() && !dos::label_dos_accepts(label)) {
    record_failure(program, "the label " + trim_blanks(label) +
                                " holds a character DOS refuses in a label; " + std::string(drive) +
                                " keeps the label it had");
  }
}

// source_removable is not looked at: a source on a fixed disk or a host directory labels the
// destination too (with numbered labels when no name is given), or a pending label would stop every
// copy onto the disk.
void label_command(Program& program, int16_t& label_pending, std::string_view drive_and_name,
                   std::string_view source_spec, int16_t /*source_removable*/,
                   int16_t& disk_number) {
  if (label_pending <= 0) return;
  const std::string_view drive = drive_and_name.substr(0, 2);
  const std::string_view source_drive = source_spec.substr(0, 2);
  std::string_view name = drive_and_name.substr(drive.size());
  name = name.substr(0, kLabelLength);

  const std::string source_label = read_label(program, source_drive);
  const int16_t source_drive_removable = source_drive.find(':') != std::string_view::npos
                                             ? program.dos().removable(source_drive[0])
                                             : 0;
  std::string label = trim_blanks(name);
  if (label.empty() && source_drive_removable != 0) {
    label = source_label;
  } else if (label.empty() && disk_number == 0) {
    // Numbered labels begin; once begun, disk_number keeps the last number for the next disk.
    disk_number = -1;
  }

  if (disk_number == 0) {
    relabel(program, drive, label);
    print(program, "");
    label_pending = -1;
    return;
  }

  if (disk_number < 0) disk_number = 0;
  ++disk_number;
  // A disk that has a label gets its number too, so no two disks of a series carry the same one.
  relabel(program, drive, "DISK NO " + std::to_string(disk_number));
  label_pending = -2;
}

}  // namespace trasko
