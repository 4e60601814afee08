# The trasko executable: the host options, the platform, the program.
trasko_library(trasko_app
  SOURCES run_app.cc own_path.cc host_help.cc
  DEPS trasko_host_options trasko_platform trasko_startup trasko_command_line trasko_console)
target_compile_definitions(trasko_app PRIVATE TRASKO_VERSION="${PROJECT_VERSION}")

add_executable(trasko main.cc)
target_link_libraries(trasko PRIVATE trasko_app)
trasko_settings(trasko)
install(TARGETS trasko)

add_unit_test(own_path_test
  SOURCES own_path_test.cc
  DEPS trasko_app)
