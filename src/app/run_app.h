#pragma once

#include <cstdint>
#include <optional>

namespace app {

// What a build of the executable may set that no host option gives.
struct RunSettings {
  // The most one in-kernel step of a copy moves (dos::DosFrontEnd::set_direct_step); the front
  // end's own step when not given. A test build sets it small, so that a small file is copied in
  // several steps as a large one is.
  std::optional<uint32_t> direct_step;
};

// The whole executable: the host options, the platform over the real console, then the program.
// Returns the process exit status: how the job went (0 every file handled, 1 a file failed, 3 the
// job stopped before its end, 2 the destination-error screen), 0 for the usage and about screens,
// 2 for what is refused before the start, 130 after Ctrl-C and 143 after SIGTERM.
int run_app(int argc, char** argv, const RunSettings& settings = {});

}  // namespace app
