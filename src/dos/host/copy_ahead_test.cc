#include "dos/host/copy_ahead.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dos/find_data.h"
#include "dos/host/host_drive.h"

namespace dos {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 24;

std::string name_of(int k) { return "F" + std::to_string(100 + k) + ".DAT"; }

std::string content_of(int k, char fill, size_t size) {
  std::string s(size, fill);
  s.replace(0, std::to_string(k).size(), std::to_string(k));
  return s;
}

size_t open_descriptors() {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Copies between two host drives as the DOS services do: the source opened, the copy created
// under the same DOS name, the bytes moved by the drive's own way, the stamp given, closed.
void copy(Drive& from, Drive& to, const std::string& name) {
  Result<std::unique_ptr<DriveFile>> source = from.open({"SRC", name}, OpenMode::kRead);
  ASSERT_TRUE(source) << name;
  Result<DirEntry> entry = from.stat({"SRC", name});
  ASSERT_TRUE(entry) << name;
  Result<std::unique_ptr<DriveFile>> dest = to.create({name}, kAttrArchive);
  ASSERT_TRUE(dest) << name;
  const Result<uint32_t> size = (*source)->seek(0, SeekOrigin::kEnd);
  ASSERT_TRUE(size);
  ASSERT_TRUE((*source)->seek(0, SeekOrigin::kStart));
  uint32_t moved = 0;
  while (moved < *size) {
    const uint32_t step = (*dest)->receive_from(**source, *size - moved);
    ASSERT_GT(step, 0u) << name;
    moved += step;
  }
  ASSERT_TRUE((*dest)->set_stamp(entry->time, entry->date));
  ASSERT_TRUE((*source)->close());
  ASSERT_TRUE((*dest)->close());
}

// Copies made ahead of the program stand for their sources only while those are unchanged; the
// same jobs with the work-ahead off are the measure.
class CopyAheadTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/copy_ahead_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    base_ = dir;
    fs::create_directories(base_ / "from" / "SRC");
    fs::create_directories(base_ / "to");
    for (int k = 0; k < kFiles; ++k) put(k, content_of(k, 'a', 8192));
    // Sources that changed in the last seconds are left to the program.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000 * CopyAhead::kSettleSeconds + 100));
    make_drives();
  }
  void make_drives() {
    HostDriveOptions options;
    options.copy_ahead = GetParam();
    from_ = make_host_drive(base_ / "from", options);
    to_ = make_host_drive(base_ / "to", options);
  }
  void TearDown() override {
    from_.reset();
    to_.reset();
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  void put(int k, const std::string& content) const {
    std::ofstream(base_ / "from" / "SRC" / name_of(k), std::ios::binary) << content;
  }
  std::string copied(int k) const {
    std::ifstream in(base_ / "to" / name_of(k), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names_in_copy() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base_ / "to")) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path base_;
  std::unique_ptr<Drive> from_;
  std::unique_ptr<Drive> to_;
};

TEST_P(CopyAheadTest, EveryCopyHoldsItsSourceAsItIsWhenItIsCopied) {
  copy(*from_, *to_, name_of(0));
  // Time for copies ahead to be made, then sources changed behind them: rewritten in place with
  // as many bytes, grown, cut, replaced by another file.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int k = 1; k <= 4; ++k) put(k, content_of(k, 'b', 8192));
  for (int k = 5; k <= 7; ++k) put(k, content_of(k, 'c', 9000));
  for (int k = 8; k <= 9; ++k) put(k, content_of(k, 'd', 100));
  const fs::path other = base_ / "from" / "SRC" / "OTHER";
  std::ofstream(other, std::ios::binary) << content_of(10, 'e', 8192);
  fs::rename(other, base_ / "from" / "SRC" / name_of(10));

  std::vector<std::string> expected;
  for (int k = 0; k < kFiles; ++k) {
    if (k > 0) copy(*from_, *to_, name_of(k));
    expected.push_back(name_of(k));
  }
  EXPECT_EQ(copied(0), content_of(0, 'a', 8192));
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(copied(k), content_of(k, 'b', 8192)) << k;
  for (int k = 5; k <= 7; ++k) EXPECT_EQ(copied(k), content_of(k, 'c', 9000)) << k;
  for (int k = 8; k <= 9; ++k) EXPECT_EQ(copied(k), content_of(k, 'd', 100)) << k;
  EXPECT_EQ(copied(10), content_of(10, 'e', 8192));
  for (int k = 11; k < kFiles; ++k) EXPECT_EQ(copied(k), content_of(k, 'a', 8192)) << k;
  EXPECT_EQ(names_in_copy(), expected);  // and no temporary left beside them
}

TEST_P(CopyAheadTest, AFileTheProgramWritesItselfHoldsWhatItWrote) {
  copy(*from_, *to_, name_of(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Created and closed: empty.
  Result<std::unique_ptr<DriveFile>> empty = to_->create({name_of(1)}, kAttrArchive);
  ASSERT_TRUE(empty);
  ASSERT_TRUE((*empty)->close());
  // Written by the program's own writes: what it wrote.
  Result<std::unique_ptr<DriveFile>> written = to_->create({name_of(2)}, kAttrArchive);
  ASSERT_TRUE(written);
  const std::string text = "written";
  ASSERT_TRUE(
      (*written)->write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())));
  ASSERT_TRUE((*written)->close());
  // Its size asked before anything is written: 0, as a new file has.
  Result<std::unique_ptr<DriveFile>> asked = to_->create({name_of(3)}, kAttrArchive);
  ASSERT_TRUE(asked);
  const Result<uint32_t> size = (*asked)->seek(0, SeekOrigin::kEnd);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, 0u);
  ASSERT_TRUE((*asked)->close());
  // Given up: gone.
  Result<std::unique_ptr<DriveFile>> abandoned = to_->create({name_of(4)}, kAttrArchive);
  ASSERT_TRUE(abandoned);
  (*abandoned)->abandon();

  EXPECT_EQ(copied(1), "");
  EXPECT_EQ(copied(2), "written");
  EXPECT_EQ(copied(3), "");
  EXPECT_FALSE(fs::exists(base_ / "to" / name_of(4)));
  EXPECT_EQ(names_in_copy(),
            (std::vector<std::string>{name_of(0), name_of(1), name_of(2), name_of(3)}));
}

TEST_P(CopyAheadTest, CopiesNeverTakenLeaveNothingWhenTheDrivesEnd) {
  to_.reset();
  from_.reset();
  const size_t before = open_descriptors();
  make_drives();
  copy(*from_, *to_, name_of(0));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  to_.reset();
  from_.reset();
  EXPECT_EQ(names_in_copy(), std::vector<std::string>{name_of(0)});
  EXPECT_EQ(open_descriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(WorkAhead, CopyAheadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "ahead" : "plain";
                         });

// The engine alone, over a source directory holding A.DAT ("alpha") and an empty destination.
class CopyAheadEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/copy_ahead_engine.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    base_ = dir;
    fs::create_directories(base_ / "src");
    fs::create_directories(base_ / "dst");
    std::ofstream(base_ / "src" / "A.DAT", std::ios::binary) << "alpha";
    src_ = std::make_shared<UniqueFd>(open((base_ / "src").c_str(), O_RDONLY | O_DIRECTORY));
    dst_ = std::make_shared<UniqueFd>(open((base_ / "dst").c_str(), O_RDONLY | O_DIRECTORY));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path base_;
  std::shared_ptr<UniqueFd> src_;
  std::shared_ptr<UniqueFd> dst_;
};

// The engine alone: a copy is taken once, under the name and directory it was made for.
TEST_F(CopyAheadEngineTest, ACopyIsTakenOnceForItsOwnDirectoryAndName) {
  auto other = std::make_shared<UniqueFd>(open((base_ / "dst").c_str(), O_RDONLY | O_DIRECTORY));
  {
    CopyAhead ahead(1, CopyAhead::kSpareBytes, 0);
    ahead.offer(AheadSource{src_, "Z.DAT", {{"A.DAT", "A.DAT", 5}, {"GONE.DAT", "GONE.DAT", 3}}},
                dst_);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(ahead.take(*other, "A.DAT"));  // another descriptor, another directory
    EXPECT_FALSE(ahead.take(*dst_, "GONE.DAT"));
    std::optional<PreparedCopy> copy = ahead.take(*dst_, "A.DAT");
    if (copy) {  // made in time
      char got[8] = {};
      EXPECT_EQ(pread(copy->fd, got, sizeof got, 0), 5);
      EXPECT_EQ(std::string(got), "alpha");
      EXPECT_EQ(copy->own.st_nlink, 0u);  // nothing of it shows in the directory
      close(copy->fd);
    }
    EXPECT_FALSE(ahead.take(*dst_, "A.DAT"));
  }
  EXPECT_TRUE(fs::is_empty(base_ / "dst"));
}

// Where the destination's file system has less room than the spare the work-ahead leaves, nothing
// is copied ahead: the program's own copies meet a full disk exactly as they would without it.
TEST_F(CopyAheadEngineTest, NothingIsCopiedAheadOntoAFileSystemShortOfItsSpare) {
  for (const bool short_of_room : {true, false}) {
    CopyAhead ahead(1, short_of_room ? UINT64_MAX / 2 : 0, 0);
    ahead.offer(AheadSource{src_, "Z.DAT", {{"A.DAT", "A.DAT", 5}}}, dst_);
    // A copy under way is waited for, one still queued is given up: time for the worker to run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<PreparedCopy> copy = ahead.take(*dst_, "A.DAT");
    EXPECT_EQ(copy.has_value(), !short_of_room);
    if (copy) close(copy->fd);
  }
}

// A source that changed in the last seconds is not copied ahead: where the host keeps times in
// whole seconds, a change just after its bytes were taken could leave its status as it was.
TEST_F(CopyAheadEngineTest, ASourceChangedInTheLastSecondsIsLeftToTheProgram) {
  for (const int64_t settle : {CopyAhead::kSettleSeconds, int64_t{0}}) {
    CopyAhead ahead(1, CopyAhead::kSpareBytes, settle);
    ahead.offer(AheadSource{src_, "Z.DAT", {{"A.DAT", "A.DAT", 5}}}, dst_);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<PreparedCopy> copy = ahead.take(*dst_, "A.DAT");
    EXPECT_EQ(copy.has_value(), settle == 0) << settle;
    if (copy) close(copy->fd);
  }
}

// The room a copy ahead needs counts what the program writes before it takes the copy: a file
// that would fit only if the program wrote nothing before it is left to the program.
TEST_F(CopyAheadEngineTest, TheRoomACopyNeedsCountsWhatTheProgramWritesFirst) {
  struct statvfs space {};
  ASSERT_EQ(fstatvfs(dst_->get(), &space), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
  // Wide margins: other tests write to the same file system meanwhile.
  constexpr uint64_t kMargin = uint64_t{1} << 30;
  if (free_bytes < 2 * kMargin) GTEST_SKIP() << "less than 2 GiB free in /tmp";
  for (const uint64_t before : {2 * kMargin, uint64_t{0}}) {
    CopyAhead ahead(1, free_bytes - kMargin, 0);
    ahead.offer(AheadSource{src_, "Z.DAT", {{"A.DAT", "A.DAT", 5, before, 1}}}, dst_);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::optional<PreparedCopy> copy = ahead.take(*dst_, "A.DAT");
    EXPECT_EQ(copy.has_value(), before == 0) << before;
    if (copy) close(copy->fd);
  }
}

}  // namespace
}  // namespace dos
