/*
 * Takes the place of the copy, format and label steps: each logs its arguments in one shared
 * record, and the format result comes from that record. copy_pass still runs a real search, so its
 * counts follow the files present. The record is a static that outlives a test, so entries pile up
 * until it is reset.
 */
#include "testing/trasko/fake_job_steps.h"

#include "dos/find_data.h"
#include "trasko/console_text.h"
#include "trasko/copy/copy_pass.h"
#include "trasko/floppy/format_command.h"
#include "trasko/label/volume_label.h"
#include "trasko/program.h"

namespace trasko {

JobSteps& job_steps() {
  static JobSteps steps;
  return steps;
}

void copy_pass(Program& program) {
  JobState& job = program.job;
  PassCall call;
  call.source_spec = job.source_spec;
  call.dest_spec = job.dest_spec;
  call.handler_installed = program.dos().critical_error_handler_installed();
  // Drive number 0 asks for the current drive.
  call.current =
      std::string(1, program.dos().current_drive()) + ":" + program.dos().current_directory(0);
  job_steps().passes.push_back(call);
  print(program, "PASS " + job.source_spec + " > " + job.dest_spec);

  job.files_reviewed = 0;
  dos::FindData area;
  for (bool found = program.dos().find_first(job.source_spec, 0x27, area); found;
       found = program.dos().find_next(area)) {
    ++job.files_reviewed;
  }
  job.files_copied = program.options.test_scan != 0 ? 0 : job.files_reviewed;
  // Runs last, so the hook sees the counts and may replace them.
  if (job_steps().after_pass) job_steps().after_pass(program);
}

void format_command(Program&, float, int16_t& format_result, std::string_view drive_text) {
  job_steps().formats.emplace_back(drive_text);
  format_result = job_steps().format_result;
}

void label_command(Program&, int16_t&, std::string_view drive_and_name, std::string_view, int16_t,
                   int16_t&) {
  job_steps().labels.emplace_back(drive_and_name);
}

}  // namespace trasko
