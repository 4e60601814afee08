#pragma once

#include <memory>

#include "console/console.h"

namespace console {

// The console over standard input (0) and standard output (1), deciding for each whether it is a
// terminal. Output: buffered; unchanged when standard output is not a terminal, code page 437
// shown as UTF-8 (cp437_to_terminal) on a terminal. Keys from a terminal: non-canonical, no echo,
// Ctrl-C still raising SIGINT, keys typed ahead kept; the terminal's mode is restored when the
// console is destroyed and by restore_terminal. Keys from anything else: the bytes are answers
// (AnswerReader). After Ctrl-C or SIGTERM (pending_interrupt) the keyboard acts as ended input and
// no read or wait blocks any more. The bell goes to /dev/tty.
std::unique_ptr<Console> make_system_console();

// The same over the given descriptors (not owned, not closed), for tests over pipes and
// pseudo-terminals.
std::unique_ptr<Console> make_console_on(int input_fd, int output_fd);

// Puts the terminal back in the mode it had before a console changed it, and shows the cursor if
// the program hid it. Safe to call at any time and more than once, from the exit path and from a
// signal handler (it only makes async-signal-safe calls); does nothing when no console changed
// the terminal. Also registered with atexit by the first console that changes a terminal.
void restore_terminal();

}  // namespace console
