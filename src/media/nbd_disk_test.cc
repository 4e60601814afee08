/*
 * Checks NBD disks against real qemu-nbd servers, and the screening of addresses without one. The
 * QemuImageDiskTest cases open a qcow2 image through open_disk, write and read through the Disk
 * interface, then compare with the image itself, which qemu-img converts or the test reads
 * directly. Locks on the image file show whether its server is still running, so the scopes that
 * end a disk's life matter. The last test starts its own server, connects by address and kills it
 * midway.
 */
#include "media/nbd_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/open_disk.h"
#include "testing/media/host_tools.h"
#include "testing/media/image_builder.h"
#include "testing/media/nbd_server.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

namespace fs = std::filesystem;
using testing_media::read_file;
using testing_media::run_tool;

std::vector<uint8_t> filled(uint8_t fill, uint32_t count) {
  return std::vector<uint8_t>(size_t{count} * kSectorSize, fill);
}

// True when a process holds a byte-range lock on the file (as qemu-nbd holds on what it serves).
bool byte_range_locked(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Zeroed start and length mean the whole file, and an open-file-description query needs l_pid to
  // be 0.
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // The query takes no lock: the kernel overwrites probe with a conflicting lock, or sets l_type
  // to F_UNLCK when there is none. Asking for a write lock makes shared locks conflict too. A
  // query that fails counts as not locked.
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

TEST(NbdUriTest, OnlyPlainTcpAndUnixSocketAddressesAreExports) {
  struct Case {
    const char* text;
    bool uri;
  };
  const Case cases[] = {
      {"nbd://server/dos", true},
      {"nbd://server:10810/dos", true},
      {"nbd+unix:///dos?socket=/run/s", true},
      {"nbds://server/dos", false},
      {"nbd+vsock:///dos", false},
      {"nbds+unix:///dos?socket=/s", false},
      {"NBD://server/dos", false},
      {"hd.img", false},
      {"./nbd://server/dos", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_nbd_uri(c.text), c.uri) << c.text;
}

TEST(NbdUriTest, AnAddressNeverMakesTheLibraryReadAFileOrTakeAnotherTransport) {
  // Refused before any connection: a TLS key file named by the address, another scheme.
  for (const char* uri : {"nbd+unix:///dos?socket=/nonexistent/s&tls-psk-file=/etc/passwd",
                          "nbds://127.0.0.1:1/dos", "nbd+vsock:///dos"}) {
    // The first address passes is_nbd_uri and gets as far as the library, if that can be loaded;
    // the other two stop at the scheme test.
    const DiskOpening opened = open_nbd_uri_disk(uri);
    EXPECT_FALSE(opened) << uri;
    EXPECT_NE(opened.error().reason, "") << uri;
  }
}

class QemuImageDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"qemu-img", "qemu-nbd"}) {
      if (testing_media::find_tool(tool).empty()) {
        // Skipping in SetUp also keeps the test body from running, so no test meets a missing
        // image.
        GTEST_SKIP() << tool << " is not installed (Debian package qemu-utils)";
      }
    }
    image_ = dir_ / "disk.qcow2";
    const auto made = run_tool("qemu-img", {"create", "-q", "-f", "qcow2", image_.string(), "8M"});
    ASSERT_EQ(made.exit_code, 0) << made.output;
  }

  // The disk's sectors as qemu-img reads them, converted to a raw file (-U: while it is served).
  std::vector<uint8_t> raw_sectors() {
    const fs::path raw = dir_ / "raw.img";
    // Without this, a failed conversion could leave the previous output to be read as the current
    // one.
    fs::remove(raw);
    const auto converted = run_tool(
        "qemu-img", {"convert", "-U", "-f", "qcow2", "-O", "raw", image_.string(), raw.string()});
    // An EXPECT, since ASSERT returns without a value and cannot be used in a function that
    // returns one.
    EXPECT_EQ(converted.exit_code, 0) << converted.output;
    return read_file(raw);
  }

  testing_media::ScratchDir dir_;
  fs::path image_;
};

TEST_F(QemuImageDiskTest, WriteOutsReachTheImageInOrderAndARunOutsideTheDiskStopsThem) {
  {
    auto opened = open_disk(image_);
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_EQ(opened->container, Container::kNbd);
    Disk& disk = *opened->disk;
    // 8 MiB is 8 * 2048 = 16384 sectors of 512 bytes.
    EXPECT_EQ(disk.sector_count(), 8u * 2048);
    EXPECT_TRUE(disk.fixed_size());
    EXPECT_FALSE(disk.write_protected());
    EXPECT_EQ(disk.writable(), MediaStatus::kOk);
    // More runs than are sent at once, one larger than a request, then one past the end.
    std::vector<std::vector<uint8_t>> data;
    std::vector<Disk::WriteRun> runs;
    for (uint32_t i = 0; i < 40; ++i) {
      // Short runs are 1 to 3 sectors long and start 8 apart, from 100 up to 412, so they do not
      // overlap. Run 7 covers sectors 5000 to 7099: its 1,075,200 bytes exceed the 1,048,576 of
      // the largest request, so it goes out in at least two pieces.
      const uint32_t count = i == 7 ? 2100 : 1 + i % 3;
      data.push_back(filled(static_cast<uint8_t>(i + 1), count));
      // The run refers to the bytes of data.back() without copying them. When data grows, its
      // inner vectors are moved and their buffers stay where they are, so earlier runs remain
      // valid.
      runs.push_back({i == 7 ? 5000 : 100 + uint64_t{i} * 8, count, data.back()});
    }
    data.push_back(filled(0xEE, 2));
    // This run starts on the last sector, which is inside the disk, and ends one past it. It is
    // refused whole before a request is sent, so its index, 40, is the count written and the last
    // sector stays zero.
    runs.push_back({disk.sector_count() - 1, 2, data.back()});
    const Disk::WriteOutcome outcome = disk.write_runs(runs);
    EXPECT_EQ(outcome.written, 40u);
    EXPECT_EQ(outcome.status, MediaStatus::kOutOfRange);
    EXPECT_EQ(disk.write(disk.sector_count(), 1, filled(1, 1)), MediaStatus::kOutOfRange);
    std::vector<uint8_t> back(2100 * kSectorSize);
    ASSERT_EQ(disk.read(runs[7].first, 2100, back), MediaStatus::kOk);
    EXPECT_EQ(back, data[7]);
    // The buffer has room for 2100 sectors, so the refusal comes from the range check and not from
    // the size check before it.
    EXPECT_EQ(disk.read(disk.sector_count() - 1, 2, back), MediaStatus::kOutOfRange);
    // Writes return once sent. The sync waits for their answers and flushes, so that qemu-img
    // finds the data in the image below.
    EXPECT_EQ(disk.sync(), MediaStatus::kOk);
    EXPECT_TRUE(byte_range_locked(image_)) << "qemu-nbd holds its locks while it serves";

    const std::vector<uint8_t> sectors = raw_sectors();
    ASSERT_EQ(sectors.size(), 8u << 20);
    for (uint32_t i = 0; i < 40; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      EXPECT_TRUE(std::equal(data[i].begin(), data[i].end(),
                             sectors.begin() + static_cast<long>(runs[i].first * kSectorSize)));
    }
    EXPECT_EQ(sectors.back(), 0) << "nothing of the run past the end";
  }
  // The server ends with the last disk over it, and its locks with it.
  EXPECT_FALSE(byte_range_locked(image_));
}

TEST_F(QemuImageDiskTest, OpenedTwiceInARunBothDisksShareOneServer) {
  auto first = open_disk(image_);
  ASSERT_TRUE(first) << first.error().reason;
  auto second = open_disk(image_);
  ASSERT_TRUE(second) << second.error().reason;
  ASSERT_EQ(first->disk->write(5, 1, filled(0x5A, 1)), MediaStatus::kOk);
  std::vector<uint8_t> back(kSectorSize);
  // No sync is needed in between: over a shared connection the read first waits for the
  // overlapping write to be answered.
  ASSERT_EQ(second->disk->read(5, 1, back), MediaStatus::kOk);
  EXPECT_EQ(back, filled(0x5A, 1));
  // This gives up one share of the connection; the server goes on until the second disk lets go as
  // well.
  first->disk.reset();
  EXPECT_TRUE(byte_range_locked(image_)) << "still served for the second disk";
  ASSERT_EQ(second->disk->read(5, 1, back), MediaStatus::kOk);
}

TEST_F(QemuImageDiskTest, AReadOnlyFileIsAWriteProtectedDiskThatStillReads) {
  {
    auto opened = open_disk(image_);
    ASSERT_TRUE(opened) << opened.error().reason;
    ASSERT_EQ(opened->disk->write(0, 1, filled(0x33, 1)), MediaStatus::kOk);
  }
  ::chmod(image_.c_str(), 0444);
  // Read after the scope above has closed its disk, so the 0x33 sector is already in these bytes
  // and the comparison at the end covers just the read-only session.
  const std::vector<uint8_t> before = read_file(image_);
  {
    auto opened = open_disk(image_);
    ASSERT_TRUE(opened) << opened.error().reason;
    EXPECT_TRUE(opened->disk->write_protected());
    EXPECT_EQ(opened->disk->writable(), MediaStatus::kWriteProtected);
    EXPECT_EQ(opened->disk->write(0, 1, filled(0x44, 1)), MediaStatus::kWriteProtected);
    std::vector<uint8_t> back(kSectorSize);
    ASSERT_EQ(opened->disk->read(0, 1, back), MediaStatus::kOk);
    EXPECT_EQ(back, filled(0x33, 1));
    // On a read-only export, sync succeeds without sending a flush.
    EXPECT_EQ(opened->disk->sync(), MediaStatus::kOk);
  }
  EXPECT_EQ(read_file(image_), before);
}

TEST(NbdExportTest, AServerGoneMidUseFailsEveryLaterRequestWithoutWaiting) {
  if (testing_media::find_tool("qemu-nbd").empty()) {
    GTEST_SKIP() << "qemu-nbd is not installed (Debian package qemu-utils)";
  }
  testing_media::ScratchDir dir;
  const fs::path raw = dir / "export.img";
  testing_media::write_file(raw, std::vector<uint8_t>(1 << 20, 0));
  // Served as raw, the file holds sector n at byte n * 512, which lets the test look for sector 3
  // directly in it.
  testing_media::NbdServer server(
      "qemu-nbd", {"--socket={socket}", "-x", "dos", "-f", "raw", "--", raw.string()},
      dir / "nbd.sock");
  ASSERT_EQ(server.failure(), "");
  const DiskOpening opened = open_nbd_uri_disk(server.uri("dos"));
  ASSERT_TRUE(opened) << opened.error().reason;
  Disk& disk = **opened;
  EXPECT_EQ(disk.name(), server.uri("dos"));
  EXPECT_EQ(disk.sector_count(), 2048u);
  ASSERT_EQ(disk.write(3, 2, filled(0x77, 2)), MediaStatus::kOk);
  ASSERT_EQ(disk.sync(), MediaStatus::kOk);
  EXPECT_EQ(read_file(raw)[3 * kSectorSize], 0x77);

  server.kill_now();
  std::vector<uint8_t> back(kSectorSize);
  // The read comes first because it returns only with an answer or a failure, whereas a write
  // returns once sent and might not yet show that the server is gone.
  EXPECT_EQ(disk.read(0, 1, back), MediaStatus::kIoError);
  EXPECT_EQ(disk.write(0, 1, filled(1, 1)), MediaStatus::kIoError);
  EXPECT_EQ(disk.sync(), MediaStatus::kIoError);
}

}  // namespace
}  // namespace media
