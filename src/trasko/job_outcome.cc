#include "trasko/job_outcome.h"

#include "trasko/program.h"

namespace trasko {

void record_failure(Program& program, std::string_view cause) {
  JobOutcome& outcome = program.outcome;
  if (outcome.failures == 0) outcome.first_cause = std::string(cause);
  ++outcome.failures;
}

void record_stop(Program& program, std::string_view cause) {
  JobOutcome& outcome = program.outcome;
  if (outcome.stop_cause.empty()) outcome.stop_cause = std::string(cause);
  outcome.stopped = true;
}

void record_destination_rejected(Program& program) { program.outcome.destination_rejected = true; }

int status_exit_code(const JobOutcome& outcome) {
  if (outcome.destination_rejected) return 2;
  if (outcome.stopped) return 3;
  return outcome.failures > 0 ? 1 : 0;
}

std::string failure_summary(const JobOutcome& outcome) {
  if (outcome.destination_rejected) {
    return "trasko: the destination operand was rejected (it holds * or ?); nothing was copied";
  }
  if (outcome.failures == 0 && !outcome.stopped) return {};
  if (outcome.failures == 0) {
    std::string line = "trasko: the job stopped before its end";
    if (!outcome.stop_cause.empty()) line += ": " + outcome.stop_cause;
    return line;
  }
  std::string line = "trasko: " + std::to_string(outcome.failures) +
                     (outcome.failures == 1 ? " failure" : " failures");
  if (outcome.stopped) {
    line += ", the job stopped before its end";
    // A stop that is not the first failure itself (a stop answer after a failed file) says so.
    if (!outcome.stop_cause.empty()) line += " (" + outcome.stop_cause + ")";
  }
  line += "; the first: " + outcome.first_cause;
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

}  // namespace trasko
