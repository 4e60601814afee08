/*
 * Checks that a disk opened by open_disk and an outside lock on the same image exclude each other,
 * with both sides played inside one process. flock and open file description locks belong to the
 * open file description, so a second open() of the path conflicts as another program's would. One
 * test takes the outside lock first and reads the refusal; the others open the disk first and try
 * the outside flock with LOCK_NB, since a blocking call would wait forever on a disk the same
 * thread holds.
 */
#include "media/disk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "media/open_disk.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::ScratchDir;

// Another holder of the image: a descriptor of its own (an open file description other than the
// disk's, so its locks meet the disk's as another program's would).
class OtherHolder {
 public:
  explicit OtherHolder(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
  ~OtherHolder() { ::close(fd_); }
  // A copy would close the same descriptor twice, and the first close would drop the lock under
  // test.
  OtherHolder(const OtherHolder&) = delete;
  OtherHolder& operator=(const OtherHolder&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST(DiskLock, AnImageHeldByAnotherHolderIsRefusedWithWhatHoldsIt) {
  struct Case {
    const char* what;
    bool (*hold)(int fd);
    const char* found;
    bool names_pid;  // the kernel names no process for an open file description lock
  };
  const Case cases[] = {
      {"exclusive flock", [](int fd) { return ::flock(fd, LOCK_EX) == 0; },
       "holds a lock on the whole file", true},
      {"shared flock (a reader)", [](int fd) { return ::flock(fd, LOCK_SH) == 0; },
       "holds a lock on the whole file", true},
      {"byte-range lock on one byte (an emulator's)",
       [](int fd) {
         // Zeroed because F_OFD_SETLK demands an l_pid of 0. One read-locked byte is enough to
         // conflict: take() probes for a write lock from offset 0 with length 0, meaning to the
         // end of the file, which overlaps byte 100.
         struct flock range {};
         range.l_type = F_RDLCK;
         range.l_whence = SEEK_SET;
         range.l_start = 100;
         range.l_len = 1;
         return ::fcntl(fd, F_OFD_SETLK, &range) == 0;
       },
       "holds a byte-range lock on it", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const auto path = dir / "a.img";
    ASSERT_TRUE(testing_media::write_file(path, std::vector<uint8_t>(4096)));
    OtherHolder other(path);
    ASSERT_TRUE(c.hold(other.fd()));
    auto opened = open_disk(path);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().reason.find("in use by another program"), std::string::npos)
        << opened.error().reason;
    EXPECT_NE(opened.error().reason.find(c.found), std::string::npos) << opened.error().reason;
    if (c.names_pid) {
      // This process took the flock, so /proc/locks lists the test's own pid.
      EXPECT_NE(opened.error().reason.find("pid " + std::to_string(::getpid())), std::string::npos)
          << "the holder is named: " << opened.error().reason;
    }
  }
}

TEST(DiskLock, TheLockIsExclusiveWhileTheDiskLivesAndSharedWithinTheRun) {
  ScratchDir dir;
  const auto path = dir / "a.img";
  ASSERT_TRUE(testing_media::write_file(path, std::vector<uint8_t>(4096)));
  {
    auto first = open_disk(path);
    ASSERT_TRUE(first) << first.error().reason;
    OtherHolder other(path);
    EXPECT_NE(::flock(other.fd(), LOCK_SH | LOCK_NB), 0) << "a reader must wait for the writer";
    // Succeeds through the first disk's registry entry; a fresh flock on a new descriptor would
    // meet the first one's LOCK_EX.
    auto second = open_disk(path);
    EXPECT_TRUE(second) << "the run's own second disk on the file: " << second.error().reason;
  }
  OtherHolder other(path);
  EXPECT_EQ(::flock(other.fd(), LOCK_EX | LOCK_NB), 0) << "released with the last disk";
}

TEST(DiskLock, AWriteProtectedImageIsLockedSharedSoReadersMeet) {
  ScratchDir dir;
  const auto path = dir / "a.img";
  ASSERT_TRUE(testing_media::write_file(path, std::vector<uint8_t>(4096)));
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  auto opened = open_disk(path);
  ASSERT_TRUE(opened) << opened.error().reason;
  EXPECT_TRUE(opened->disk->write_protected());
  OtherHolder other(path);
  // Two shared flocks coexist; had the disk taken LOCK_EX, this request would fail like the
  // exclusive one below.
  EXPECT_EQ(::flock(other.fd(), LOCK_SH | LOCK_NB), 0);
  EXPECT_NE(::flock(other.fd(), LOCK_EX | LOCK_NB), 0);
}

}  // namespace
}  // namespace media
