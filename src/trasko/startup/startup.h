#pragma once

#include <string_view>

#include "trasko/program.h"

namespace trasko {

// The program's entry point: start-up, then the copy job. Returns the exit status (0 whenever the
// program ran to its end; 130 or 143 after an interruption). outcome, when given, receives how the
// job went.
int run_trasko(Platform platform, std::string_view command_tail, JobOutcome* outcome = nullptr);

}  // namespace trasko
