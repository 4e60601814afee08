#include "media/disk_image.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "media/partition_window.h"
#include "media/raw_file_disk.h"
#include "testing/media/fault_injecting_disk.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace media {
namespace {

using testing_media::read_file;
using testing_media::ScratchDir;
using testing_media::write_file;

std::vector<uint8_t> sector_of(uint8_t fill) { return std::vector<uint8_t>(kSectorSize, fill); }

class DiskImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "disk.img";
    std::vector<uint8_t> bytes(4 * kSectorSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kSectorSize + 1);
    ASSERT_TRUE(write_file(path_, bytes));
  }

  ScratchDir dir_;
  std::filesystem::path path_;
};

TEST_F(DiskImageTest, ReadsSectorsOfTheFile) {
  DiskImage image(path_);
  EXPECT_TRUE(image.exists());
  EXPECT_EQ(image.size_bytes(), 4 * kSectorSize);
  EXPECT_EQ(image.sector_count(), 4u);
  std::vector<uint8_t> out(2 * kSectorSize);
  ASSERT_EQ(image.read(1, 2, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 2);
  EXPECT_EQ(out[kSectorSize], 3);
}

TEST_F(DiskImageTest, SectorsPastTheEndAreOutOfRange) {
  DiskImage image(path_);
  std::vector<uint8_t> out(2 * kSectorSize, 0xAA);
  EXPECT_EQ(image.read(4, 1, out), MediaStatus::kOutOfRange);
  EXPECT_EQ(image.read(3, 2, out), MediaStatus::kOutOfRange);
  EXPECT_EQ(image.write(3, 2, out), MediaStatus::kOutOfRange);
  EXPECT_EQ(image.read(UINT64_MAX, 1, out), MediaStatus::kOutOfRange);
  EXPECT_EQ(out[0], 0xAA) << "an unreadable sector is never handed out as zeros";
  EXPECT_EQ(read_file(path_).size(), 4 * kSectorSize) << "only resize grows an image";
}

TEST_F(DiskImageTest, WritesAreHeldBackUntilFlush) {
  DiskImage image(path_);
  ASSERT_EQ(image.write(2, 1, sector_of(0x77)), MediaStatus::kOk);
  std::vector<uint8_t> out(kSectorSize);
  ASSERT_EQ(image.read(2, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 0x77) << "a held-back write is what the disk reads";
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 3) << "not yet in the file";
  ASSERT_EQ(image.flush(), MediaStatus::kOk);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 0x77);
}

TEST_F(DiskImageTest, DestructionWritesOut) {
  {
    DiskImage image(path_);
    ASSERT_EQ(image.write(0, 1, sector_of(0x55)), MediaStatus::kOk);
  }
  EXPECT_EQ(read_file(path_)[0], 0x55);
}

TEST_F(DiskImageTest, ResizeWritesOutFirstAndCutsTheFile) {
  DiskImage image(path_);
  ASSERT_EQ(image.write(1, 1, sector_of(0x66)), MediaStatus::kOk);
  ASSERT_EQ(image.write(3, 1, sector_of(0x44)), MediaStatus::kOk);
  ASSERT_EQ(image.resize(2 * kSectorSize), MediaStatus::kOk);
  const std::vector<uint8_t> bytes = read_file(path_);
  ASSERT_EQ(bytes.size(), 2 * kSectorSize);
  EXPECT_EQ(bytes[kSectorSize], 0x66);
  std::vector<uint8_t> out(kSectorSize);
  EXPECT_EQ(image.read(3, 1, out), MediaStatus::kOutOfRange);
  ASSERT_EQ(image.resize(6 * kSectorSize), MediaStatus::kOk);
  ASSERT_EQ(image.read(5, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 0);
}

TEST_F(DiskImageTest, AMissingFileIsABlankDiskUntilResized) {
  DiskImage image(dir_ / "blank.img");
  EXPECT_FALSE(image.exists());
  EXPECT_EQ(image.size_bytes(), 0u);
  std::vector<uint8_t> out(kSectorSize);
  EXPECT_EQ(image.read(0, 1, out), MediaStatus::kNoFile);
  EXPECT_EQ(image.write(0, 1, out), MediaStatus::kNoFile);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "blank.img"));
  ASSERT_EQ(image.resize(1440 * kSectorSize), MediaStatus::kOk);
  EXPECT_TRUE(image.exists());
  EXPECT_EQ(image.sector_count(), 1440u);
  ASSERT_EQ(image.write(1439, 1, sector_of(9)), MediaStatus::kOk);
  ASSERT_EQ(image.flush(), MediaStatus::kOk);
  EXPECT_EQ(read_file(dir_ / "blank.img")[1439 * kSectorSize], 9);
}

TEST_F(DiskImageTest, NoOwnerWriteBitIsWriteProtection) {
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  DiskImage image(path_);
  EXPECT_TRUE(image.write_protected());
  std::vector<uint8_t> out(kSectorSize);
  EXPECT_EQ(image.read(0, 1, out), MediaStatus::kOk);
  EXPECT_EQ(image.write(0, 1, sector_of(1)), MediaStatus::kWriteProtected);
  EXPECT_EQ(image.resize(kSectorSize), MediaStatus::kWriteProtected);
  EXPECT_EQ(read_file(path_).size(), 4 * kSectorSize);
}

TEST_F(DiskImageTest, AnOpenImageSeesProtectionAndRemovalMeanwhile) {
  struct Case {
    const char* what;
    void (*change)(const std::filesystem::path& path);
    MediaStatus status;
  };
  const Case cases[] = {
      {"write-protected", [](const std::filesystem::path& p) { ::chmod(p.c_str(), 0444); },
       MediaStatus::kWriteProtected},
      {"removed", [](const std::filesystem::path& p) { std::filesystem::remove(p); },
       MediaStatus::kNoFile},
      {"replaced",
       [](const std::filesystem::path& p) {
         const std::filesystem::path other = p.string() + ".new";
         write_file(other, std::vector<uint8_t>(4 * kSectorSize));
         std::filesystem::rename(other, p);
       },
       MediaStatus::kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path_);
    ASSERT_TRUE(write_file(path_, std::vector<uint8_t>(4 * kSectorSize)));
    DiskImage image(path_);
    ASSERT_EQ(image.write(0, 1, sector_of(1)), MediaStatus::kOk);
    ASSERT_EQ(image.flush(), MediaStatus::kOk);  // the image is open for writing now
    c.change(path_);
    EXPECT_EQ(image.write(1, 1, sector_of(2)), c.status);
  }
}

TEST_F(DiskImageTest, WriteProtectionIsAskedOncePerOperationNotPerSector) {
  auto disk = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path_));
  testing_media::FaultInjectingDisk& seen = *disk;
  DiskImage image(std::move(disk));
  for (uint64_t s = 0; s < 4; ++s) ASSERT_EQ(image.write(s, 1, sector_of(1)), MediaStatus::kOk);
  EXPECT_EQ(seen.writable_checks(), 1);
  ASSERT_EQ(image.flush(), MediaStatus::kOk);  // the operation ends
  seen.set_write_protected(true);
  EXPECT_EQ(image.write(0, 1, sector_of(2)), MediaStatus::kWriteProtected)
      << "the next operation asks again";
  EXPECT_EQ(seen.writable_checks(), 2);
}

TEST_F(DiskImageTest, WritesGoOutInTheOrderOfTheirLastWrite) {
  // Many writes push the oldest out early; what reaches the file is always a prefix of the
  // writes in order, and the final state is every last write.
  DiskImage image(path_);
  for (int round = 0; round < 3; ++round) {
    for (uint64_t s = 0; s < 4; ++s) {
      ASSERT_EQ(image.write(s, 1, sector_of(static_cast<uint8_t>(round * 4 + s))),
                MediaStatus::kOk);
    }
  }
  ASSERT_EQ(image.flush(), MediaStatus::kOk);
  const std::vector<uint8_t> bytes = read_file(path_);
  for (uint64_t s = 0; s < 4; ++s) EXPECT_EQ(bytes[s * kSectorSize], 8 + s);
}

TEST_F(DiskImageTest, LongRunsAndReadAheadKeepEverySectorInPlace) {
  const auto big = dir_ / "big.img";
  std::vector<uint8_t> bytes(600 * kSectorSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kSectorSize);
  ASSERT_TRUE(write_file(big, bytes));
  DiskImage image(big);
  std::vector<uint8_t> out(kSectorSize);
  ASSERT_EQ(image.read(10, 1, out), MediaStatus::kOk);
  // Sectors 11.. are now read ahead; writes over them must win over what was read.
  for (uint64_t s = 5; s < 400; ++s) {
    ASSERT_EQ(image.write(s, 1, sector_of(static_cast<uint8_t>(s + 100))), MediaStatus::kOk);
  }
  ASSERT_EQ(image.write(7, 1, sector_of(0xEE)), MediaStatus::kOk);
  ASSERT_EQ(image.read(12, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 112);
  ASSERT_EQ(image.flush(), MediaStatus::kOk);
  const std::vector<uint8_t> after = read_file(big);
  for (uint64_t s = 0; s < 600; ++s) {
    const uint8_t expected = s == 7                ? 0xEE
                             : (s >= 5 && s < 400) ? static_cast<uint8_t>(s + 100)
                                                   : static_cast<uint8_t>(s);
    ASSERT_EQ(after[s * kSectorSize], expected) << s;
    ASSERT_EQ(after[s * kSectorSize + kSectorSize - 1], expected) << s;
  }
  ASSERT_EQ(image.read(450, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], static_cast<uint8_t>(450));
}

TEST_F(DiskImageTest, ALongRunOverASparseImageReadsItsHolesAsZeros) {
  // Data at the start and far in, holes between: a long read gives the stored sectors, zeros for
  // the holes, and what is held back over either.
  const auto sparse = dir_ / "sparse.img";
  ASSERT_TRUE(write_file(sparse, std::vector<uint8_t>(8 * kSectorSize, 0x11)));
  std::filesystem::resize_file(sparse, 4096 * kSectorSize);
  {
    std::vector<uint8_t> far(8 * kSectorSize, 0x22);
    FILE* file = std::fopen(sparse.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fseek(file, 2048 * kSectorSize, SEEK_SET);
    std::fwrite(far.data(), 1, far.size(), file);
    std::fclose(file);
  }
  // Through the file itself, and through a window that starts 1024 sectors in (a partition, or
  // a whole disk as a fixed drive sees it): the holes are found at the window's offset.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{1024}}) {
    SCOPED_TRACE("window at sector " + std::to_string(offset));
    std::shared_ptr<Disk> file = make_raw_file_disk(sparse);
    DiskImage image(offset == 0 ? make_raw_file_disk(sparse)
                                : make_partition_window(file, offset, 4096 - offset));
    std::vector<uint8_t> out(kSectorSize);
    ASSERT_EQ(image.read(0, 1, out), MediaStatus::kOk);
    ASSERT_EQ(image.write(1500 - offset, 1, sector_of(0x33)), MediaStatus::kOk);
    const uint64_t count = 4096 - offset;
    std::vector<uint8_t> run(count * kSectorSize, 0xFF);
    ASSERT_EQ(image.read(0, static_cast<uint32_t>(count), run), MediaStatus::kOk);
    for (uint64_t at = 0; at < count; ++at) {
      const uint64_t s = at + offset;
      const uint8_t expected = s < 8 ? 0x11 : s == 1500 ? 0x33 : (s >= 2048 && s < 2056) ? 0x22 : 0;
      ASSERT_EQ(run[at * kSectorSize], expected) << s;
      ASSERT_EQ(run[at * kSectorSize + kSectorSize - 1], expected) << s;
    }
  }
}

TEST_F(DiskImageTest, GenerationCountsRawWrites) {
  DiskImage image(path_);
  const uint64_t before = image.generation();
  image.note_raw_write();
  image.note_raw_write();
  EXPECT_EQ(image.generation(), before + 2);
}

TEST_F(DiskImageTest, AShortBufferIsRefused) {
  DiskImage image(path_);
  std::vector<uint8_t> out(kSectorSize);
  EXPECT_EQ(image.read(0, 2, out), MediaStatus::kIoError);
  EXPECT_EQ(image.write(0, 2, out), MediaStatus::kIoError);
}

}  // namespace
}  // namespace media

namespace media {
namespace {

TEST_F(DiskImageTest, AFailedWriteOutKeepsWhatIsStillUnwrittenInOrder) {
  auto faulty = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path_));
  testing_media::FaultInjectingDisk& fault = *faulty;
  DiskImage image(std::move(faulty));
  // Sectors 3, 1, 2 written in that order; 3 is not next to 1, so they go out as two runs.
  ASSERT_EQ(image.write(3, 1, sector_of(0x33)), MediaStatus::kOk);
  ASSERT_EQ(image.write(1, 1, sector_of(0x11)), MediaStatus::kOk);
  ASSERT_EQ(image.write(2, 1, sector_of(0x22)), MediaStatus::kOk);
  fault.fail_writes_after(2);
  EXPECT_EQ(image.flush(), MediaStatus::kIoError);
  EXPECT_EQ(read_file(path_)[3 * kSectorSize], 0x33);
  EXPECT_EQ(read_file(path_)[1 * kSectorSize], 0x11);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 3) << "the sector after the fault is not written";
  std::vector<uint8_t> out(kSectorSize);
  ASSERT_EQ(image.read(2, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 0x22) << "the unwritten sector is still held";
  fault.clear_faults();
  EXPECT_EQ(image.flush(), MediaStatus::kOk);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 0x22);
  // The run that failed is written again whole.
  EXPECT_EQ(fault.written(), (std::vector<uint64_t>{3, 1, 1, 2}));
}

TEST_F(DiskImageTest, SyncWritesOutAndMakesItDurable) {
  auto faulty = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path_));
  testing_media::FaultInjectingDisk& fault = *faulty;
  DiskImage image(std::move(faulty));
  ASSERT_EQ(image.write(0, 1, sector_of(0x44)), MediaStatus::kOk);
  EXPECT_EQ(image.sync(), MediaStatus::kOk);
  EXPECT_EQ(fault.syncs(), 1);
  EXPECT_EQ(read_file(path_)[0], 0x44);
  // Nothing new: the medium holds it all already and is not asked again.
  EXPECT_EQ(image.sync(), MediaStatus::kOk);
  EXPECT_EQ(fault.syncs(), 1);
  ASSERT_EQ(image.write(1, 1, sector_of(0x45)), MediaStatus::kOk);
  EXPECT_EQ(image.sync(), MediaStatus::kOk);
  EXPECT_EQ(fault.syncs(), 2);
}

TEST_F(DiskImageTest, ASyncAfterAFailedWriteOutAsksTheMediumAgain) {
  auto faulty = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path_));
  testing_media::FaultInjectingDisk& fault = *faulty;
  DiskImage image(std::move(faulty));
  ASSERT_EQ(image.write(0, 1, sector_of(0x44)), MediaStatus::kOk);
  ASSERT_EQ(image.sync(), MediaStatus::kOk);
  ASSERT_EQ(image.write(1, 2, std::vector<uint8_t>(2 * kSectorSize, 0x46)), MediaStatus::kOk);
  fault.fail_writes_after(1);
  EXPECT_EQ(image.sync(), MediaStatus::kIoError);
  fault.clear_faults();
  EXPECT_EQ(image.sync(), MediaStatus::kOk);
  EXPECT_EQ(fault.syncs(), 2);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 0x46);
}

}  // namespace
}  // namespace media
