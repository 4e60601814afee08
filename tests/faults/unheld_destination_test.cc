// Destination names held on a host directory by something that is neither a regular file nor a
// directory: the copy of that one file is refused and the job goes on with the others.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/job/job_harness.h"
#include "testing/trasko/job_text.h"
#include "tests/faults/host_tree.h"

namespace faults {
namespace {

namespace fs = std::filesystem;
namespace job_text = trasko::job_text;

// Binds a socket at path; the socket's descriptor, or -1.
int bind_socket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_un address {};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (bind(fd, reinterpret_cast<const struct sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(UnheldDestinationTest, EachFileIsRefusedAndTheJobGoesOn) {
  testkit::JobHarness harness;
  const fs::path source = harness.mount_host('C');
  const fs::path dest = harness.mount_host('D');
  const fs::path outside = harness.root() / "outside";
  fs::create_directories(outside / "dir");
  write_host_file(outside / "secret.txt", "secret", 700000000);
  fs::create_directories(dest / "inner");
  const char* names[] = {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT", "G.TXT"};
  for (const char* name : names) write_host_file(source / name, std::string("new ") + name);
  fs::create_symlink(outside / "secret.txt", dest / "A.TXT");  // a link out of the root
  ASSERT_EQ(mkfifo((dest / "B.TXT").c_str(), 0644), 0);        // a pipe
  fs::create_directory_symlink("inner", dest / "C.TXT");       // a link to a directory
  fs::create_symlink("missing", dest / "D.TXT");               // a link to nothing
  fs::create_directory_symlink(outside / "dir", dest / "E.TXT");
  const int socket_fd = bind_socket(dest / "F.TXT");  // a socket
  ASSERT_GE(socket_fd, 0);

  const std::string output = harness.run("C:\\*.TXT D:\\").output;
  // Each such entry shows as a read-only empty file dated as the entry itself (made just now,
  // so newer than its source too).
  std::vector<std::string> lines;
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT", "E.TXT", "F.TXT"}) {
    lines.push_back(std::string("Dest file D:\\") + name + " is Newer then orginal ");
    lines.push_back(std::string("Dest file D:\\") + name + " is read only ");
  }
  lines.push_back(job_text::copying_line("C:\\G.TXT", "D:\\G.TXT", 9));
  EXPECT_EQ(output, std::string(job_text::kBanner) + "\r\n" + job_text::text_lines(lines) +
                        job_text::totals(7, 1));
  close(socket_fd);

  EXPECT_EQ(read_host_file(dest / "G.TXT"), "new G.TXT");
  EXPECT_EQ(read_host_file(outside / "secret.txt"), "secret");
  EXPECT_TRUE(fs::is_empty(outside / "dir"));
  EXPECT_TRUE(fs::is_empty(dest / "inner"));
  EXPECT_TRUE(fs::is_fifo(dest / "B.TXT"));
  EXPECT_TRUE(fs::is_symlink(dest / "D.TXT"));
  EXPECT_TRUE(fs::is_socket(dest / "F.TXT"));
}

}  // namespace
}  // namespace faults
