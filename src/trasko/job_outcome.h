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
// or was left out because of an error or a long name could not be kept, 0 otherwise.
int status_exit_code(const JobOutcome& outcome);

// The lines for standard error after the job, each without a line end and empty when it has
// nothing to say. The summary and the long-path note hold DOS paths in code page 437, which the
// host converts to UTF-8; the lost-names note is UTF-8 already.
//
// The one line after a job that ended with failures, the lost long names among them.
std::string failure_summary(const JobOutcome& outcome);
// The note on directories left out because their DOS path would be too long.
std::string long_path_note(const JobOutcome& outcome);
// The note on the long names that the drives could not keep: how many, and the first (bytes that
// are not UTF-8, and control characters, shown as \xNN).
std::string lost_names_note(const JobOutcome& outcome);

}  // namespace trasko
