#pragma once

namespace app {

// The whole executable: the host options, the platform over the real console, then the program.
// Returns the process exit status: how the job went (0 every file handled, 1 a file failed, 3 the
// job stopped before its end, 2 the destination-error screen), 0 for the usage and about screens,
// 2 for what is refused before the start, 130 after Ctrl-C and 143 after SIGTERM.
int run_app(int argc, char** argv);

}  // namespace app
