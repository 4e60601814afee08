/*
 * Runs an NBD server as a child process and finds child processes by name through /proc. The
 * constructor forks and executes the tool, then polls the socket until a connection is taken, the
 * child ends or the time runs out; a failure carries the tool's log. A positive pid_ means a child
 * that has not been reaped yet, and it is reset once the child is gone, so the destructor can
 * follow an earlier kill without signalling a stranger's process.
 */
#include "testing/media/nbd_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/media/host_tools.h"

namespace testing_media {
namespace {

// True when a connection to the Unix socket at path is taken.
bool accepts(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and the copy leaves out its last byte, so the path stays terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

void pause_ms(long ms) {
  timespec step{ms / 1000, (ms % 1000) * 1'000'000};
  ::nanosleep(&step, nullptr);
}

// Reaps pid if it has ended; true then.
bool reaped(pid_t pid) {
  int status = 0;
  pid_t got = -1;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  // ECHILD counts as ended too: there is no such child left to wait for.
  return got == pid || (got < 0 && errno == ECHILD);
}

}  // namespace

NbdServer::NbdServer(const std::string& tool, std::vector<std::string> arguments,
                     std::filesystem::path socket)
    : socket_(std::move(socket)), log_(socket_.string() + ".log") {
  const std::string path = find_tool(tool);
  if (path.empty()) {
    failure_ = tool + " is not installed";
    return;
  }
  for (std::string& argument : arguments) {
    for (size_t at = argument.find("{socket}"); at != std::string::npos;
         at = argument.find("{socket}")) {
      argument.replace(at, 8, socket_.string());
    }
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (log >= 0) {
      ::dup2(log, 1);
      ::dup2(log, 2);
    }
    if (null_fd >= 0) ::dup2(null_fd, 0);
    // execv wants a null-terminated array of writable pointers; they point into program and
    // arguments, which stay alive until the call. It returns only on failure, and _exit then ends
    // the child without running the exit handlers inherited from the parent.
    std::vector<char*> argv;
    std::string program = path;
    argv.push_back(program.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
  }
  if (pid_ < 0) {
    failure_ = "fork failed";
    return;
  }
  for (int waited = 0; waited < 20000; waited += 10) {
    if (accepts(socket_)) return;
    // A tool that exits early ends the wait at once, and clearing pid_ keeps end() from signalling
    // a pid that may be reused.
    if (reaped(pid_)) {
      pid_ = -1;
      break;
    }
    pause_ms(10);
  }
  std::ifstream log(log_);
  std::stringstream output;
  output << log.rdbuf();
  failure_ = tool + " did not take connections on " + socket_.string() + ": " + output.str();
  if (pid_ > 0) end(SIGKILL);
}

NbdServer::~NbdServer() { end(SIGTERM); }

std::string NbdServer::uri(const std::string& export_name) const {
  return "nbd+unix:///" + export_name + "?socket=" + socket_.string();
}

void NbdServer::kill_now() { end(SIGKILL); }

void NbdServer::end(int signal_number) {
  // Besides having nothing to end, kill() with 0 or -1 would reach a whole group of processes.
  if (pid_ <= 0) return;
  ::kill(pid_, signal_number);
  for (int waited = 0; waited < 10000; waited += 10) {
    if (reaped(pid_)) {
      pid_ = -1;
      return;
    }
    pause_ms(10);
  }
  ::kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait has no time limit; it is retried only when a signal
  // interrupts it.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

std::vector<pid_t> child_processes(pid_t pid, const std::string& name) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string number = entry.path().filename().string();
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // "PID (COMM) STATE PPID ...": the name may hold blanks, so it is read up to the last ')'.
    const size_t open = line.find('(');
    const size_t close = line.rfind(')');
    // A process may vanish between the listing and the read; its line is then empty and it is
    // skipped here.
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // Zombies are left out, as they have ended and only await reaping. The kernel cuts a program's
    // comm to 15 characters, so a longer name finds nothing.
    if (parent == pid && state != 'Z' && line.substr(open + 1, close - open - 1) == name) {
      found.push_back(static_cast<pid_t>(std::stol(number)));
    }
  }
  return found;
}

}  // namespace testing_media
