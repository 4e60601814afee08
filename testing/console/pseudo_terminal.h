#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

namespace testkit {

// A pseudo-terminal for tests of the terminal paths: the test types on the master side and reads
// what was shown there, the code under test uses the slave side, in-process or in a child whose
// controlling terminal it is. Reads are guarded by a limit so that a test fails instead of hanging.
class PseudoTerminal {
 public:
  // Opens a pseudo-terminal pair (ok() tells whether it worked).
  PseudoTerminal();
  // Makes a child process whose controlling terminal and standard descriptors are a new
  // pseudo-terminal; it runs body and ends with its result (no destructors of the parent's
  // objects, no test framework in the child). ok() is false when no child could be made.
  explicit PseudoTerminal(const std::function<int()>& body);
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;
  // Closes both sides; a child still running is killed and reaped.
  ~PseudoTerminal();

  bool ok() const { return master_ >= 0; }
  int master() const { return master_; }
  // The slave side; -1 for a child's terminal.
  int slave() const { return slave_; }

  // Types bytes on the keyboard side. False when they could not all be written.
  bool type(std::string_view bytes);
  // Reads what the terminal shows until text has been seen, the other side has closed, or
  // limit_ms has passed without it; returns everything read so far (and kept since the last call).
  std::string read_until(std::string_view text, int limit_ms = 10000);
  // The slave's mode as the master side sees it.
  termios mode() const;
  // Output processing off (no LF to CR LF), so what is written arrives byte for byte.
  void set_raw_output();

  // The child's process id; -1 when there is no child or it has been waited for.
  pid_t child_pid() const { return child_; }
  // Sends a signal to the child. False when there is no child.
  bool signal_child(int signal_number);
  // Waits for the child and gives its exit status, or 128 plus the signal that ended it; -1 when
  // there is no child or it did not end within limit_ms.
  int wait_for_child(int limit_ms = 10000);

 private:
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  std::string seen_;
};

}  // namespace testkit
