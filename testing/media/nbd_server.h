#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testing_media {

// An NBD server (qemu-nbd or nbdkit) that a test starts on a Unix socket and ends by its pid.
class NbdServer {
 public:
  // Starts the tool with these arguments, in which every "{socket}" stands for socket, and waits
  // (up to 20 s) until it takes connections. Its output goes to a file beside the socket.
  NbdServer(const std::string& tool, std::vector<std::string> arguments,
            std::filesystem::path socket);
  NbdServer(const NbdServer&) = delete;
  NbdServer& operator=(const NbdServer&) = delete;
  // Ends a server still running: SIGTERM by its pid, SIGKILL when it has not ended within 10 s.
  ~NbdServer();

  // Empty when the server takes connections; otherwise why not, with its output.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return pid_; }
  // The address of one of its exports: "nbd+unix:///NAME?socket=PATH".
  std::string uri(const std::string& export_name = "") const;
  // Kills the server at once (SIGKILL by its pid) and reaps it: a server gone mid-job.
  void kill_now();

 private:
  void end(int signal_number);

  std::filesystem::path socket_;
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::string failure_;
};

// The pids of the running children of pid whose program name (comm) is name.
std::vector<pid_t> child_processes(pid_t pid, const std::string& name);

}  // namespace testing_media
