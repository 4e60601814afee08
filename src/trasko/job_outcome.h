#pragma once

#include <string>
#include <string_view>

#include "trasko/records.h"

namespace trasko {

struct Program;

// A file failed or was left out because of an error; the first cause is kept.
void record_failure(Program& program, std::string_view cause);
// The job stops before its end (a stop answer, a full fixed disk).
void record_stop(Program& program);

// The exit status that --status gives: 3 when the job stopped before its end, 1 when a file failed
// or was left out because of an error, 0 otherwise.
int status_exit_code(const JobOutcome& outcome);
// The one line for standard error after a job that ended with failures (without a line end);
// empty when nothing failed.
std::string failure_summary(const JobOutcome& outcome);
// The note for standard error on directories left out because their DOS path would be too long;
// empty when none was.
std::string long_path_note(const JobOutcome& outcome);

}  // namespace trasko
