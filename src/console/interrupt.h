#pragma once

namespace console {

// Ctrl-C and SIGTERM only set a flag; the DOS front end looks at it at the end of every DOS
// operation and then ends the run cleanly.
enum class Interrupt { kNone, kInterrupt /* SIGINT, exit 130 */, kTerminate /* SIGTERM, 143 */ };

// Installs the SIGINT and SIGTERM handlers that set the flag.
void install_interrupt_handlers();
// The request so far, if any.
Interrupt pending_interrupt();
// For tests: raise or clear the flag in-process.
void request_interrupt(Interrupt kind);
void clear_interrupt();

constexpr int exit_status_for(Interrupt kind) {
  return kind == Interrupt::kTerminate ? 143 : kind == Interrupt::kInterrupt ? 130 : 0;
}

}  // namespace console
