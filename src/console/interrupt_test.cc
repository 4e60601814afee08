/*
 * Checks the signal flag and the signal dispositions by raising real signals and provoking real
 * system call errors. The flag and the handlers belong to the whole process, so the fixture
 * installs the handlers and clears the flag around its tests. Several steps that could kill the
 * process or change it for good run in a child, whose exit status carries the result back.
 */
#include "console/interrupt.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace console {
namespace {

// Runs body in a child process and gives its exit status, or 128 plus the signal that ended it.
int run_in_child(const std::function<int()>& body) {
  const pid_t pid = fork();
  // _exit skips the exit handlers and stdio buffers copied from the parent, which could otherwise
  // run or be written twice.
  if (pid == 0) _exit(body());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class InterruptTest : public testing::Test {
 protected:
  void SetUp() override {
    install_interrupt_handlers();
    clear_interrupt();
  }
  void TearDown() override { clear_interrupt(); }
};

TEST_F(InterruptTest, SignalsOnlySetTheFlag) {
  EXPECT_EQ(pending_interrupt(), Interrupt::kNone);
  // raise returns after the handler has run, so the flag can be read at once.
  raise(SIGINT);
  EXPECT_EQ(pending_interrupt(), Interrupt::kInterrupt);
  raise(SIGTERM);
  EXPECT_EQ(pending_interrupt(), Interrupt::kTerminate);
  raise(SIGINT);  // never turns a termination back into an interruption
  EXPECT_EQ(pending_interrupt(), Interrupt::kTerminate);
  clear_interrupt();
  EXPECT_EQ(pending_interrupt(), Interrupt::kNone);
}

TEST_F(InterruptTest, RequestedInProcess) {
  request_interrupt(Interrupt::kInterrupt);
  EXPECT_EQ(pending_interrupt(), Interrupt::kInterrupt);
  request_interrupt(Interrupt::kTerminate);
  EXPECT_EQ(pending_interrupt(), Interrupt::kTerminate);
}

TEST_F(InterruptTest, ABlockingReadReturnsWithEintr) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int status = run_in_child([&] {
    install_interrupt_handlers();
    alarm(10);  // kills the child, failing the test, if the read were restarted after SIGINT
    // A timer that sends SIGINT while the read below blocks.
    sigevent event = {};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGINT;
    timer_t timer;
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return 2;
    itimerspec when = {};
    // One shot after 0.1 s, as it_interval stays zero. The delay lets the read block first: a
    // signal that came earlier would set the flag, and the read would then wait until the alarm.
    when.it_value.tv_nsec = 100'000'000;
    if (timer_settime(timer, 0, &when, nullptr) != 0) return 3;
    char byte;
    // The write end is still open here, so the empty pipe blocks instead of giving end of file.
    const ssize_t got = read(fds[0], &byte, 1);
    return got < 0 && errno == EINTR && pending_interrupt() == Interrupt::kInterrupt ? 0 : 1;
  });
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(status, 0);
}

TEST_F(InterruptTest, IgnoredSigintStaysIgnored) {
  const int status = run_in_child([] {
    // Done in a child because an ignored SIGINT would stay ignored in later tests:
    // install_interrupt_handlers leaves it so.
    signal(SIGINT, SIG_IGN);
    install_interrupt_handlers();
    raise(SIGINT);
    if (pending_interrupt() != Interrupt::kNone) return 1;
    raise(SIGTERM);
    return pending_interrupt() == Interrupt::kTerminate ? 0 : 1;
  });
  EXPECT_EQ(status, 0);
}

TEST_F(InterruptTest, AFileSizeLimitGivesAShortWrite) {
  const std::string path = testing::TempDir() + "/size_limit_" + std::to_string(getpid());
  const int status = run_in_child([&] {
    install_signal_dispositions();
    const rlimit limit = {100, 100};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return 3;
    const std::string bytes(150, 'x');
    // Of 150 bytes, the first write stores the 100 that the limit allows; the second starts at the
    // limit and fails with EFBIG.
    const ssize_t first = write(fd, bytes.data(), bytes.size());
    const ssize_t second = write(fd, bytes.data(), bytes.size());
    // Saved before close, which may change errno.
    const int error = errno;
    close(fd);
    return first == 100 && second < 0 && error == EFBIG ? 0 : 1;
  });
  unlink(path.c_str());
  EXPECT_EQ(status, 0);
}

TEST_F(InterruptTest, AReaderThatWentAwayGivesEpipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  // Gives an error instead of ending the test process because SetUp has had SIGPIPE ignored.
  EXPECT_LT(write(fds[1], "x", 1), 0);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

TEST(InterruptStatus, ExitStatusForEachKind) {
  EXPECT_EQ(exit_status_for(Interrupt::kNone), 0);
  EXPECT_EQ(exit_status_for(Interrupt::kInterrupt), 130);
  EXPECT_EQ(exit_status_for(Interrupt::kTerminate), 143);
}

}  // namespace
}  // namespace console
