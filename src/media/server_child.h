#pragma once

#include <string>

namespace media {

// While one lives, a process that this thread forks (the NBD server that libnbd starts for an
// image file) is set up in the child before it runs its program: standard input and output on
// /dev/null, standard error into a file of its own that errors() reads back, a process group of
// its own, so that Ctrl-C at the terminal reaches trasko alone (which writes out its disks and
// then ends the server itself), and SIGTERM when trasko ends, so that a server never outlives a
// run that was killed. One lives at a time on a thread.
class ServerChildSetup {
 public:
  ServerChildSetup();
  ServerChildSetup(const ServerChildSetup&) = delete;
  ServerChildSetup& operator=(const ServerChildSetup&) = delete;
  ~ServerChildSetup();

  // What the child has written to its standard error so far (at most a few KiB).
  std::string errors() const;

 private:
  int null_fd_ = -1;
  int error_fd_ = -1;
};

}  // namespace media
