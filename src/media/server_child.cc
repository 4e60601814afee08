#include "media/server_child.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

namespace media {
namespace {

// What the child of a fork on this thread is given; null while no ServerChildSetup lives.
struct ChildFiles {
  int null_fd;
  int error_fd;
  pid_t parent;
};
thread_local ChildFiles t_files{-1, -1, 0};
thread_local const ChildFiles* t_child_files = nullptr;

// Runs in the child of every fork, before fork() returns there: only async-signal-safe calls.
void set_up_child() {
  const ChildFiles* files = t_child_files;
  if (files == nullptr) return;
  if (files->null_fd >= 0) {
    ::dup2(files->null_fd, STDIN_FILENO);
    ::dup2(files->null_fd, STDOUT_FILENO);
  }
  if (files->error_fd >= 0) ::dup2(files->error_fd, STDERR_FILENO);
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The parent may have ended before the death signal was asked for.
  if (::getppid() != files->parent) ::_exit(1);
}

}  // namespace

ServerChildSetup::ServerChildSetup() {
  static std::once_flag registered;
  std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, set_up_child); });
  null_fd_ = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  error_fd_ = ::memfd_create("server errors", MFD_CLOEXEC);
  t_files = {null_fd_, error_fd_, ::getpid()};
  t_child_files = &t_files;
}

ServerChildSetup::~ServerChildSetup() {
  t_child_files = nullptr;
  if (null_fd_ >= 0) ::close(null_fd_);
  if (error_fd_ >= 0) ::close(error_fd_);
}

std::string ServerChildSetup::errors() const {
  if (error_fd_ < 0) return "";
  std::vector<char> text(4096);
  ssize_t got = -1;
  do {
    got = ::pread(error_fd_, text.data(), text.size(), 0);
  } while (got < 0 && errno == EINTR);
  return got > 0 ? std::string(text.data(), static_cast<size_t>(got)) : "";
}

}  // namespace media
