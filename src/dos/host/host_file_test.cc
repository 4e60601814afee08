/*
 * Exercises make_host_file on real descriptors: files in a temporary directory made for each test,
 * and /dev/full for writes that cannot land. The fixture opens files with a 64-byte buffer unless
 * told otherwise, and its on_end callback records in ends_ and wrote_ how they finished. Content
 * on the host is checked through an ordinary stream after the file has ended, since until then
 * bytes may still sit in the buffer. Tests that need other options or a failing descriptor fill in
 * HostFileOptions themselves.
 */
#include "dos/host/host_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dos/dos_time.h"

namespace dos {
namespace {

// The i / 251 term breaks the 256-byte period that i * 7 alone would have: byte 0 is 0, but byte
// 256 is 1792 + 1, which is 1 as a byte. Content shifted by 256 bytes thus compares unequal.
std::vector<uint8_t> pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

class HostFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char dir[] = "/tmp/host_file_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }

  void put(const char* name, const std::vector<uint8_t>& bytes) const {
    // Opening the stream truncates, so a second put replaces the content; the temporary closes at
    // the end of the statement, before a test opens the file.
    std::ofstream(path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> get(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // A file with a tiny buffer, so that every edge of it is crossed.
  std::unique_ptr<HostFile> open_file(const char* name, int flags, OpenMode mode,
                                      size_t buffer = 64) {
    const int fd = ::open(path(name).c_str(), flags | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    HostFileOptions options;
    options.mode = mode;
    options.buffer_size = buffer;
    // Capturing the fixture is sound because it outlives the files, which are locals of the test
    // bodies. Files of one test share ends_, in the order they end.
    options.on_end = [this](HostFile&, FileEnd end, const FileEndState& state) {
      ends_.push_back(end);
      wrote_ = state.wrote;
      return DosError::kNone;
    };
    return make_host_file(fd, std::move(options));
  }

  std::filesystem::path dir_;
  std::vector<FileEnd> ends_;
  bool wrote_ = false;
};

TEST_F(HostFileTest, ReadsAcrossBufferEdges) {
  const std::vector<uint8_t> content = pattern(5000);
  put("f", content);
  auto file = open_file("f", O_RDONLY, OpenMode::kRead);
  // Against the 64-byte buffer these sizes stop short of an edge, land on it and pass it: full
  // reads start at 0, 1, 64, 128, 193 and so on. The first eight take 1528 bytes, so the 4096
  // asked for last must come back as the remaining 3472.
  const size_t chunks[] = {1, 63, 64, 65, 200, 7, 128, 1000, 4096};
  std::vector<uint8_t> seen;
  for (size_t i = 0; seen.size() < content.size(); ++i) {
    std::vector<uint8_t> chunk(chunks[i % std::size(chunks)]);
    Result<uint32_t> n = file->read(chunk);
    ASSERT_TRUE(n.ok());
    // A count of 0 before the end would leave seen as it is and the loop running forever.
    ASSERT_GT(*n, 0u);
    seen.insert(seen.end(), chunk.begin(), chunk.begin() + *n);
  }
  EXPECT_EQ(seen, content);
  std::vector<uint8_t> more(10);
  EXPECT_EQ(*file->read(more), 0u);
  EXPECT_TRUE(file->close().ok());
  EXPECT_EQ(ends_, std::vector<FileEnd>{FileEnd::kClosed});
  EXPECT_FALSE(wrote_);
}

// The buffer is sized by the size a file had when it was opened and grows as writes fill it; a
// size that is wrong by now only changes how much each read takes, never what is read.
TEST_F(HostFileTest, BuffersSizedByTheFileReadAndWriteEverything) {
  const std::vector<uint8_t> content = pattern(300000);
  struct Case {
    const char* what;
    uint64_t size_hint;
  };
  const Case cases[] = {
      {"the size it has", content.size()},
      {"smaller than it is", 10},
      {"empty when it was opened", 0},
      {"not known", UINT64_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put("f", content);
    const int fd = ::open(path("f").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HostFileOptions options;
    options.mode = OpenMode::kReadWrite;
    options.size_hint = c.size_hint;
    auto file = make_host_file(fd, std::move(options));
    std::vector<uint8_t> seen;
    std::vector<uint8_t> chunk(4096);
    // Reading on to the count of 0 leaves the position at the end, so the writes below append
    // without a seek.
    for (Result<uint32_t> n = file->read(chunk); n.ok() && *n > 0; n = file->read(chunk)) {
      seen.insert(seen.end(), chunk.begin(), chunk.begin() + *n);
    }
    EXPECT_EQ(seen, content);
    // Written in small pieces past the end, through a buffer that grows to its full size.
    const std::vector<uint8_t> tail = pattern(270000);
    // The 270000 bytes exceed the full buffer of 262144, and the last piece is 3760 bytes, after
    // 65 pieces of 4096.
    for (size_t at = 0; at < tail.size(); at += 4096) {
      const size_t n = std::min<size_t>(4096, tail.size() - at);
      ASSERT_EQ(*file->write(std::span(tail).subspan(at, n)), n);
    }
    ASSERT_TRUE(file->close().ok());
    std::vector<uint8_t> whole = content;
    whole.insert(whole.end(), tail.begin(), tail.end());
    EXPECT_EQ(get("f"), whole);
  }
}

TEST_F(HostFileTest, WritesSeeksAndReadsBack) {
  auto file = open_file("f", O_RDWR | O_CREAT, OpenMode::kReadWrite);
  const std::vector<uint8_t> content = pattern(1000);
  for (size_t at = 0; at < content.size(); at += 7) {
    const size_t n = std::min<size_t>(7, content.size() - at);
    ASSERT_EQ(*file->write(std::span(content).subspan(at, n)), n);
  }
  EXPECT_EQ(*file->seek(0, SeekOrigin::kEnd), 1000u);  // the size includes what was held back
  EXPECT_EQ(*file->seek(500, SeekOrigin::kStart), 500u);
  const std::vector<uint8_t> x(10, 'X');
  EXPECT_EQ(*file->write(x), 10u);
  // The write left the position at 510, so 20 back is 490. The read then covers 490 to 519: ten
  // old bytes, the ten X and ten old bytes again.
  EXPECT_EQ(*file->seek(-20, SeekOrigin::kCurrent), 490u);
  std::vector<uint8_t> back(30);
  EXPECT_EQ(*file->read(back), 30u);
  std::vector<uint8_t> expected = content;
  std::fill(expected.begin() + 500, expected.begin() + 510, 'X');
  EXPECT_TRUE(std::equal(back.begin(), back.end(), expected.begin() + 490));
  // Writing past the end after a seek leaves a hole of zeros, as a DOS file does.
  EXPECT_EQ(*file->seek(1100, SeekOrigin::kStart), 1100u);
  EXPECT_EQ(*file->write(x), 10u);
  EXPECT_TRUE(file->close().ok());
  // The file was 1000 bytes long, so bytes 1000 to 1099 are the hole.
  expected.resize(1100, 0);
  expected.insert(expected.end(), x.begin(), x.end());
  EXPECT_EQ(get("f"), expected);
  EXPECT_TRUE(wrote_);
}

TEST_F(HostFileTest, LargeTransfersBypassNothing) {
  const std::vector<uint8_t> content = pattern(300000);
  auto file = open_file("f", O_RDWR | O_CREAT, OpenMode::kReadWrite, 4096);
  EXPECT_EQ(*file->write(content), content.size());
  EXPECT_EQ(*file->seek(0, SeekOrigin::kStart), 0u);
  // Ten bytes more than the file holds, so the count must be the file's size and not the size
  // asked for.
  std::vector<uint8_t> back(content.size() + 10);
  EXPECT_EQ(*file->read(back), content.size());
  back.resize(content.size());
  EXPECT_EQ(back, content);
  EXPECT_TRUE(file->close().ok());
}

TEST_F(HostFileTest, SeekOutsideTheDosRangeIsRefused) {
  put("f", pattern(10));
  auto file = open_file("f", O_RDONLY, OpenMode::kRead);
  EXPECT_EQ(file->seek(-1, SeekOrigin::kStart).error(), DosError::kInvalidFunction);
  EXPECT_EQ(file->seek(-11, SeekOrigin::kEnd).error(), DosError::kInvalidFunction);
  EXPECT_EQ(*file->seek(-10, SeekOrigin::kEnd), 0u);
  EXPECT_EQ(*file->seek(0x7FFFFFFF, SeekOrigin::kStart), 0x7FFFFFFFu);
  // Twice 0x7FFFFFFF is 0xFFFFFFFE, far past the end but still a 32-bit position; 2 more would be
  // 0x100000000, which no longer fits.
  EXPECT_EQ(*file->seek(0x7FFFFFFF, SeekOrigin::kCurrent), 0xFFFFFFFEu);
  EXPECT_EQ(file->seek(2, SeekOrigin::kCurrent).error(), DosError::kInvalidFunction);
}

TEST_F(HostFileTest, ModeAndHandleChecks) {
  put("f", pattern(10));
  std::vector<uint8_t> buf(4);
  auto reading = open_file("f", O_RDONLY, OpenMode::kRead);
  // The mode decides the error while a file is open; once it has ended, by close or abandon, the
  // error is kInvalidHandle.
  EXPECT_EQ(reading->write(buf).error(), DosError::kAccessDenied);
  auto writing = open_file("f", O_WRONLY, OpenMode::kWrite);
  EXPECT_EQ(writing->read(buf).error(), DosError::kAccessDenied);
  EXPECT_TRUE(reading->close().ok());
  EXPECT_EQ(reading->read(buf).error(), DosError::kInvalidHandle);
  EXPECT_EQ(reading->close().error(), DosError::kInvalidHandle);
  writing->abandon();
  EXPECT_EQ(writing->write(buf).error(), DosError::kInvalidHandle);
  writing->abandon();  // a second abandon does nothing
  EXPECT_EQ(ends_, (std::vector<FileEnd>{FileEnd::kClosed, FileEnd::kAbandoned}));
}

TEST_F(HostFileTest, StampIsAppliedAfterTheLastWrite) {
  auto file = open_file("f", O_RDWR | O_CREAT, OpenMode::kReadWrite);
  const std::vector<uint8_t> content = pattern(100);
  ASSERT_TRUE(file->write(content).ok());
  // DOS counts seconds in twos and years from 1980, so this is 13:14:30 on 7 June 2001.
  const DosStamp stamp{static_cast<uint16_t>(13 << 11 | 14 << 5 | 15),
                       static_cast<uint16_t>(21 << 9 | 6 << 5 | 7)};
  ASSERT_TRUE(file->set_stamp(stamp.time, stamp.date).ok());
  // A host write moves the modification time, so a stamp put on the file at once would be lost to
  // this write.
  ASSERT_TRUE(file->write(content).ok());
  ASSERT_TRUE(file->close().ok());
  struct stat st {};
  ASSERT_EQ(::stat(path("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, time_from_dos_stamp(stamp));
  EXPECT_EQ(st.st_size, 200);
}

TEST_F(HostFileTest, DestroyedOpenWritesOut) {
  {
    // Leaving the scope destroys the file while it is open, which must write out its ten bytes and
    // count as kClosed, not kAbandoned.
    auto file = open_file("f", O_RDWR | O_CREAT, OpenMode::kReadWrite);
    ASSERT_TRUE(file->write(pattern(10)).ok());
  }
  EXPECT_EQ(get("f"), pattern(10));
  EXPECT_EQ(ends_, std::vector<FileEnd>{FileEnd::kClosed});
}

// /dev/full takes every write with ENOSPC: what fails is always a held-back write.
enum class Reporter { kClose, kSeek, kSetStamp, kWriteAfterFlush, kSeekAfterFlush };

TEST_F(HostFileTest, HeldBackFailureIsReportedByTheFlushingCall) {
  const Reporter reporters[] = {Reporter::kClose, Reporter::kSeek, Reporter::kSetStamp,
                                Reporter::kWriteAfterFlush, Reporter::kSeekAfterFlush};
  for (Reporter reporter : reporters) {
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HostFileOptions options;
    options.mode = OpenMode::kWrite;
    auto file = make_host_file(fd, std::move(options));
    const std::vector<uint8_t> chunk(4096, 1);
    // The default buffer is far larger than 4096 bytes, so nothing reaches the device until a
    // later call flushes.
    ASSERT_EQ(*file->write(chunk), 4096u) << "held back, not yet failed";
    switch (reporter) {
      case Reporter::kClose:
        EXPECT_EQ(file->close().error(), DosError::kDiskFull);
        break;
      case Reporter::kSeek:
        // A seek by 0 moves nothing but still flushes, so it meets the failure.
        EXPECT_EQ(file->seek(0, SeekOrigin::kCurrent).error(), DosError::kDiskFull);
        EXPECT_TRUE(file->close().ok()) << "reported once";
        break;
      case Reporter::kSetStamp:
        EXPECT_EQ(file->set_stamp(0, 0x21).error(), DosError::kDiskFull);
        break;
      case Reporter::kWriteAfterFlush:
        // This returns nothing, so the failure is kept for the next flushing call to report.
        file->flush_held_back();
        EXPECT_EQ(file->write(chunk).error(), DosError::kDiskFull);
        break;
      case Reporter::kSeekAfterFlush:
        file->flush_held_back();
        EXPECT_EQ(file->seek(0, SeekOrigin::kStart).error(), DosError::kDiskFull);
        break;
    }
  }
}

TEST_F(HostFileTest, AFailingCloseTellsTheEndThatTheFileIsCut) {
  const int fd = ::open(path("cut.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  std::optional<bool> failed;
  HostFileOptions options;
  options.mode = OpenMode::kReadWrite;
  options.on_end = [&](HostFile&, FileEnd, const FileEndState& state) {
    failed = state.failed;
    return DosError::kNone;
  };
  auto file = make_host_file(fd, std::move(options));
  const std::vector<uint8_t> data(100, 1);
  ASSERT_EQ(*file->write(data), 100u);
  // Written out first, so that no held-back bytes are left and the failure below comes from ending
  // the file, not from a lost write.
  file->flush_held_back();
  // The descriptor goes behind the file's back, so that its own close fails.
  ASSERT_EQ(::close(fd), 0);
  EXPECT_FALSE(file->close().ok());
  ASSERT_TRUE(failed.has_value());
  EXPECT_TRUE(*failed);
}

TEST_F(HostFileTest, FailingFlushOfThisCallsBytesIsAShortWrite) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  HostFileOptions options;
  options.mode = OpenMode::kWrite;
  options.buffer_size = 4096;
  auto file = make_host_file(fd, std::move(options));
  // The buffer fills with this call's own bytes and nothing of them lands.
  const std::vector<uint8_t> big(10000, 1);
  // The count tells how many of this call's bytes landed, so losing only those gives 0 and no
  // error.
  EXPECT_EQ(*file->write(big), 0u);
  // Earlier bytes held back and lost: the error itself.
  const std::vector<uint8_t> small(1000, 1);
  EXPECT_EQ(*file->write(small), 1000u);
  // An earlier call already reported the 1000 bytes as written, so their loss can only surface as
  // an error here.
  EXPECT_EQ(file->write(big).error(), DosError::kDiskFull);
  file->abandon();
}

}  // namespace
}  // namespace dos
