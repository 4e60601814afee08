#include "app/run_app.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/host_help.h"
#include "app/host_options.h"
#include "app/own_path.h"
#include "console/interrupt.h"
#include "console/standard_descriptors.h"
#include "console/system_console.h"
#include "platform/host_platform.h"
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
  return spec;
}

int run_program(const HostOptions& options, const std::string& own_path) {
  std::unique_ptr<console::Console> console = console::make_system_console();
  platform::HostPlatform host(platform_spec(options, own_path), *console);
  if (!host.refusal().empty()) {
    std::cerr << "trasko: " << host.refusal() << "\n";
    return 2;
  }
  if (!host.enter_start_directory(options.start_directory)) {
    std::cerr << "trasko: --cd " << options.start_directory << ": no such drive or directory\n";
    return 2;
  }
  const int status = trasko::run_trasko(host.program_platform(), options.command_tail);
  console->flush();
  return status;
}

}  // namespace

int run_app(int argc, char** argv) {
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
    std::cout << "trasko " << TRASKO_VERSION << "\n";
    return 0;
  }
  if (trasko::operand_word_count(options.command_tail) > 2) {
    std::cerr << "trasko: warning: more than two operand words; words after the destination are "
                 "ignored. Quote DOS specifications so the shell leaves * ? and \\ alone, as in "
                 "trasko -- 'C:\\DATA\\*.*' A: /U\n";
  }

  console::install_interrupt_handlers();
  try {
    const int status = run_program(options, own_dos_path(argc > 0 ? argv[0] : "trasko"));
    console::restore_terminal();
    return status;
  } catch (const std::exception& error) {
    console::restore_terminal();
    std::cerr << "trasko: " << error.what() << "\n";
    return 2;
  }
}

}  // namespace app
