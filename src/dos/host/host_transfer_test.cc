#include "dos/host/host_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dos/host/host_file.h"
#include "testing/dos/temp_dir.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

// Bytes that differ from offset to offset, so a misplaced chunk shows.
std::string pattern(size_t size) {
  std::string text(size, '\0');
  // Since 7 is odd, i * 7 alone would repeat every 256 bytes; i / 251 shifts later stretches.
  // Offset 0 gives 0, while offset 256 gives 1792 + 1 = 1793, which masks to 1.
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the bytes raw, without skipping whitespace. A file that cannot be
  // opened reads as an empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& content) {
  // The temporary stream closes at the end of the statement, so the content is in the file before
  // a caller opens a descriptor on it. Existing content is truncated.
  std::ofstream(path, std::ios::binary) << content;
}

// What the stand-in for the kernel's copy does: refuse with an errno, or move so many bytes
// through the real call and then fail with one.
struct FakeCopy {
  int refuse_errno = 0;              // 0: forward to the real call
  uint64_t fail_after = UINT64_MAX;  // bytes the real call may move before fail_errno
  int fail_errno = EIO;
  // Counts refused calls too, which is how a test sees whether the kernel was asked again.
  int calls = 0;
  uint64_t moved = 0;
};
// Global because the replacement is a plain function with no argument to carry state.
FakeCopy g_fake;

ssize_t fake_copy_range(int in_fd, off_t* in_offset, int out_fd, off_t* out_offset, size_t length) {
  ++g_fake.calls;
  if (g_fake.refuse_errno != 0) {
    errno = g_fake.refuse_errno;
    return -1;
  }
  // Tested before the length is clipped: a clipped length of 0 would make the real call return 0,
  // which looks like the end of the source instead of an error.
  if (g_fake.moved >= g_fake.fail_after) {
    errno = g_fake.fail_errno;
    return -1;
  }
  // With fail_after 70,000 and a request for 200,000, the first call may move 70,000. If the
  // kernel moves fewer, the next call gets what is left, and the error comes only once the total
  // is reached.
  const size_t allowed =
      static_cast<size_t>(std::min<uint64_t>(length, g_fake.fail_after - g_fake.moved));
  const ssize_t n = copy_file_range(in_fd, in_offset, out_fd, out_offset, allowed, 0);
  if (n > 0) g_fake.moved += static_cast<uint64_t>(n);
  return n;
}

// Puts the fake in the kernel's place for one test.
class FakeCopyScope {
 public:
  // The script goes in before the call is swapped, and assigning a whole FakeCopy also clears
  // calls and moved from an earlier scope.
  explicit FakeCopyScope(FakeCopy fake) {
    g_fake = fake;
    before_ = set_copy_range_call(fake_copy_range);
  }
  ~FakeCopyScope() { set_copy_range_call(before_); }

 private:
  CopyRangeCall before_;
};

// Owns the two descriptors, with -1 for none. Tests that loop close both themselves and reset them
// to -1, so that the destructor does not close the same numbers a second time.
class HostTransferTest : public testing::Test {
 protected:
  // Opens a source with content and an empty destination.
  void open_pair(const std::string& content, const std::string& dest_content = "") {
    write_file(scratch_.path() / "from", content);
    write_file(scratch_.path() / "to", dest_content);
    from_ = ::open((scratch_.path() / "from").c_str(), O_RDONLY | O_CLOEXEC);
    to_ = ::open((scratch_.path() / "to").c_str(), O_RDWR | O_CLOEXEC);
    // A failed ASSERT here leaves only this helper; the test that called it carries on.
    ASSERT_GE(from_, 0);
    ASSERT_GE(to_, 0);
  }
  ~HostTransferTest() override {
    if (from_ >= 0) ::close(from_);
    if (to_ >= 0) ::close(to_);
  }
  std::string dest() { return read_file(scratch_.path() / "to"); }

  testkit::TempDir scratch_;
  int from_ = -1;
  int to_ = -1;
};

struct RefusalCase {
  const char* name;
  int refuse_errno;
};
// GoogleTest finds this by argument type and prints the case name for the parameter.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class HostTransferRefusalTest : public HostTransferTest,
                                public testing::WithParamInterface<RefusalCase> {};

TEST_P(HostTransferRefusalTest, ARefusedKernelCopyGoesByReadsAndWrites) {
  const std::string content = pattern(3'000'000);
  open_pair(content);
  const FakeCopyScope fake({.refuse_errno = GetParam().refuse_errno});
  EXPECT_EQ(move_host_bytes(from_, 0, to_, 0, content.size()), content.size());
  EXPECT_EQ(g_fake.calls, 1) << "refused once, then never asked again in the same move";
  EXPECT_EQ(dest(), content);
}

INSTANTIATE_TEST_SUITE_P(Refusals, HostTransferRefusalTest,
                         testing::Values(RefusalCase{"CrossDevice", EXDEV},
                                         RefusalCase{"Invalid", EINVAL},
                                         RefusalCase{"NoSuchCall", ENOSYS},
                                         RefusalCase{"NotSupported", EOPNOTSUPP}),
                         [](const testing::TestParamInfo<RefusalCase>& refusal) {
                           // Becomes part of the test's name, so each case name must be unique and
                           // free of spaces and punctuation.
                           return std::string(refusal.param.name);
                         });

TEST_F(HostTransferTest, BetweenTwoFileSystemsTheRefusedKernelCopyGivesWayToReadsAndWrites) {
  // The kernel itself refuses a copy from a memory file system to the scratch directory's.
  const fs::path shm = "/dev/shm";
  struct stat shm_status = {};
  struct stat scratch_status = {};
  // On a single device the kernel could do the copy itself and the fallback would not be
  // exercised.
  if (stat(shm.c_str(), &shm_status) != 0 || stat(scratch_.path().c_str(), &scratch_status) != 0 ||
      shm_status.st_dev == scratch_status.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm beside " << scratch_.path();
  }
  // The process id keeps runs going on at the same time from sharing a file.
  const fs::path source = shm / ("host-transfer-test-" + std::to_string(getpid()));
  const std::string content = pattern(2'500'000);
  write_file(source, content);
  write_file(scratch_.path() / "to", "");
  from_ = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  to_ = ::open((scratch_.path() / "to").c_str(), O_RDWR | O_CLOEXEC);
  // The open descriptor keeps the content readable after the name is gone. Removing it ahead of
  // the assertions leaves nothing in shared memory when one fails.
  fs::remove(source);
  ASSERT_GE(from_, 0);
  ASSERT_GE(to_, 0);
  EXPECT_EQ(move_host_bytes(from_, 0, to_, 0, content.size()), content.size());
  EXPECT_EQ(dest(), content);
}

TEST_F(HostTransferTest, MovesBetweenTheGivenOffsetsAndLeavesTheFilePositions) {
  const std::string content = pattern(100'000);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "by reads and writes" : "in the kernel");
    open_pair(content, "0123456789");
    const FakeCopyScope fake({.refuse_errno = refused ? EXDEV : 0});
    EXPECT_EQ(move_host_bytes(from_, 1000, to_, 4, 50'000), 50'000u);
    // The move starts at offset 4, so "0123" stays and "456789" is overwritten; the file ends at
    // 50,004 bytes.
    EXPECT_EQ(dest(), "0123" + content.substr(1000, 50'000));
    EXPECT_EQ(lseek(from_, 0, SEEK_CUR), 0);
    EXPECT_EQ(lseek(to_, 0, SEEK_CUR), 0);
    ::close(from_);
    ::close(to_);
    from_ = to_ = -1;
  }
}

TEST_F(HostTransferTest, StopsAtTheEndOfTheSource) {
  const std::string content = pattern(5000);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "by reads and writes" : "in the kernel");
    open_pair(content);
    const FakeCopyScope fake({.refuse_errno = refused ? ENOSYS : 0});
    // Asking for 9000 of 5000 bytes is a short count, not an error.
    EXPECT_EQ(move_host_bytes(from_, 0, to_, 0, 9000), 5000u);
    EXPECT_EQ(dest(), content);
    ::close(from_);
    ::close(to_);
    from_ = to_ = -1;
  }
}

TEST_F(HostTransferTest, AFaultAfterSomeBytesStopsThereWithoutFallingBack) {
  const std::string content = pattern(200'000);
  struct Case {
    const char* what;
    uint64_t fail_after;
    int fail_errno;
  };
  // EXDEV counts as a refusal only before any byte has moved, and EIO does not count as one even
  // at zero. Falling back in either case would move all 200,000 bytes and break the count below.
  for (const Case& c :
       {Case{"a failing disk", 70'000, EIO}, Case{"no space", 4096, ENOSPC},
        Case{"a refusal after bytes moved", 10, EXDEV}, Case{"a failing disk at once", 0, EIO}}) {
    SCOPED_TRACE(c.what);
    open_pair(content);
    const FakeCopyScope fake({.fail_after = c.fail_after, .fail_errno = c.fail_errno});
    EXPECT_EQ(move_host_bytes(from_, 0, to_, 0, content.size()), c.fail_after);
    EXPECT_EQ(dest(), content.substr(0, c.fail_after));
    ::close(from_);
    ::close(to_);
    from_ = to_ = -1;
  }
}

TEST_F(HostTransferTest, ACopyOntoTheSameFileIsLeftToTheCaller) {
  open_pair(pattern(10'000));
  // A second open gives a different descriptor number for the same file, so comparing numbers
  // would not reveal the match.
  const int again = ::open((scratch_.path() / "from").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(again, 0);
  const FakeCopyScope fake({.refuse_errno = EINVAL});
  // EINVAL leads to reads and writes between different files, but here the ranges 0 to 5000 and
  // 100 to 5100 overlap in one file, and nothing may be moved.
  EXPECT_EQ(move_host_bytes(from_, 0, again, 100, 5000), 0u);
  ::close(again);
}

TEST_F(HostTransferTest, AFileSizeLimitCutsTheMoveShort) {
  // The host's own short write: a file may not grow past the limit (SIGXFSZ ignored, as the
  // program does).
  const std::string content = pattern(300'000);
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "by reads and writes" : "in the kernel");
    open_pair(content);
    const FakeCopyScope fake({.refuse_errno = refused ? EOPNOTSUPP : 0});
    struct sigaction ignore = {};
    struct sigaction before_signal = {};
    // The default action of SIGXFSZ ends the process; ignored, the write past the limit fails with
    // EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &before_signal);
    rlimit before = {};
    getrlimit(RLIMIT_FSIZE, &before);
    // Only the soft limit drops. Lowering the hard limit as well could not be undone by an
    // unprivileged process.
    const rlimit limit = {100'000, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const uint64_t moved = move_host_bytes(from_, 0, to_, 0, content.size());
    // The limit is lifted before the signal action returns, and both before the expectations,
    // whose output may itself go to a file under the limit.
    setrlimit(RLIMIT_FSIZE, &before);
    sigaction(SIGXFSZ, &before_signal, nullptr);
    EXPECT_EQ(moved, 100'000u);
    EXPECT_EQ(dest(), content.substr(0, 100'000));
    ::close(from_);
    ::close(to_);
    from_ = to_ = -1;
  }
}

// --- host files: the positions DOS sees, the bytes held back, the 4 GiB - 1 end

class HostFileTransferTest : public testing::Test {
 protected:
  std::unique_ptr<HostFile> open_file(const std::string& name, OpenMode mode) {
    const int flags = mode == OpenMode::kRead ? O_RDONLY : O_RDWR;
    const int fd = ::open((scratch_.path() / name).c_str(), flags | O_CLOEXEC);
    EXPECT_GE(fd, 0) << name;
    HostFileOptions options;
    options.mode = mode;
    return make_host_file(fd, std::move(options));
  }
  testkit::TempDir scratch_;
};

TEST_F(HostFileTransferTest, MovesFromTheSourcePositionAfterTheBytesHeldBack) {
  const std::string content = pattern(600'000);
  write_file(scratch_.path() / "from", content);
  write_file(scratch_.path() / "to", "");
  std::unique_ptr<HostFile> from = open_file("from", OpenMode::kRead);
  std::unique_ptr<HostFile> to = open_file("to", OpenMode::kReadWrite);
  // The first 1000 bytes by a read (which reads ahead) and a held-back write.
  std::vector<uint8_t> start(1000);
  ASSERT_EQ(*from->read(start), 1000u);
  ASSERT_EQ(*to->write(start), 1000u);
  // Source and destination both stand at DOS position 1000, whatever the host offsets are after
  // reading ahead. The held-back bytes must land at 0 to 999, and the move fills 1000 to 500,999.
  EXPECT_EQ(to->receive_from(*from, 500'000), 500'000u);
  // The positions moved on: the rest by reads and writes again.
  std::vector<uint8_t> rest(content.size() - 501'000);
  ASSERT_EQ(*from->read(rest), rest.size());
  ASSERT_EQ(*to->write(rest), rest.size());
  ASSERT_TRUE(to->close().ok());
  ASSERT_TRUE(from->close().ok());
  EXPECT_EQ(read_file(scratch_.path() / "to"), content);
}

TEST_F(HostFileTransferTest, MovesNothingWhereTheFilesCannotTakeIt) {
  write_file(scratch_.path() / "from", pattern(10'000));
  write_file(scratch_.path() / "to", "");
  std::unique_ptr<HostFile> from = open_file("from", OpenMode::kRead);
  std::unique_ptr<HostFile> read_only = open_file("to", OpenMode::kRead);
  std::unique_ptr<HostFile> to = open_file("to", OpenMode::kReadWrite);
  EXPECT_EQ(read_only->receive_from(*from, 100), 0u) << "a destination open for reading";
  EXPECT_EQ(to->receive_from(*to, 100), 0u) << "a file onto itself";
  EXPECT_EQ(to->receive_from(*from, 0), 0u);
  // Closed only now, because the checks above need an open source to show that their zeros have
  // other causes.
  ASSERT_TRUE(from->close().ok());
  EXPECT_EQ(to->receive_from(*from, 100), 0u) << "a closed source";
  EXPECT_EQ(read_file(scratch_.path() / "to"), "");
}

TEST_F(HostFileTransferTest, StopsAtTheLastPositionADosFileHas) {
  write_file(scratch_.path() / "from", pattern(100));
  write_file(scratch_.path() / "to", "");
  std::unique_ptr<HostFile> from = open_file("from", OpenMode::kRead);
  std::unique_ptr<HostFile> to = open_file("to", OpenMode::kReadWrite);
  ASSERT_EQ(*to->seek(0x7FFFFFFF, SeekOrigin::kStart), 0x7FFFFFFFu);
  // 0x7FFFFFFF + 0x7FFFFFF7 = 0xFFFFFFF6, reached in two steps that each fit a signed 32-bit
  // offset.
  ASSERT_EQ(*to->seek(0x7FFFFFF7, SeekOrigin::kCurrent), 0xFFFFFFF6u);
  // From 0xFFFFFFF6 to the end at 0xFFFFFFFF there is room for 9 bytes.
  EXPECT_EQ(to->receive_from(*from, 100), 9u);
  // The caller's write then is the short write.
  std::vector<uint8_t> more(91);
  // Getting all 91 remaining bytes shows that the source advanced by the 9 moved, not by the 100
  // requested.
  ASSERT_EQ(*from->read(more), 91u);
  EXPECT_EQ(*to->write(more), 0u);
  ASSERT_TRUE(to->close().ok());
  EXPECT_EQ(fs::file_size(scratch_.path() / "to"), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace dos
