/*
 * Calls copy_file directly and checks its return value, the DOS error number left behind and the
 * state of the destination. The fixture joins two host directories and a disk image under one
 * Program, so the same call can send the bytes through the host's copy call or through the
 * program's buffer. Two globals steer a replacement for the host's copy call, and a file size
 * limit on the process plays the full disk. Both must be put back after each case, since later
 * cases write large files again.
 */
#include "trasko/copy/copy_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "dos/host/host_transfer.h"
#include "testing/job/job_harness.h"
#include "testing/media/image_builder.h"
#include "trasko/program.h"

namespace trasko {
namespace {

// COPYFILE on host directories C:\ and D:\, and a fixed FAT16 image E:\.
class CopyFileTest : public testing::Test {
 protected:
  CopyFileTest() : drive_c_(harness_.mount_host('C')), drive_d_(harness_.mount_host('D')) {}

  // Before the program is made: a mount makes the platform anew.
  bool mount_image() {
    const std::filesystem::path image = harness_.root() / "e.img";
    if (!testing_media::write_volume(image, testing_media::fat16_layout(16384))) return false;
    harness_.mount_fixed_image('E', image);
    return true;
  }

  void host_file(const std::string& name, size_t size) {
    std::ofstream out(drive_c_ / name, std::ios::binary);
    out << std::string(size, 'x');
  }

  // A file that is not found fails the test but does not end it; the caller then gets an area
  // without a result.
  dos::FindData find(const std::string& path) {
    dos::FindData area;
    EXPECT_TRUE(program_.dos().find_first(path, 0x27, area)) << path;
    return area;
  }

  // Looks the source up first, since copy_file takes the size of the file from the open handle but
  // its date and time from this result.
  int16_t copy(const std::string& name, int16_t& zero_byte_copy, char dest = 'D') {
    return copy_file(program_, "C:\\" + name, std::string(1, dest) + ":\\" + name,
                     find("C:\\" + name), zero_byte_copy);
  }

  // Members are set up in the order they are declared, and that order matters here: the harness,
  // its host drives, the image, then the program, which takes the services as the last mount left
  // them.
  testkit::JobHarness harness_;
  std::filesystem::path drive_c_;
  std::filesystem::path drive_d_;
  bool image_mounted_ = mount_image();
  Program program_{Platform{harness_.dos(), harness_.image_bios(), harness_.console()}};
};

// Onto an image the bytes go through the program's buffer.
TEST_F(CopyFileTest, KeepsOneBufferForEveryFullChunk) {
  // 8192 and 12288 bytes divide into full chunks only, while 4097 leaves a last chunk of a single
  // byte.
  host_file("A.BIN", 8192);
  host_file("B.BIN", 12288);
  host_file("C.BIN", 4097);
  int16_t zero_byte_copy = 0;
  ASSERT_EQ(copy("A.BIN", zero_byte_copy, 'E'), 0);
  ASSERT_EQ(program_.copy_buffer.size(), kCopyChunk);
  // The size alone would not show a buffer made anew at the same length, so its address is
  // compared.
  const uint8_t* buffer = program_.copy_buffer.data();
  ASSERT_EQ(copy("B.BIN", zero_byte_copy, 'E'), 0);
  EXPECT_EQ(program_.copy_buffer.data(), buffer) << "the same buffer, not a new one";
  // The last chunk of another length makes it anew at that length.
  ASSERT_EQ(copy("C.BIN", zero_byte_copy, 'E'), 0);
  EXPECT_EQ(program_.copy_buffer.size(), 1u);
  EXPECT_EQ(find("E:\\C.BIN").size, 4097u);
  EXPECT_EQ(program_.dos().error_number(), 0);
}

// What the host's copy call does in the cases below.
enum class HostCopy { kKernel, kRefused, kSourceShrinks };
// The replacement below has the fixed signature of the host's call and no room for the test's
// state, so that state is global.
HostCopy g_host_copy = HostCopy::kKernel;
std::filesystem::path g_shrinking_source;

ssize_t test_copy_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset, size_t length) {
  switch (g_host_copy) {
    case HostCopy::kRefused:
      // This error means that the host cannot copy between the two files; the copy must then fall
      // back to reads and writes.
      errno = EXDEV;
      return -1;
    case HostCopy::kSourceShrinks:
      // Another program cuts the source while it is copied.
      if (truncate(g_shrinking_source.c_str(), 5000) != 0) return -1;
      break;
    case HostCopy::kKernel:
      break;
  }
  return copy_file_range(in_fd, in_offset, out_fd, out_offset, length, 0);
}

// Every pair of drives gives the same results, whichever way the bytes go: the kernel's copy
// between host files (or reads and writes where it is refused), the program's loop onto and
// from an image.
TEST_F(CopyFileTest, EveryWayOfMovingTheBytesGivesTheSameResults) {
  struct Case {
    const char* what;
    char from;
    char to;
    HostCopy host_copy;
    size_t size;
    rlim_t file_size_limit;  // a full host disk; RLIM_INFINITY: room enough
    int16_t result;
  };
  constexpr size_t kLarge = 3'000'000;
  // 61 is the full disk and 62 the short read. The large size exceeds the 1,000,000 byte limit, so
  // those cases fail well after the first chunk, with a partial copy to delete.
  const std::vector<Case> cases = {
      {"host to host", 'C', 'D', HostCopy::kKernel, kLarge, RLIM_INFINITY, 0},
      {"host to host, refused", 'C', 'D', HostCopy::kRefused, kLarge, RLIM_INFINITY, 0},
      {"host to image", 'C', 'E', HostCopy::kKernel, kLarge, RLIM_INFINITY, 0},
      {"image to host", 'E', 'D', HostCopy::kKernel, kLarge, RLIM_INFINITY, 0},
      {"empty, host to host", 'C', 'D', HostCopy::kKernel, 0, RLIM_INFINITY, 0},
      {"full in the middle", 'C', 'D', HostCopy::kKernel, kLarge, 1'000'000, 61},
      {"full in the middle, refused", 'C', 'D', HostCopy::kRefused, kLarge, 1'000'000, 61},
      {"full in the last bytes held back", 'C', 'D', HostCopy::kKernel, 20'000, 10'000, 61},
      {"image to a full host", 'E', 'D', HostCopy::kKernel, kLarge, 1'000'000, 61},
      {"source cut while copied", 'C', 'D', HostCopy::kSourceShrinks, kLarge, RLIM_INFINITY, 62},
  };
  const dos::CopyRangeCallScope scope(test_copy_range);
  std::string content(kLarge, '\0');
  // i * 13 alone repeats every 256 bytes, so swapped chunks would look the same. i / 509 shifts
  // the pattern: byte 0 is 0, byte 4096 is 8.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + i / 509);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = content.substr(0, c.size);
    std::ofstream(drive_c_ / "SRC.BIN", std::ios::binary) << bytes;
    // Puts the source on the image first, while the host's call is back to normal and no limit is
    // set.
    if (c.from == 'E') {
      int16_t zero_byte_copy = 0;
      ASSERT_EQ(copy("SRC.BIN", zero_byte_copy, 'E'), 0);
    }
    g_host_copy = c.host_copy;
    g_shrinking_source = drive_c_ / "SRC.BIN";
    const std::string from = std::string(1, c.from) + ":\\SRC.BIN";
    const std::string to = std::string(1, c.to) + ":\\DST.BIN";
    const dos::FindData source = find(from);

    struct sigaction ignore = {};
    struct sigaction before_signal = {};
    // Writing past the limit raises this signal, which by default ends the process. Ignored, it
    // turns into a failed write that copy_file can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before_signal);
    rlimit before = {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit is lowered. The hard one stays, because a process without privileges
    // could not raise it again.
    const rlimit limit = {std::min(c.file_size_limit, before.rlim_max), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    int16_t zero_byte_copy = 0;
    const int16_t result = copy_file(program_, from, to, source, zero_byte_copy);
    // Restored before the checks: an ASSERT may leave the test, and the next case writes a source
    // larger than the lowered limit.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &before_signal, nullptr);
    g_host_copy = HostCopy::kKernel;

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(program_.dos().error_number(), c.result);
    dos::FindData copied;
    const bool exists = program_.dos().find_first(to, 0x27, copied);
    // The search for a deleted copy leaves an error number, which must not be carried into the
    // next case.
    program_.dos().clear_error();
    if (c.result != 0) {
      EXPECT_FALSE(exists) << "the partial copy is deleted";
      continue;
    }
    ASSERT_TRUE(exists);
    EXPECT_EQ(copied.size, c.size);
    EXPECT_EQ(copied.date, source.date);
    EXPECT_EQ(copied.time, source.time);
    // Only the host directory can be read directly. For the image the size and stamp are checked
    // here, and its bytes by the case that copies them back to D:.
    if (c.to == 'D') {
      std::ifstream in(drive_d_ / "DST.BIN", std::ios::binary);
      EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
    }
    // Otherwise a copy left from this case could pass for the partial copy of the next one.
    ASSERT_TRUE(program_.dos().delete_files(to));
  }
}

TEST_F(CopyFileTest, MissingSource) {
  host_file("GONE.TXT", 5);
  // The search result is kept and the file then removed, as when a source vanishes between being
  // found and being opened.
  const dos::FindData source = find("C:\\GONE.TXT");
  std::filesystem::remove(drive_c_ / "GONE.TXT");

  int16_t zero_byte_copy = 0;
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\GONE.TXT", source, zero_byte_copy), 53);
  EXPECT_FALSE(std::filesystem::exists(drive_d_ / "GONE.TXT")) << "never touched";

  // The flag alone decides: with 0 the missing source was error 53 and nothing was created, with 1
  // it gives an empty copy dated like the lost file.
  zero_byte_copy = 1;
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\GONE.TXT", source, zero_byte_copy), 0);
  EXPECT_EQ(zero_byte_copy, 1);
  EXPECT_EQ(std::filesystem::file_size(drive_d_ / "GONE.TXT"), 0u);
  const dos::FindData copy = find("D:\\GONE.TXT");
  EXPECT_EQ(copy.date, source.date);
  EXPECT_EQ(copy.time, source.time);

  // With nowhere to put the empty copy, it is an error like any other.
  EXPECT_EQ(copy_file(program_, "C:\\GONE.TXT", "D:\\NOPE\\GONE.TXT", source, zero_byte_copy), 76);
  // copy_file sets the flag back before it looks at the failed create, so /Z still holds for the
  // next file.
  EXPECT_EQ(zero_byte_copy, 1);
}

}  // namespace
}  // namespace trasko
