#include "tests/faults/trasko_process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "testing/media/image_builder.h"

namespace faults {
namespace fs = std::filesystem;
namespace {

int64_t now_ms() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void pause_briefly() {
  const timespec step = {0, 200'000};
  nanosleep(&step, nullptr);
}

// The state letter of /proc/PID/stat ('R', 'S', 'T', 'Z', ...), or 0 when it is gone.
char process_state(pid_t pid) {
  const std::string stat = testing_media::read_text("/proc/" + std::to_string(pid) + "/stat");
  const size_t end_of_name = stat.rfind(')');
  if (end_of_name == std::string::npos || end_of_name + 2 >= stat.size()) return 0;
  return stat[end_of_name + 2];
}

// Whether the process holds the file source open.
bool holds_open(pid_t pid, const fs::path& source) {
  const fs::path fd_dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const fs::directory_entry& fd : fs::directory_iterator(fd_dir, error)) {
    std::error_code link_error;
    if (fs::read_symlink(fd.path(), link_error) == source) return true;
  }
  return false;
}

// The bytes the process has read by its system calls so far (rchar of /proc/PID/io); reads at a
// given offset count too, which leave no file position to look at.
uint64_t bytes_read(pid_t pid) {
  std::istringstream io(testing_media::read_text("/proc/" + std::to_string(pid) + "/io"));
  for (std::string key; io >> key;) {
    uint64_t value = 0;
    if (key == "rchar:" && io >> value) return value;
  }
  return 0;
}

[[noreturn]] void exec_child(const ProcessSetup& setup, const fs::path& in_path,
                             const fs::path& out_path, const fs::path& err_path) {
  const int in = open(in_path.c_str(), O_RDONLY);
  const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0 || err < 0) _exit(kSetupFailed);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (chdir(setup.work_dir.c_str()) != 0) _exit(kSetupFailed);
  if (setup.file_size_limit) {
    const rlimit limit = {*setup.file_size_limit, *setup.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(kSetupFailed);
  }
  std::string program = setup.executable.empty() ? trasko_executable() : setup.executable;
  if (setup.unprivileged && geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(kSetupFailed);
    }
    // A temporary directory or a build tree closed to others: no run as nobody is possible.
    if (access(setup.work_dir.c_str(), W_OK | X_OK) != 0 || access(program.c_str(), X_OK) != 0) {
      _exit(kSetupFailed);
    }
  }
  std::vector<std::string> args = setup.args;
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string trasko_executable() { return TRASKO_EXECUTABLE; }

TraskoProcess::TraskoProcess(const ProcessSetup& setup)
    : out_path_(setup.work_dir / "stdout.bin"), err_path_(setup.work_dir / "stderr.txt") {
  const fs::path in_path = setup.work_dir / "stdin.bin";
  {
    std::ofstream in(in_path, std::ios::binary | std::ios::trunc);
    in.write(setup.input.data(), static_cast<std::streamsize>(setup.input.size()));
  }
  const pid_t pid = fork();
  if (pid == 0) exec_child(setup, in_path, out_path_, err_path_);
  pid_ = pid;
}

TraskoProcess::~TraskoProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

std::optional<ProcessEnd> TraskoProcess::wait(int limit_ms) {
  if (pid_ <= 0) return std::nullopt;
  const int64_t deadline = now_ms() + limit_ms;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      ProcessEnd end;
      end.exited = WIFEXITED(status);
      end.code = end.exited ? WEXITSTATUS(status) : -1;
      end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      return end;
    }
    if (done < 0 || now_ms() >= deadline) return std::nullopt;
    pause_briefly();
  }
}

std::string TraskoProcess::output() const { return testing_media::read_text(out_path_); }
std::string TraskoProcess::errors() const { return testing_media::read_text(err_path_); }

FinishedRun run_to_end(const ProcessSetup& setup, int limit_ms) {
  TraskoProcess process(setup);
  FinishedRun run;
  if (!process.started()) return run;
  if (std::optional<ProcessEnd> end = process.wait(limit_ms)) run.end = *end;
  run.out = process.output();
  run.err = process.errors();
  return run;
}

bool stop_mid_copy(pid_t pid, const fs::path& source, int limit_ms) {
  const fs::path wanted = fs::canonical(source);
  const uint64_t size = fs::file_size(wanted);
  // Under way: some of the file read since it was opened (so its copy has been created), and
  // well short of all of it (so the copy is not about to be closed). Other reads of the process
  // at that time are a few small files at most.
  // A small file (a floppy's) gets a window in proportion, so a busy machine's longer time
  // slices still stop the process inside it.
  const uint64_t some = std::min<uint64_t>(256 * 1024, size / 16);
  const uint64_t margin = std::min<uint64_t>(1024 * 1024, size / 4);
  uint64_t read_before_open = 0;
  bool seen_open = false;
  const int64_t deadline = now_ms() + limit_ms;
  while (now_ms() < deadline) {
    if (kill(pid, SIGSTOP) != 0) return false;
    char state = process_state(pid);
    while (state != 'T' && state != 't' && state != 'Z' && state != 0 && now_ms() < deadline) {
      pause_briefly();
      state = process_state(pid);
    }
    if (state == 'Z' || state == 0) return false;
    const uint64_t read = bytes_read(pid);
    if (holds_open(pid, wanted)) {
      seen_open = true;
      const uint64_t done = read - std::min(read, read_before_open);
      if (done >= some && done + margin <= size) return true;
    } else if (seen_open) {
      return false;  // the copy is over
    } else {
      read_before_open = read;
    }
    kill(pid, SIGCONT);
    pause_briefly();
  }
  return false;
}

}  // namespace faults
