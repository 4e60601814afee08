#include "trasko/startup/startup.h"

#include <limits>
#include <string>

#include "dos/dos_services.h"
#include "trasko/console_text.h"
#include "trasko/help/help_screens.h"
#include "trasko/job/job_driver.h"
#include "trasko/startup/command_line.h"
#include "trasko/startup/program_name.h"

namespace trasko {
namespace {

// DOS as it was lists 1,000 directories; otherwise the list grows as the walk needs, starting
// at that size.
constexpr int32_t kListCapacity = 1000;
constexpr int32_t kGrowingListCapacity = std::numeric_limits<int32_t>::max() - 1;

// Start-up up to the copy job; returns only when the operands can be used.
void start_up(Program& program, std::string_view command_tail) {
  program.list_capacity = program.strict_dos() ? kListCapacity : kGrowingListCapacity;
  program.dirs = DirectoryList(kListCapacity);
  program.program_name = program_name_from_path(program.dos().own_path());

  CommandLine line = scan_command_line(command_tail);
  if (line.options.about != 0) {
    program.options.about = 1;
    show_help(program, "", "", program.options.about, program.program_name);
  }
  program.options = std::move(line.options);
  program.job.source_spec = std::move(line.source_spec);
  program.job.dest_spec = std::move(line.dest_spec);

  show_help(program, program.job.source_spec, program.job.dest_spec, program.options.about,
            program.program_name);
  print(program, "");
  program.job.source_spec = trimmed_source_spec(program.job.source_spec);
}

}  // namespace

int run_trasko(Platform platform, std::string_view command_tail, JobOutcome* outcome) {
  Program program(platform);
  try {
    start_up(program, command_tail);
    run_copy_job(program);
  } catch (const dos::ProgramExit& exit) {
    // The outcome is copied out now because program is destroyed when this function returns.
    if (outcome != nullptr) *outcome = program.outcome;
    return exit.status;
  }
}

}  // namespace trasko
