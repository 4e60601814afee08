#include "app/dos_line_hints.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "trasko/floppy/format_size.h"
#include "trasko/startup/command_line.h"

namespace app {
namespace {

bool mounted(const HostOptions& options, char letter) {
  return std::any_of(options.drives.begin(), options.drives.end(),
                     [letter](const DriveMount& mount) { return mount.letter == letter; });
}

// The drive letter an operand names, if it names one.
std::optional<char> operand_drive(std::string_view operand) {
  if (operand.size() < 2 || operand[1] != ':') return std::nullopt;
  const char letter = operand[0];
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  return letter;
}

// The text of the first /F or /FF switch as typed (upper-cased), such as "/F1.44M"; empty when
// the command text has none. The switch reads the characters that the size scan reads.
std::string format_switch_text(std::string_view text) {
  for (size_t pos = text.find("/F"); pos != std::string_view::npos;
       pos = text.find("/F", pos + 1)) {
    size_t end = pos + 2;
    while (end < text.size() &&
           std::string_view("0123456789.-KMF").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    return std::string(text.substr(pos, end - pos));
  }
  return {};
}

std::string kilobytes_text(float kilobytes) {
  const int k = static_cast<int>(kilobytes);
  if (k == 1200) return "1.2M";
  if (k == 1440) return "1.44M";
  return std::to_string(k) + "K";
}

// The hint for a size that is written as megabytes but read as an index of the size table.
std::optional<std::string> format_size_hint(const trasko::CommandLine& line,
                                            std::string_view text) {
  const float requested = std::fabs(line.options.format_size);
  // 0 is no /F, 1 the drive's own size; from 10 on the number is read as kilobytes, as it looks.
  if (requested == 0.0F || requested == 1.0F || requested >= 10.0F) return std::nullopt;
  const int index = trasko::resolve_size_index(requested, [] { return uint16_t{0}; });
  const float read_as = trasko::size_table(index);
  // Only a size written with a point or in megabytes looks like megabytes; a small whole number
  // is the index that DOS documents.
  const std::string typed = format_switch_text(text);
  if (typed.find_first_of(".M") == std::string::npos) return std::nullopt;
  const float looks_like = requested * 1000.0F;
  // 1.2 and 1.4 are read as 1.2M and 1.44M, as they look.
  if (read_as != 0.0F && std::fabs(read_as - looks_like) <= 50.0F) return std::nullopt;
  const std::string& shown = typed;
  std::string hint = "trasko: " + shown + " is read as size " +
                     std::to_string(static_cast<int>(trasko::round_half_even(requested)));
  hint += read_as != 0.0F ? ", " + kilobytes_text(read_as) : ", no size";
  hint += "; sizes are 360, 720, 1200 or 1440 (write /F1440 for 1.44M)";
  return hint;
}

std::string not_mounted(char letter) {
  const std::string drive = std::string(1, letter) + ":";
  return "trasko: " + drive + " is not mounted; --drive " + drive +
         "=PATH mounts a directory or an image";
}

const DriveMount* mount_of(const HostOptions& options, char letter) {
  for (const DriveMount& mount : options.drives) {
    if (mount.letter == letter) return &mount;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> dos_line_refusal(const HostOptions& options) {
  const trasko::CommandLine line = trasko::scan_command_line(options.command_tail);
  if (line.options.about != 0) return std::nullopt;
  const int words = trasko::operand_word_count(options.command_tail);
  if (words > 2) {
    const std::string counted = "trasko: " + std::to_string(words) +
                                " operand words where DOS takes a source and a destination: ";
    // A quoted name with blanks, not the shell, made the extra words.
    if (options.blank_in_argument) {
      return counted +
             "DOS splits the line at the blanks of a name; type the name's 8.3 alias instead, as "
             "DOS shows it";
    }
    return counted + "the shell has expanded a wildcard; quote DOS specifications, as in " +
           kQuotingExample;
  }
  if (const std::optional<char> letter = operand_drive(line.dest_spec)) {
    if (!mounted(options, *letter)) return not_mounted(*letter) + " (the destination)";
  }
  if (const std::optional<char> letter = operand_drive(line.source_spec)) {
    const DriveMount* mount = mount_of(options, *letter);
    std::error_code error;
    // A floppy image that does not exist is a blank disk to write to, but a typo to read from.
    if (mount != nullptr && (*letter == 'A' || *letter == 'B') &&
        mount->kind == MountKind::kImage && !std::filesystem::exists(mount->text, error)) {
      return "trasko: " + std::string(1, *letter) + ":=" + mount->text +
             ": the source floppy image does not exist";
    }
  }
  return std::nullopt;
}

std::optional<std::string> source_hint(const HostOptions& options, int64_t files_reviewed) {
  if (files_reviewed != 0) return std::nullopt;
  const trasko::CommandLine line = trasko::scan_command_line(options.command_tail);
  if (line.options.about != 0 || line.source_spec.empty()) return std::nullopt;
  if (line.source_spec.find('\\') != std::string::npos) return std::nullopt;
  return "trasko: " + line.source_spec +
         " found nothing; if the shell took its backslashes, quote DOS specifications, as in " +
         kQuotingExample;
}

std::vector<std::string> dos_line_hints(const HostOptions& options) {
  std::vector<std::string> hints;
  const trasko::CommandLine line = trasko::scan_command_line(options.command_tail);
  if (line.options.about != 0) return hints;
  // The destination's letter is refused before the start (dos_line_refusal).
  const std::optional<char> letter = operand_drive(line.source_spec);
  if (letter && !mounted(options, *letter)) hints.push_back(not_mounted(*letter));
  if (std::optional<std::string> hint =
          format_size_hint(line, trasko::command_text(options.command_tail))) {
    hints.push_back(*hint);
  }
  return hints;
}

}  // namespace app
