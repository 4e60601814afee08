#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace faults {

// The path of the trasko executable built with these tests.
std::string trasko_executable();

// How to start the real executable.
struct ProcessSetup {
  // The executable to run; trasko_executable() when empty.
  std::string executable;
  std::vector<std::string> args;  // after the program name
  // A directory of the test's own: the working directory, and where the run's standard input,
  // output and error are kept.
  std::filesystem::path work_dir;
  std::string input;  // the bytes of standard input (a file, so it ends)
  // RLIMIT_FSIZE for the run: no file may grow past this many bytes (a full host disk).
  std::optional<rlim_t> file_size_limit;
  // Run as the unprivileged user nobody when the tests run as root, so the host refuses writes
  // by its own mode bits.
  bool unprivileged = false;
};

// How a process ended.
struct ProcessEnd {
  bool exited = false;  // by exit: code holds the status; otherwise killed by a signal
  int code = -1;
  int signal = 0;
};

// The exit status of a child that could not be set up as asked (before the program started).
inline constexpr int kSetupFailed = 126;

// The real executable in a child process, with standard output and error in files.
class TraskoProcess {
 public:
  explicit TraskoProcess(const ProcessSetup& setup);
  TraskoProcess(const TraskoProcess&) = delete;
  TraskoProcess& operator=(const TraskoProcess&) = delete;
  // A child still running is killed and reaped.
  ~TraskoProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the end; nothing when it has not ended within limit_ms.
  std::optional<ProcessEnd> wait(int limit_ms = 120000);
  // What the run wrote to standard output and standard error so far.
  std::string output() const;
  std::string errors() const;

 private:
  std::filesystem::path out_path_;
  std::filesystem::path err_path_;
  pid_t pid_ = -1;
};

// A whole run of the executable: how it ended and what it wrote.
struct FinishedRun {
  ProcessEnd end;  // exited false when it could not start or did not end in time
  std::string out, err;
  bool ok() const { return end.exited && end.code == 0; }
};

// Runs the executable as set up to its end, waiting at most limit_ms.
FinishedRun run_to_end(const ProcessSetup& setup, int limit_ms = 120000);

// Stops the process (SIGSTOP) at a moment when it holds the host file source open and has read
// some but not all of it: a copy of that file under way. Tries again and again until then, up to
// limit_ms; false when the process ended or the moment never came. The process is left stopped.
bool stop_mid_copy(pid_t pid, const std::filesystem::path& source, int limit_ms = 60000);

}  // namespace faults
