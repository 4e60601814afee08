/*
 * Drives a terminal from its master side, either with the slave side open in the same process or
 * with a child process running on it. Typed bytes go to the master, and what the terminal shows is
 * gathered in seen_ until read_until hands it over. Waiting for the child also gathers output
 * there, so a later read still finds it. A descriptor or process id of -1 means there is none, and
 * the other methods and the destructor rely on that.
 */
#include "testing/console/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace testkit {
namespace {

// The monotonic clock keeps deadlines right when the system time is changed. For example, 2 s and
// 345,678,901 ns give 2345.
int64_t now_ms() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
  if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
    master_ = -1;
    slave_ = -1;
  }
}

PseudoTerminal::PseudoTerminal(const std::function<int()>& body) {
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  // The child never gets past this line. When the fork fails, pid is negative and the members keep
  // their -1.
  if (pid == 0) _exit(body());
  if (pid > 0) {
    master_ = master;
    child_ = pid;
  }
}

PseudoTerminal::~PseudoTerminal() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    // Reaps the child so that no zombie is left; SIGKILL cannot be caught, so this wait ends.
    waitpid(child_, nullptr, 0);
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

bool PseudoTerminal::type(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

std::string PseudoTerminal::read_until(std::string_view text, int limit_ms) {
  const int64_t deadline = now_ms() + limit_ms;
  // The whole of seen_ is searched each time, so a text split over two reads is still found. The
  // deadline is fixed once, so a steady trickle of output cannot extend it.
  while (seen_.find(text) == std::string::npos) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) break;
    pollfd pending = {master_, POLLIN, 0};
    const int ready = poll(&pending, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    const ssize_t count = read(master_, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;  // EIO once the child's side has closed
    seen_.append(buffer, static_cast<size_t>(count));
  }
  std::string all;
  // Hands over everything, including bytes after the text, and leaves seen_ empty for the next
  // call.
  all.swap(seen_);
  return all;
}

termios PseudoTerminal::mode() const {
  termios mode = {};
  tcgetattr(master_, &mode);
  return mode;
}

void PseudoTerminal::set_raw_output() {
  termios mode = this->mode();
  mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
  // For a child's terminal no slave descriptor is held here, so the setting is made through the
  // master.
  tcsetattr(slave_ >= 0 ? slave_ : master_, TCSANOW, &mode);
}

bool PseudoTerminal::signal_child(int signal_number) {
  return child_ > 0 && kill(child_, signal_number) == 0;
}

int PseudoTerminal::wait_for_child(int limit_ms) {
  if (child_ <= 0) return -1;
  const int64_t deadline = now_ms() + limit_ms;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child_, &status, WNOHANG);
    if (done == child_) {
      // The process id is free for reuse once reaped, so it is forgotten before anything can
      // signal it again.
      child_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      // A child ended by SIGKILL (9) gives 137.
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    if (done < 0 || now_ms() >= deadline) return -1;
    // Drain what the child shows, so that it never blocks on a full terminal.
    pollfd pending = {master_, POLLIN, 0};
    // The 10 ms timeout also paces the loop while the child is silent.
    if (poll(&pending, 1, 10) > 0) {
      char buffer[256];
      const ssize_t count = read(master_, buffer, sizeof buffer);
      if (count > 0) seen_.append(buffer, static_cast<size_t>(count));
    }
  }
}

}  // namespace testkit
