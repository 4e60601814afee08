# The trasko executable: the host options, the platform, the program.
trasko_library(trasko_app
  SOURCES run_app.cc own_path.cc host_help.cc
  DEPS trasko_host_options trasko_platform trasko_startup trasko_command_line trasko_console
    trasko_app_reporting)
target_compile_definitions(trasko_app PRIVATE TRASKO_VERSION="${PROJECT_VERSION}")

# How a run reports beside the DOS program's output: the progress line, the hints on the command
# line.
trasko_library(trasko_app_reporting
  SOURCES transfer_progress.cc progress_bios.cc dos_line_hints.cc
  DEPS trasko_host_options trasko_console_api trasko_dos_api trasko_bios_api trasko_command_line
    trasko_floppy)

add_executable(trasko main.cc)
target_link_libraries(trasko PRIVATE trasko_app)
trasko_settings(trasko)
install(TARGETS trasko)

add_unit_test(own_path_test
  SOURCES own_path_test.cc
  DEPS trasko_app)

add_unit_test(app_reporting_test
  SOURCES transfer_progress_test.cc dos_line_hints_test.cc
  DEPS trasko_app_reporting trasko_testing_console trasko_testing_dos)

# Real runs of the executable: exit status and summary line.
add_unit_test(app_exit_status_test
  SOURCES exit_status_test.cc
  DEPS trasko_fault_checks trasko_testing_dos trasko_testing_media)

# Real runs of large and awkward jobs: the lists that grow, files that cannot fit, a series rerun.
add_unit_test(app_job_limits_test
  SOURCES job_limits_test.cc
  DEPS trasko_fault_checks trasko_testing_dos trasko_testing_media)

# Real runs of /B over host directories changed by other programs.
add_unit_test(app_archive_bit_test
  SOURCES archive_bit_test.cc
  DEPS trasko_fault_checks trasko_testing_dos)

# Real runs of command lines refused before the start.
add_unit_test(app_refusals_test
  SOURCES refusals_test.cc
  DEPS trasko_fault_checks trasko_testing_dos)

# Whole jobs in-process with the progress line on.
add_unit_test(app_progress_job_test
  SOURCES progress_job_test.cc
  DEPS trasko_app_reporting trasko_platform trasko_startup trasko_testing_console
    trasko_testing_dos)

# The real executable on a pseudo-terminal.
add_unit_test(app_live_output_test
  SOURCES live_output_test.cc
  DEPS trasko_fault_checks trasko_testing_console trasko_testing_dos)
