/*
 * Finds command line tools and runs them as child processes, collecting their output through a
 * pipe. A run looks the tool up, forks, redirects the child's streams, reads until the pipe closes
 * and only then collects the exit status.
 */
#include "testing/media/host_tools.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <sstream>

namespace testing_media {

namespace {

bool is_executable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string find_tool(const std::string& name) {
  std::string dirs = ::getenv("PATH") ? ::getenv("PATH") : "";
  // The system directories come last, so a tool found in PATH wins; sbin is often not in an
  // ordinary user's PATH.
  dirs += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::stringstream split(dirs);
  std::string dir;
  while (std::getline(split, dir, ':')) {
    // An unset PATH or a doubled colon gives an empty element, which is not taken as the current
    // directory.
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (is_executable(candidate)) return candidate;
  }
  return "";
}

std::string missing_tools_message() {
  static const std::array<const char*, 5> kMtools = {"mdir", "mcopy", "mformat", "mattrib",
                                                     "mlabel"};
  static const std::array<const char*, 2> kDosfstools = {"fsck.fat", "mkfs.fat"};
  std::string missing;
  for (const char* tool : kMtools) {
    if (find_tool(tool).empty()) missing += std::string(" ") + tool;
  }
  for (const char* tool : kDosfstools) {
    if (find_tool(tool).empty()) missing += std::string(" ") + tool;
  }
  if (missing.empty()) return "";
  return "missing host tools:" + missing +
         "; install the Debian packages mtools and dosfstools (apt-get install mtools dosfstools)";
}

ToolRun run_tool(const std::string& name, const std::vector<std::string>& arguments) {
  ToolRun run;
  const std::string path = find_tool(name);
  if (path.empty()) {
    // exit_code keeps its initial -1, and the output carries the reason.
    run.output = name + ": not installed; " + missing_tools_message();
    return run;
  }
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return run;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return run;
  }
  if (child == 0) {
    ::dup2(pipe_fds[1], 1);
    ::dup2(pipe_fds[1], 2);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    // A tool that asks a question reads end of file instead of waiting for the terminal.
    if (null_fd >= 0) ::dup2(null_fd, 0);
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ::setenv("TZ", "UTC", 1);
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    // execv takes pointers to mutable characters, so the arguments are copied; the copies must
    // stay unchanged while argv points into them.
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  std::array<char, 4096> buffer;
  // Read to the end before waiting: a child that fills the pipe would block and never exit. End of
  // file comes only once all write ends are closed, the parent's own included.
  while (true) {
    const ssize_t got = ::read(pipe_fds[0], buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.output.append(buffer.data(), static_cast<size_t>(got));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code and counts as -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace testing_media
