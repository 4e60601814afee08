#pragma once

namespace console {

// Ctrl-C and SIGTERM only set a flag; the DOS front end looks at it at the end of every DOS
// operation and then ends the run cleanly.
enum class Interrupt { kNone, kInterrupt /* SIGINT, exit 130 */, kTerminate /* SIGTERM, 143 */ };

// Installs the SIGINT and SIGTERM handlers that set the flag (without SA_RESTART, so a blocking
// read or wait returns with EINTR and its caller sees the flag), and the dispositions of
// install_signal_dispositions. A SIGINT that the process was started with ignored (a background
// job) stays ignored. SIGTERM after SIGINT turns the request into kTerminate; SIGINT never turns
// kTerminate back.
void install_interrupt_handlers();
// Ignores SIGXFSZ, so that a file-size limit gives a short write (reported as a full disk) instead
// of killing the run, and SIGPIPE, so that a reader of standard output that went away loses the
// rest of the output but does not cut a copy short.
void install_signal_dispositions();
// The request so far, if any.
Interrupt pending_interrupt();
// For tests: raise or clear the flag in-process.
void request_interrupt(Interrupt kind);
void clear_interrupt();

constexpr int exit_status_for(Interrupt kind) {
  return kind == Interrupt::kTerminate ? 143 : kind == Interrupt::kInterrupt ? 130 : 0;
}

}  // namespace console
