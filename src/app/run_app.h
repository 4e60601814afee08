#pragma once

namespace app {

// The whole executable: the host options, the platform over the real console, then the program.
// Returns the process exit status: 0 when the program ran, 2 for unusable host options, 130 after
// Ctrl-C and 143 after SIGTERM.
int run_app(int argc, char** argv);

}  // namespace app
