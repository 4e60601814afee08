#pragma once

namespace trasko {

struct Program;

// The copy job driver: from the checks of the operands to the totals and the another-floppy
// question. Never returns: every path ends the program.
[[noreturn]] void run_copy_job(Program& program);

}  // namespace trasko
