#pragma once

namespace trasko {

struct Program;

// COPYPASS: one directory pass over job.source_spec into job.dest_spec. Leaves the pass's counts
// in job.files_reviewed and job.files_copied and sets job.stop_job when the job must stop.
void copy_pass(Program& program);

}  // namespace trasko
