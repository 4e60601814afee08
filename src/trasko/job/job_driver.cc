#include "trasko/job/job_driver.h"

#include "trasko/console_text.h"
#include "trasko/program.h"

namespace trasko {

// Until the copy engine exists a run with usable operands ends here.
void run_copy_job(Program& program) { end_program(program); }

}  // namespace trasko
