#include "app/run_app.h"

#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/dos_line_hints.h"
#include "app/host_help.h"
#include "app/host_options.h"
#include "app/own_path.h"
#include "app/progress_bios.h"
#include "app/transfer_progress.h"
#include "console/cp437.h"
#include "console/interrupt.h"
#include "console/standard_descriptors.h"
#include "console/system_console.h"
#include "dos/dos_path.h"
#include "dos/typed_text.h"
#include "platform/host_platform.h"
#include "trasko/help/help_screens.h"
#include "trasko/job_outcome.h"
#include "trasko/startup/command_line.h"
#include "trasko/startup/startup.h"

namespace app {
namespace {

platform::PlatformSpec platform_spec(const HostOptions& options, const std::string& own_path) {
  platform::PlatformSpec spec;
  for (const DriveMount& mount : options.drives) {
    spec.mounts.push_back({mount.letter, mount.text, mount.partition});
  }
  spec.floppy_types = {options.type_a, options.type_b};
  spec.default_c = std::filesystem::current_path();
  spec.own_path = own_path;
  spec.names = options.strict_dos ? dos::NameMode::kStrictDos : dos::NameMode::kLongNames;
  return spec;
}

int64_t monotonic_ns() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the host says on standard error once the job has ended, and the exit status: how the job
// went (--status asks for what is given anyway).
int report_outcome(const HostOptions& options, int status, const trasko::JobOutcome& outcome) {
  // An interrupted run says only what stopped it: its cut copy is gone, and what it left undone
  // is everything after.
  if (status == console::exit_status_for(console::Interrupt::kInterrupt)) {
    std::cerr << "trasko: stopped by Ctrl-C before the end of the job\n";
  } else if (status == console::exit_status_for(console::Interrupt::kTerminate)) {
    std::cerr << "trasko: stopped by SIGTERM before the end of the job\n";
  }
  if (status != 0) return status;
  // Standard error is UTF-8: the DOS paths in these lines are code page 437.
  for (const std::string& note : outcome.notes) {
    std::cerr << console::cp437_to_terminal(note) << "\n";
  }
  const size_t path_limit = options.strict_dos ? dos::kStrictDosPathLength : dos::kMaxPathLength;
  const std::string long_paths = trasko::long_path_note(outcome, path_limit);
  if (!long_paths.empty()) std::cerr << console::cp437_to_terminal(long_paths) << "\n";
  if (!outcome.own_destination_left_out.empty()) {
    std::cerr << "trasko: " << console::cp437_to_terminal(outcome.own_destination_left_out)
              << " is the job's own destination: left out of the walk\n";
  }
  if (const std::optional<std::string> hint = source_hint(options, outcome.files_reviewed)) {
    std::cerr << console::cp437_to_terminal(*hint) << "\n";
  }
  const std::string lost_names = trasko::lost_names_note(outcome);
  if (!lost_names.empty()) std::cerr << lost_names << "\n";
  const std::string unread = trasko::unread_directories_note(outcome);
  if (!unread.empty()) std::cerr << unread << "\n";
  const std::string summary = trasko::failure_summary(outcome);
  if (!summary.empty()) std::cerr << console::cp437_to_terminal(summary) << "\n";
  return trasko::status_exit_code(outcome);
}

int run_program(const HostOptions& options, const std::string& own_path,
                const RunSettings& settings) {
  console::OutputOptions output;
  output.text = options.text;
  output.progress = options.progress;
  std::unique_ptr<console::Console> console = console::make_system_console(output);
  dos::Result<std::unique_ptr<platform::HostPlatform>, dos::Refusal> opened =
      platform::HostPlatform::open(platform_spec(options, own_path), *console);
  if (!opened) {
    std::cerr << "trasko: " << opened.error().reason << "\n";
    return 2;
  }
  platform::HostPlatform& host = **opened;
  if (!host.enter_start_directory(options.start_directory)) {
    std::cerr << "trasko: --cd " << options.start_directory << ": no such drive or directory\n";
    return 2;
  }
  TransferProgress progress(*console, monotonic_ns);
  ProgressBios progress_bios(host.image_bios(), progress);
  // The diskette services always pass through, so that held-back output goes out during a long
  // format too; the DOS services flush on their own and report copies only when they are shown.
  host.use_bios(progress_bios);
  if (settings.direct_step) host.dos().set_direct_step(*settings.direct_step);
  if (console::progress_wanted(output)) host.dos().set_transfer_observer(&progress);
  trasko::JobOutcome outcome;
  // What the terminal typed reaches DOS in its code page.
  const int status = trasko::run_trasko(host.program_platform(),
                                        dos::typed_to_cp437(options.command_tail), &outcome);
  console->flush();
  // The names the drives could not keep count as failures of the job.
  const dos::LostNames lost = host.dos().lost_names();
  outcome.names_lost = static_cast<int32_t>(std::min<uint32_t>(lost.count, INT32_MAX));
  outcome.first_lost_name = lost.first;
  const dos::LostNames unread = host.dos().unread_directories();
  outcome.directories_unread = static_cast<int32_t>(std::min<uint32_t>(unread.count, INT32_MAX));
  outcome.first_unread_directory = unread.first;
  host.dos().set_transfer_observer(nullptr);
  const int reported = report_outcome(options, status, outcome);
  // A write-out that fails only at the end (a disk whose server went away) is a failure too.
  host.sync_disks();
  if (host.unwritten_disk().empty()) return reported;
  std::cerr << "trasko: " << host.unwritten_disk()
            << ": what the job wrote could not all be written out to the disk\n";
  return reported == 0 || reported == 1 ? 3 : reported;
}

}  // namespace

int run_app(int argc, char** argv, const RunSettings& settings) {
  // The same zone the C library would read, named once: without TZ every local-time conversion
  // of a copy's stamp looks at /etc/localtime again.
  setenv("TZ", ":/etc/localtime", 0);
  console::open_standard_descriptors();
  console::install_signal_dispositions();

  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const HostOptionsResult parsed = parse_host_options(args);
  if (!parsed.options) {
    std::cerr << parsed.message << "\n";
    return parsed.exit_status;
  }
  const HostOptions& options = *parsed.options;
  if (options.help) {
    std::cout << host_help_text();
    return 0;
  }
  if (options.version) {
    std::cout << "trasko " << TRASKO_VERSION << ", DOS program version " << trasko::kProgramVersion
              << "\n";
    return 0;
  }
  if (const std::optional<std::string> refusal = dos_line_refusal(options)) {
    std::cerr << *refusal << "\n";
    return 2;
  }
  for (const std::string& hint : dos_line_hints(options)) std::cerr << hint << "\n";

  console::install_interrupt_handlers();
  try {
    const int status = run_program(options, own_dos_path(argc > 0 ? argv[0] : "trasko"), settings);
    console::restore_terminal();
    return status;
  } catch (const std::exception& error) {
    console::restore_terminal();
    std::cerr << "trasko: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace app
