#pragma once

#include "trasko/copy/pass_values.h"

namespace trasko {

struct Program;

// Where the pass goes on after the steps that follow a copy.
enum class AfterCopy {
  kGoOn,           // on to the keyboard check and the next file
  kSameFileAgain,  // a new floppy is in the drive: prepare it and copy the same file again
  kEndPass,        // the pass ends here; job.stop_job says whether the job stops too
};

// The steps after the copy of values.from_path to values.to_path (in test mode, after its
// announcement): the size read back and compared, the archive bit of the source (/B), the answer
// to values.result_code (a full floppy is exchanged for a new one; other errors stop the job), the
// attributes of the copy and the count of files copied.
AfterCopy after_copy(Program& program, PassValues& values);

}  // namespace trasko
