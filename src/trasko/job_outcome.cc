/*
 * Keeps count of what went wrong during a job in the program's outcome record, and turns that
 * record into an exit status and one-line texts.
 */
#include "trasko/job_outcome.h"

#include "trasko/program.h"

namespace trasko {

void record_failure(Program& program, std::string_view cause) {
  JobOutcome& outcome = program.outcome;
  // Checked before the count goes up, so only the first failure stores its cause.
  if (outcome.failures == 0) outcome.first_cause = std::string(cause);
  ++outcome.failures;
}

void record_stop(Program& program) { program.outcome.stopped = true; }

int status_exit_code(const JobOutcome& outcome) {
  // A stop outranks failures: a stopped job with two failures gives 3, not 1.
  if (outcome.stopped) return 3;
  return outcome.failures > 0 ? 1 : 0;
}

std::string failure_summary(const JobOutcome& outcome) {
  // A job that was stopped without any failure gives no text either.
  if (outcome.failures == 0) return {};
  std::string line = "trasko: " + std::to_string(outcome.failures) +
                     (outcome.failures == 1 ? " failure" : " failures");
  if (outcome.stopped) line += ", the job stopped before its end";
  line += "; the first: " + outcome.first_cause;
  return line;
}

std::string long_path_note(const JobOutcome& outcome) {
  if (outcome.long_paths_left_out == 0) return {};
  const int32_t count = outcome.long_paths_left_out;
  return "trasko: " + std::to_string(count) +
         (count == 1 ? " directory was" : " directories were") +
         " left out because the DOS path would be longer than 78 characters, the first: " +
         outcome.first_long_path;
}

}  // namespace trasko
