/*
 * Records what went wrong during a job and turns it into an exit status and lines of text. The
 * record functions write to the outcome held in the program while the job runs; the others only
 * read an outcome and can be called in any order afterwards. Of several causes the first is kept,
 * while failures go on being counted. Directories left out for a long path have a note but change
 * neither the status nor the summary.
 */
#include "trasko/job_outcome.h"

#include <cstdint>
#include <cstdio>

#include "dos/utf8.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// The text is four characters, such as \xE9, and the buffer's fifth place is for the terminating
// zero. The unsigned byte keeps the number at two digits.
void append_escaped(uint8_t byte, std::string& out) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", byte);
  out += text;
}

// A long name as UTF-8 text: bytes that are not UTF-8, and control characters, as \xNN, so the
// line stays UTF-8 and no name can drive a terminal.
std::string long_name_text(std::string_view name) {
  std::string out;
  // Each step moves on by the length of the decoded character, so that length must be at least one
  // for the loop to end.
  for (std::size_t at = 0; at < name.size();) {
    const dos::Utf8Character character = dos::next_utf8_character(name, at);
    // Covers the controls below 0x20, then 0x7F and the range 0x80 to 0x9F.
    const bool control = character.code < 0x20 || (character.code >= 0x7F && character.code < 0xA0);
    if (character.code >= dos::kStrayByte || control) {
      // Escaping goes byte by byte, so the two-byte control C2 9B comes out as \xC2\x9B.
      for (const char byte : name.substr(at, character.length)) {
        append_escaped(static_cast<uint8_t>(byte), out);
      }
    } else {
      out.append(name.substr(at, character.length));
    }
    at += character.length;
  }
  return out;
}

}  // namespace

void record_failure(Program& program, std::string_view cause) {
  JobOutcome& outcome = program.outcome;
  // Must be tested before the count goes up, as zero is what marks the first failure.
  if (outcome.failures == 0) outcome.first_cause = std::string(cause);
  ++outcome.failures;
}

void record_stop(Program& program, std::string_view cause) {
  JobOutcome& outcome = program.outcome;
  // Tests the text and not the stopped flag, so a stop without a cause can still be given one by a
  // later call.
  if (outcome.stop_cause.empty()) outcome.stop_cause = std::string(cause);
  outcome.stopped = true;
}

void record_destination_rejected(Program& program) { program.outcome.destination_rejected = true; }

int status_exit_code(const JobOutcome& outcome) {
  // The order sets the rank: a stopped job with failed files gives 3, not 1.
  if (outcome.destination_rejected) return 2;
  if (outcome.stopped) return 3;
  return outcome.failures > 0 || outcome.names_lost > 0 || outcome.directories_unread > 0 ? 1 : 0;
}

std::string failure_summary(const JobOutcome& outcome) {
  if (outcome.destination_rejected) {
    return "trasko: the destination operand was rejected (it holds * or ?); nothing was copied";
  }
  // The first operand is widened so that the sum of the counts cannot overflow 32 bits.
  const int64_t count = int64_t{outcome.failures} + outcome.names_lost + outcome.directories_unread;
  if (count == 0 && !outcome.stopped) return {};
  if (count == 0) {
    std::string line = "trasko: the job stopped before its end";
    if (!outcome.stop_cause.empty()) line += ": " + outcome.stop_cause;
    return line;
  }
  std::string line = "trasko: " + std::to_string(count) + (count == 1 ? " failure" : " failures");
  if (outcome.stopped) {
    line += ", the job stopped before its end";
    // A stop that is not the first failure itself (a stop answer after a failed file) says so.
    if (!outcome.stop_cause.empty()) line += " (" + outcome.stop_cause + ")";
  }
  line += "; the first: ";
  // The choice goes by kind, not by time: a recorded failure is named even if a long name was lost
  // before it.
  line += outcome.failures > 0     ? outcome.first_cause
          : outcome.names_lost > 0 ? "a long name could not be kept"
                                   : "a directory could not be read";
  return line;
}

std::string long_path_note(const JobOutcome& outcome, size_t path_limit) {
  if (outcome.long_paths_left_out == 0) return {};
  const int32_t count = outcome.long_paths_left_out;
  return "trasko: " + std::to_string(count) +
         (count == 1 ? " directory was" : " directories were") +
         " left out because the DOS path would be longer than " + std::to_string(path_limit) +
         " characters, the first: " + outcome.first_long_path;
}

std::string unread_directories_note(const JobOutcome& outcome) {
  if (outcome.directories_unread == 0) return {};
  const int32_t count = outcome.directories_unread;
  return "trasko: " + std::to_string(count) +
         (count == 1 ? " directory could not be read" : " directories could not be read") +
         " (no permission), so nothing in " + (count == 1 ? "it" : "them") +
         " was copied; the first: " + outcome.first_unread_directory;
}

std::string lost_names_note(const JobOutcome& outcome) {
  if (outcome.names_lost == 0) return {};
  const int32_t count = outcome.names_lost;
  // The name goes through long_name_text because it may hold arbitrary bytes.
  return "trasko: " + std::to_string(count) + (count == 1 ? " long name was" : " long names were") +
         " not kept (a name FAT cannot hold, or no room for it in the directory), so the " +
         (count == 1 ? "file has" : "files have") +
         " only the DOS name; the first: " + long_name_text(outcome.first_lost_name);
}

}  // namespace trasko
