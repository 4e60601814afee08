/*
 * Checks that closed standard descriptors are opened on /dev/null and that an open one is left as
 * it was. The table cases close a set of descriptors in a forked child, so the test process keeps
 * its own, and the child reports through its exit code. The last test compares descriptor 1 before
 * and after the call in the test process itself.
 */
#include "console/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "testing/test_names.h"

namespace console {
namespace {

bool is_dev_null(int fd) {
  struct stat null_stat = {};
  struct stat fd_stat = {};
  return stat("/dev/null", &null_stat) == 0 && fstat(fd, &fd_stat) == 0 &&
         S_ISCHR(fd_stat.st_mode) && fd_stat.st_rdev == null_stat.st_rdev;
}

// In a child: closes the given descriptors, opens the standard ones, then checks that each closed
// one is /dev/null with the right access and that a file opened afterwards lands above 2.
int check_in_child(const std::vector<int>& closed) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int fd : closed) close(fd);
    // Codes 2 to 5 tell which check failed; -1 from the parent means there was no normal exit to
    // read.
    if (!open_standard_descriptors()) _exit(2);
    for (const int fd : closed) {
      if (!is_dev_null(fd)) _exit(3);
      // F_GETFL also returns status flags, and O_RDONLY is 0 on Linux, so the access mode is
      // isolated with the mask and compared as a whole.
      const int access = fcntl(fd, F_GETFL) & O_ACCMODE;
      if (access != (fd == 0 ? O_RDONLY : O_WRONLY)) _exit(4);
    }
    // open takes the lowest free number, so a gap left at 0 to 2 would show here; a failed open
    // gives -1 and counts as a failure too.
    const int file = open("/dev/zero", O_RDONLY);
    _exit(file > 2 ? 0 : 5);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

class StandardDescriptors : public testing::TestWithParam<std::vector<int>> {};

TEST_P(StandardDescriptors, ClosedOnesAreOpenedOnDevNull) {
  EXPECT_EQ(check_in_child(GetParam()), 0);
}

INSTANTIATE_TEST_SUITE_P(Closed, StandardDescriptors,
                         testing::Values(std::vector<int>{1}, std::vector<int>{0},
                                         std::vector<int>{2}, std::vector<int>{0, 2},
                                         std::vector<int>{0, 1, 2}),
                         testkit::named_with<std::vector<int>>([](const std::vector<int>& fds) {
                           std::string name = "closed";
                           // The set {0, 2} gives closed_0_2.
                           for (const int fd : fds) name += "_" + std::to_string(fd);
                           return name;
                         }));

TEST(StandardDescriptorsOpen, OpenOnesAreLeftAlone) {
  struct stat before = {};
  ASSERT_EQ(fstat(1, &before), 0);
  const int flags = fcntl(1, F_GETFL);
  EXPECT_TRUE(open_standard_descriptors());
  struct stat after = {};
  ASSERT_EQ(fstat(1, &after), 0);
  EXPECT_EQ(fcntl(1, F_GETFL), flags);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_dev, before.st_dev);
}

}  // namespace
}  // namespace console
