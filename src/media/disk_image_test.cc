/*
 * Checks the sector cache over a disk by comparing two views: what the image answers and what the
 * raw file under it holds at that moment. Each test gets a fresh four-sector file from the
 * fixture, and some add larger or sparse files beside it. Where the calls made to the disk matter,
 * a fault-injecting disk wraps the raw file: it is handed to the image, and the test keeps a
 * reference to count checks and syncs, list written sectors or make writes fail. The order of
 * calls carries much of the meaning, since a flush ends an operation, empties the held-back
 * sectors and makes the next write ask about protection again.
 */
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
    // Sector n is filled with n + 1, so the file reads 1, 2, 3, 4 by sector; a sector taken from
    // the wrong place shows, and none can pass for a zeroed one.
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
  // The fill stands for a buffer nobody touched: the refused reads must leave it alone.
  std::vector<uint8_t> out(2 * kSectorSize, 0xAA);
  EXPECT_EQ(image.read(4, 1, out), MediaStatus::kOutOfRange);
  // Sector 3 exists, but only 4 - 3 = 1 sector is left from there and 2 are asked for; the whole
  // call is refused rather than cut short.
  EXPECT_EQ(image.read(3, 2, out), MediaStatus::kOutOfRange);
  EXPECT_EQ(image.write(3, 2, out), MediaStatus::kOutOfRange);
  // The first sector is compared with the size before anything is subtracted or added. A check on
  // first + count would wrap to 0 here and let the read through.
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
  // The file still has the fixture's value for sector 2, which is 2 + 1 = 3.
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 3) << "not yet in the file";
  ASSERT_EQ(image.flush(), MediaStatus::kOk);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 0x77);
}

TEST_F(DiskImageTest, DestructionWritesOut) {
  {
    // The inner scope ends the image's life before the file is looked at; its destructor flushes,
    // and there is no explicit flush here.
    DiskImage image(path_);
    ASSERT_EQ(image.write(0, 1, sector_of(0x55)), MediaStatus::kOk);
  }
  EXPECT_EQ(read_file(path_)[0], 0x55);
}

TEST_F(DiskImageTest, ResizeWritesOutFirstAndCutsTheFile) {
  DiskImage image(path_);
  ASSERT_EQ(image.write(1, 1, sector_of(0x66)), MediaStatus::kOk);
  ASSERT_EQ(image.write(3, 1, sector_of(0x44)), MediaStatus::kOk);
  // The resize flushes first, so both sectors reach the file, and then cuts it to sectors 0 and 1.
  // Sector 1 keeps its new contents; sector 3 goes with the end of the file, and its clean copy
  // leaves the cache as well.
  ASSERT_EQ(image.resize(2 * kSectorSize), MediaStatus::kOk);
  const std::vector<uint8_t> bytes = read_file(path_);
  ASSERT_EQ(bytes.size(), 2 * kSectorSize);
  EXPECT_EQ(bytes[kSectorSize], 0x66);
  std::vector<uint8_t> out(kSectorSize);
  EXPECT_EQ(image.read(3, 1, out), MediaStatus::kOutOfRange);
  // Growing again must not bring old contents back: sector 5 lies past the former end and reads as
  // zeros.
  ASSERT_EQ(image.resize(6 * kSectorSize), MediaStatus::kOk);
  ASSERT_EQ(image.read(5, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], 0);
}

TEST_F(DiskImageTest, AMissingFileIsABlankDiskUntilResized) {
  DiskImage image(dir_ / "blank.img");
  EXPECT_FALSE(image.exists());
  EXPECT_EQ(image.size_bytes(), 0u);
  std::vector<uint8_t> out(kSectorSize);
  // Presence is checked before the range, so a blank disk answers kNoFile and not kOutOfRange,
  // although it has 0 sectors.
  EXPECT_EQ(image.read(0, 1, out), MediaStatus::kNoFile);
  EXPECT_EQ(image.write(0, 1, out), MediaStatus::kNoFile);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "blank.img"));
  // The refused read and write created nothing; resize is what makes the file, and the same image
  // object then goes on with it without being reopened.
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
  // Refused at the write itself, not at a later flush, so no sector is held back that could never
  // go out.
  EXPECT_EQ(image.write(0, 1, sector_of(1)), MediaStatus::kWriteProtected);
  EXPECT_EQ(image.resize(kSectorSize), MediaStatus::kWriteProtected);
  EXPECT_EQ(read_file(path_).size(), 4 * kSectorSize);
}

TEST_F(DiskImageTest, AnOpenImageSeesProtectionAndRemovalMeanwhile) {
  struct Case {
    const char* what;
    // Changes the file behind the open image, through the host's file system and not through the
    // image.
    void (*change)(const std::filesystem::path& path);
    // What the first write after the change must return.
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
         // The rename puts a different file of the same size under the same path, so neither the
         // name nor the length tells the two apart; the image must still answer kNoFile.
         std::filesystem::rename(other, p);
       },
       MediaStatus::kNoFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left the file read-only, missing or replaced, so each one starts
    // from a new file.
    std::filesystem::remove(path_);
    ASSERT_TRUE(write_file(path_, std::vector<uint8_t>(4 * kSectorSize)));
    DiskImage image(path_);
    ASSERT_EQ(image.write(0, 1, sector_of(1)), MediaStatus::kOk);
    // The flush also ends the operation. Without it the write below would take the answer already
    // given to the first write and return kOk.
    ASSERT_EQ(image.flush(), MediaStatus::kOk);  // the image is open for writing now
    c.change(path_);
    EXPECT_EQ(image.write(1, 1, sector_of(2)), c.status);
  }
}

TEST_F(DiskImageTest, WriteProtectionIsAskedOncePerOperationNotPerSector) {
  auto disk = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path_));
  // The reference is taken before the move and stays good after it: moving the unique_ptr hands
  // over ownership, while the disk object itself stays where it is and lives as long as the image.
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
    // Twelve writes fall on four sectors. The flush drops the log entries of the first two rounds
    // as stale and writes each sector once, with the values of round 2: 2 * 4 + s, so 8 to 11.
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
  // The value wraps at 256, so sector 256 holds 0 again and sector 450 holds 450 - 256 = 194.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i / kSectorSize);
  ASSERT_TRUE(write_file(big, bytes));
  DiskImage image(big);
  std::vector<uint8_t> out(kSectorSize);
  // One missed sector brings in 64, here 10 to 73, as clean copies. The writes below that hit them
  // turn those copies into held-back sectors in the same places of the pool.
  ASSERT_EQ(image.read(10, 1, out), MediaStatus::kOk);
  // Sectors 11.. are now read ahead; writes over them must win over what was read.
  for (uint64_t s = 5; s < 400; ++s) {
    ASSERT_EQ(image.write(s, 1, sector_of(static_cast<uint8_t>(s + 100))), MediaStatus::kOk);
  }
  // Written a second time after sector 399, sector 7 moves to the end of the order. The write-out
  // therefore has three runs: 5 to 6, 8 to 399, and 7 alone.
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
    // The last byte is checked besides the first, so that a copy shifted by a few bytes or cut
    // short is caught too.
    ASSERT_EQ(after[s * kSectorSize + kSectorSize - 1], expected) << s;
  }
  ASSERT_EQ(image.read(450, 1, out), MediaStatus::kOk);
  EXPECT_EQ(out[0], static_cast<uint8_t>(450));
}

// An image of 4096 sectors storing sectors 0-7 (11h) and 2048-2055 (22h), holes between and
// after.
void make_sparse_image(const std::filesystem::path& sparse) {
  // The helper returns void because ASSERT_ macros return from the function they stand in. Such a
  // return leaves only the helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  ASSERT_TRUE(write_file(sparse, std::vector<uint8_t>(8 * kSectorSize, 0x11)));
  std::filesystem::resize_file(sparse, 4096 * kSectorSize);
  std::vector<uint8_t> far(8 * kSectorSize, 0x22);
  // Opened with r+b, the file keeps its length and contents; w+b would empty it and lose the first
  // eight sectors.
  FILE* file = std::fopen(sparse.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  std::fseek(file, 2048 * kSectorSize, SEEK_SET);
  std::fwrite(far.data(), 1, far.size(), file);
  std::fclose(file);
}

TEST_F(DiskImageTest, ALongRunOverASparseImageReadsItsHolesAsZeros) {
  // Data at the start and far in, holes between: a long read gives the stored sectors, zeros for
  // the holes, and what is held back over either.
  const auto sparse = dir_ / "sparse.img";
  ASSERT_NO_FATAL_FAILURE(make_sparse_image(sparse));
  // Through the file itself, and through a window that starts 1024 sectors in (a partition, or
  // a whole disk as a fixed drive sees it): the holes are found at the window's offset.
  for (const uint64_t offset : {uint64_t{0}, uint64_t{1024}}) {
    SCOPED_TRACE("window at sector " + std::to_string(offset));
    std::shared_ptr<Disk> file = make_raw_file_disk(sparse);
    DiskImage image(offset == 0 ? make_raw_file_disk(sparse)
                                : make_partition_window(file, offset, 4096 - offset));
    std::vector<uint8_t> out(kSectorSize);
    ASSERT_EQ(image.read(0, 1, out), MediaStatus::kOk);
    // Sector 1500 of the file is 1500 - 1024 = 476 in the window. It lies in a hole, so 33h can
    // come only from the held-back write.
    ASSERT_EQ(image.write(1500 - offset, 1, sector_of(0x33)), MediaStatus::kOk);
    const uint64_t count = 4096 - offset;
    // Filled with FFh so that the zeros of the holes have to be put there by the read.
    std::vector<uint8_t> run(count * kSectorSize, 0xFF);
    // With 4096 or 3072 sectors the read is far past the 64 from which the cache is bypassed: the
    // disk fills the buffer in one call, and the one held-back sector is then copied over it.
    ASSERT_EQ(image.read(0, static_cast<uint32_t>(count), run), MediaStatus::kOk);
    for (uint64_t at = 0; at < count; ++at) {
      // Expected values go by the sector in the file, not in the window. At offset 1024 the data
      // at 2048 turns up at window sector 1024, and sectors 0 to 7 are not seen at all.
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
  // Two sectors need 1024 bytes and the buffer has 512. The size is checked first, before the disk
  // is asked anything.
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
  // Two sectors get through and the third fails: 3 completes its run, 1 is written, and 2 breaks
  // the second run. Only whole runs count as written, so both 1 and 2 stay held back although 1
  // has reached the file.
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
  // The second sync finds nothing held back and nothing written since the first one succeeded, so
  // it returns without a call to the disk.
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
  // Both sectors form one run, of which the fault below lets only sector 1 through.
  ASSERT_EQ(image.write(1, 2, std::vector<uint8_t>(2 * kSectorSize, 0x46)), MediaStatus::kOk);
  fault.fail_writes_after(1);
  EXPECT_EQ(image.sync(), MediaStatus::kIoError);
  fault.clear_faults();
  EXPECT_EQ(image.sync(), MediaStatus::kOk);
  // One sync from before the fault and one after it. The failed call returned at its flush and
  // never got to the medium, but that flush had already marked the disk as changed.
  EXPECT_EQ(fault.syncs(), 2);
  EXPECT_EQ(read_file(path_)[2 * kSectorSize], 0x46);
}

}  // namespace
}  // namespace media

namespace media {
namespace {

// Sector s as its version v writes it: every byte tells both, so a sector written to another
// place, or an older version, shows.
std::vector<uint8_t> version_of(uint64_t s, uint32_t v) {
  // Bytes count up from s * 7 + v * 13, modulo 256. Sector 10 starts with 83 in version 1 and 96
  // in version 2, and sector 11 starts with 90 in version 1.
  std::vector<uint8_t> bytes(kSectorSize);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(s * 7 + v * 13 + i);
  return bytes;
}

TEST_F(DiskImageTest, AWriteOutGivesEveryLastWriteInItsOrderHoweverTheSectorsCame) {
  // One step: count sectors written from first on (one call, or one call per sector from the
  // last down), or a flush (count 0).
  struct Step {
    // Ignored when count is 0, as in the {0, 0} steps.
    uint64_t first;
    uint32_t count;
    bool one_by_one_downwards = false;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    int repeat = 1;  // times the steps are taken
  };
  // The first case crosses the pool's blocks of 1024 sectors and goes out as runs of 1024, 1024
  // and 452. Written downwards, no sector follows the one before, so each is its own run. In the
  // third, 5 and 7 keep their earlier places, so run 3 to 8 has to be gathered in the staging
  // buffer. The fourth makes 21 sector writes a round, which forces the log to be compacted many
  // times, and ends in the order 42, 43, 40, 41.
  const std::vector<Case> cases = {
      {"a run longer than the cache keeps in one piece", {{10, 2500}, {0, 0}}},
      {"sectors written from the last down", {{100, 300, true}, {0, 0}}},
      {"a run over sectors already held, in other places",
       {{5, 1}, {500, 1}, {7, 1}, {3, 6}, {499, 3}}},
      {"a few sectors written again and again",
       {{40, 4}, {40, 4}, {42, 1}, {40, 4}, {41, 1}, {40, 4}, {43, 1}, {40, 2}},
       3000},
      {"runs written out and others written into the places they left",
       {{0, 700}, {0, 0}, {690, 200, true}, {1000, 100}, {0, 0}, {5, 50}, {0, 0}}},
  };
  // Must stay at or below the 4096 sectors past which write() flushes by itself. The test's own
  // list of held-back sectors is emptied only at its explicit flushes and would otherwise no
  // longer match. It also has to cover the farthest step, which ends at sector 2509.
  constexpr uint64_t kSectors = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir_ / "versions.img";
    std::vector<uint8_t> expected(kSectors * kSectorSize, 0);
    ASSERT_TRUE(write_file(path, expected));
    auto faulty = std::make_unique<testing_media::FaultInjectingDisk>(make_raw_file_disk(path));
    testing_media::FaultInjectingDisk& seen = *faulty;
    DiskImage image(std::move(faulty));
    std::vector<uint32_t> version(kSectors, 0);
    // The sectors held back, in the order of their last write.
    std::vector<uint64_t> order;
    std::vector<uint64_t> written_out;
    // Does each write twice: through the image, and in a plain model made of the expected file
    // contents and the expected order.
    const auto write_one = [&](uint64_t s, uint32_t count, const std::vector<uint8_t>& bytes) {
      ASSERT_EQ(image.write(s, count, bytes), MediaStatus::kOk);
      for (uint64_t k = s; k < s + count; ++k) {
        // A sector written again leaves its old position and goes to the end, as only its last
        // write counts for the order.
        std::erase(order, k);
        order.push_back(k);
        std::copy_n(bytes.begin() + static_cast<long>((k - s) * kSectorSize), kSectorSize,
                    expected.begin() + static_cast<long>(k * kSectorSize));
      }
    };
    for (int round = 0; round < c.repeat; ++round) {
      for (const Step& step : c.steps) {
        if (step.count == 0) {
          ASSERT_EQ(image.flush(), MediaStatus::kOk);
          written_out.insert(written_out.end(), order.begin(), order.end());
          order.clear();
          continue;
        }
        if (step.one_by_one_downwards) {
          // The test compares before it decrements, so {100, 300} runs from 399 down to 100, and
          // the unsigned counter would stop correctly even with first at 0.
          for (uint64_t s = step.first + step.count; s-- > step.first;) {
            write_one(s, 1, version_of(s, ++version[s]));
          }
          continue;
        }
        std::vector<uint8_t> bytes;
        // Every sector of the run gets its own next version, yet all of them go to the image in a
        // single call.
        for (uint64_t s = step.first; s < step.first + step.count; ++s) {
          const std::vector<uint8_t> one = version_of(s, ++version[s]);
          bytes.insert(bytes.end(), one.begin(), one.end());
        }
        write_one(step.first, step.count, bytes);
      }
    }
    // For the cases without a {0, 0} step this is the only write-out. Where the steps already end
    // in a flush, order is empty and nothing is added.
    ASSERT_EQ(image.flush(), MediaStatus::kOk);
    written_out.insert(written_out.end(), order.begin(), order.end());
    EXPECT_EQ(seen.written(), written_out) << "each write-out in the order of the last writes";
    EXPECT_TRUE(read_file(path) == expected) << "every sector holds its last write";
    std::vector<uint8_t> back(kSectors * kSectorSize);
    // Pieces of 50 sectors stay under the 64 from which reads go past the cache, so this pass uses
    // the clean copies left by short runs and the read-ahead.
    for (uint64_t s = 0; s < kSectors; s += 50) {
      ASSERT_EQ(image.read(s, 50, std::span<uint8_t>(back).subspan(s * kSectorSize)),
                MediaStatus::kOk);
    }
    EXPECT_TRUE(back == expected) << "the cache reads back what it wrote out";
  }
}

TEST_F(DiskImageTest, SectorsReadOneAtATimeAroundTheHolesOfASparseImage) {
  // Stored sectors 0-7 and 2048-2055 of 4096, holes between and after: a read of one sector
  // reads ahead across the edges of both.
  const auto sparse = dir_ / "sparse.img";
  ASSERT_NO_FATAL_FAILURE(make_sparse_image(sparse));
  const auto expected = [](uint64_t s) -> uint8_t {
    return s < 8 ? 0x11 : (s >= 2048 && s < 2056) ? 0x22 : 0;
  };
  DiskImage image(sparse);
  std::vector<uint8_t> out(kSectorSize, 0xFF);
  // The order decides which reads miss. Sector 6 brings in 6 to 69, which serves 7 and 8; 70 is
  // the first one after that. Sector 2000 brings in 2000 to 2063, with both edges of the far data
  // inside. At 4095 only one sector is left to read, and 0 misses again although its neighbours
  // from 6 on are cached.
  for (const uint64_t s :
       {uint64_t{6}, uint64_t{7}, uint64_t{8}, uint64_t{70}, uint64_t{2000}, uint64_t{2047},
        uint64_t{2048}, uint64_t{2055}, uint64_t{2056}, uint64_t{4095}, uint64_t{0}}) {
    SCOPED_TRACE("sector " + std::to_string(s));
    ASSERT_EQ(image.read(s, 1, out), MediaStatus::kOk);
    EXPECT_EQ(out[0], expected(s));
    EXPECT_EQ(out[kSectorSize - 1], expected(s));
  }
  // Straight from the file too, over both edges of the far data at once.
  std::unique_ptr<Disk> file = make_raw_file_disk(sparse);
  // Sectors 2040 to 2059: eight from the hole, eight stored ones, then four from the hole behind
  // them.
  std::vector<uint8_t> run(20 * kSectorSize, 0xFF);
  ASSERT_EQ(file->read(2040, 20, run), MediaStatus::kOk);
  for (uint64_t at = 0; at < 20; ++at) {
    ASSERT_EQ(run[at * kSectorSize], expected(2040 + at)) << at;
    ASSERT_EQ(run[at * kSectorSize + kSectorSize - 1], expected(2040 + at)) << at;
  }
}

}  // namespace
}  // namespace media
