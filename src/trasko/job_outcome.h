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
// before its end, 1 when a file failed or was left out because of an error, 0 otherwise.
int status_exit_code(const JobOutcome& outcome);
// The one line for standard error after a job whose status is not 0 (without a line end): how
// many failures and the first, and for a stopped job what stopped it; empty for status 0.
std::string failure_summary(const JobOutcome& outcome);
// The note for standard error on directories left out because their DOS path would be too long;
// empty when none was. The limit is the path length the drives took.
std::string long_path_note(const JobOutcome& outcome, size_t path_limit);

}  // namespace trasko
