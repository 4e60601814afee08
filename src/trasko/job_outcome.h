#pragma once

#include <string>
#include <string_view>

#include "trasko/records.h"

namespace trasko {

struct Program;

// A file failed or was left out because of an error; the first cause is kept.
void record_failure(Program& program, std::string_view cause);
// The job stops before its end (a stop answer, a full fixed disk, an error that ends the job). The
// first cause given is kept; an empty one keeps what was there.
void record_stop(Program& program, std::string_view cause = {});
// The destination operand was rejected by the destination-error screen.
void record_destination_rejected(Program& program);

// The exit status of a job: 2 when the destination-error screen ended it, 3 when the job stopped
// before its end, 1 when a file failed or was left out because of an error or a long name could
// not be kept, 0 otherwise.
int status_exit_code(const JobOutcome& outcome);

// The lines for standard error after the job, each without a line end and empty when it has
// nothing to say. The summary and the long-path note hold DOS paths in code page 437, which the
// host converts to UTF-8; the lost-names note is UTF-8 already.
//
// The one line after a job whose status is not 0: how many failures (the lost long names among
// them) and the first, and for a stopped job what stopped it.
std::string failure_summary(const JobOutcome& outcome);
// The note on directories left out because their DOS path would be too long; the limit is the
// path length the drives took.
std::string long_path_note(const JobOutcome& outcome, size_t path_limit);
// The note on the long names that the drives could not keep: how many, and the first (bytes that
// are not UTF-8, and control characters, shown as \xNN).
std::string lost_names_note(const JobOutcome& outcome);
// The line after a job that met directories it could not read; empty when there were none.
std::string unread_directories_note(const JobOutcome& outcome);

}  // namespace trasko
