#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "console/console.h"

namespace console {

// The console over standard input (0) and standard output (1), deciding for each whether it is a
// terminal. Output: unchanged when standard output is not a terminal (held back at most 0.2 s),
// code page 437 shown as UTF-8 (cp437_to_terminal) on a terminal, written at every write. Keys from
// a terminal: non-canonical, no echo, Ctrl-C still raising SIGINT, keys typed ahead kept; the
// terminal's mode is restored when the console is destroyed and by restore_terminal. Keys from
// anything else: the bytes are answers (AnswerReader). After Ctrl-C or SIGTERM (pending_interrupt)
// the keyboard acts as ended input and no read or wait blocks any more. The bell goes to /dev/tty.
// How output and the progress line are written.
struct OutputOptions {
  // Standard output that is not a terminal gets UTF-8 and LF line ends instead of the DOS bytes.
  bool text = false;
  // The progress line: forced on or off; by default shown when the progress descriptor is a
  // terminal.
  std::optional<bool> progress;
  // Where the progress line goes (not owned, not closed).
  int progress_fd = 2;
  // Nanoseconds of a monotonic clock, for the 0.2 s rule; a test sets its own.
  std::function<int64_t()> clock;
};

// Whether a console made with these options shows the progress line.
bool progress_wanted(const OutputOptions& options);

std::unique_ptr<Console> make_system_console(const OutputOptions& options = {});

// The same over the given descriptors (not owned, not closed), for tests over pipes and
// pseudo-terminals.
std::unique_ptr<Console> make_console_on(int input_fd, int output_fd,
                                         const OutputOptions& options = {});

// Puts the terminal back in the mode it had before a console changed it, and shows the cursor if
// the program hid it. Safe to call at any time and more than once, from the exit path and from a
// signal handler (it only makes async-signal-safe calls); does nothing when no console changed
// the terminal. Also registered with atexit by the first console that changes a terminal.
void restore_terminal();

}  // namespace console
