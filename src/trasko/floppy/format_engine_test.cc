/*
 * Formats floppy image files through format_disk and checks three results: the returned status,
 * the BIOS calls made on the way and the bytes left on the image. Each test first builds a drive
 * with drive_a, then plants bad tracks, failing writes or removed BIOS functions where it needs
 * them, and formats through the fixture or straight through format_disk. Where a fault cannot be
 * planted that way, a small wrapper class overrides a single BIOS call. The call log counts
 * attempts, so retry limits and early exits are checked exactly. The fixture's slot, BIOS and
 * fault layer refer to one another and must be built and torn down in order.
 */
#include "trasko/floppy/format_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "bios/image_diskette_bios.h"
#include "testing/bios/fault_injecting_bios.h"
#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"
#include "trasko/floppy/boot_block.h"
#include "trasko/floppy/media_table.h"

namespace trasko {
namespace {

using media::FloppyType;
using testkit::FaultInjectingBios;

// Function numbers under which the fault-injecting BIOS logs its calls; 17h and 18h, the media
// settings, are written out where they are counted.
constexpr uint8_t kWrite = 0x03, kVerify = 0x04, kFormat = 0x05, kReset = 0x00;

// A medium paired with the drive of the same capacity, and the length its image file must have.
struct MediumCase {
  Medium medium;
  uint16_t size_kb;
  FloppyType drive;
  uint64_t bytes;
};
// bytes is size_kb * 1024, as 360 * 1024 = 368640. The order counts: later tests take entries by
// index, 0 for 360K up to 3 for 1.44M.
constexpr MediumCase kMedia[] = {
    {Medium::k360K, 360, FloppyType::k360K, 368640},
    {Medium::k1200K, 1200, FloppyType::k1200K, 1228800},
    {Medium::k720K, 720, FloppyType::k720K, 737280},
    {Medium::k1440K, 1440, FloppyType::k1440K, 1474560},
};

// FAT12 entry n of a FAT image.
uint16_t fat_entry(const uint8_t* fat, uint32_t n) {
  // Two 12-bit entries share three bytes, so entry n begins at byte n * 3 / 2, rounded down. Entry
  // 5 begins at byte 7, whose low four bits belong to entry 4.
  const uint32_t at = n * 3 / 2;
  // Reads two bytes, so the caller must keep n small enough for at + 1 to stay inside the FAT.
  const uint16_t word = static_cast<uint16_t>(fat[at] | (fat[at + 1] << 8));
  // An even entry is the low 12 bits of the word, an odd one the high 12. For entry 5 marked bad,
  // bytes 70h FFh give FF70h, and the shift leaves FF7h.
  return n % 2 == 0 ? word & 0x0FFF : word >> 4;
}

// A floppy drive A: over an image file, the diskette BIOS over it and a fault-injecting BIOS over
// that, which the engine is given.
class FormatEngineTest : public ::testing::Test {
 protected:
  // Replaces the whole drive, so planted faults and call counts start afresh. The image path stays
  // the same, which is why tests that need a blank start remove the file before calling this.
  FaultInjectingBios& drive_a(FloppyType type) {
    // Outermost layer first: faults_ refers to *bios_, and bios_ holds a pointer to the slot, so
    // neither may outlive what it stands on when slot_ is replaced.
    faults_.reset();
    bios_.reset();
    slot_ = std::make_unique<media::FloppySlot>(type, *media::DiskSeries::parse(image().string()));
    bios_ = std::make_unique<bios::ImageDisketteBios>(
        std::array<media::FloppySlot*, 2>{slot_.get(), nullptr});
    faults_ = std::make_unique<FaultInjectingBios>(*bios_);
    return *faults_;
  }
  // Needs drive_a first, since faults_ is null until then. The AAh fill makes leftovers visible: a
  // FAT byte the engine failed to clear would reach the disk as AAh and break the zero checks.
  uint16_t format(uint16_t size_kb) {
    buffer_.fill(0xAA);  // the engine clears what it uses
    return format_disk(*faults_, 0, size_kb, buffer_);
  }
  std::filesystem::path image() const { return scratch_ / "a.img"; }
  // The image as it is on the host once the disk is written out.
  std::vector<uint8_t> image_bytes() {
    // Without the flush the host file could lag behind what the engine wrote. The check is
    // non-fatal, so the file is read even if the flush fails.
    EXPECT_EQ(slot_->disk()->flush(), media::MediaStatus::kOk);
    return testing_media::read_file(image());
  }
  // A reference to the live table, not a snapshot. Tests copy it into a value named before, or the
  // later comparison would compare the table with itself.
  const bios::DisketteParameterTable& table() { return bios_->parameter_table(); }

  // Members are destroyed in reverse order, so the fault layer goes before the BIOS, the BIOS
  // before the slot and the slot before the scratch directory. Keep this order when adding
  // members.
  testing_media::ScratchDir scratch_;
  std::unique_ptr<media::FloppySlot> slot_;
  std::unique_ptr<bios::ImageDisketteBios> bios_;
  std::unique_ptr<FaultInjectingBios> faults_;
  std::array<uint8_t, kFormatBufferSize> buffer_{};
};

TEST_F(FormatEngineTest, SizesTheDriveCannotTakeReturn7AndTouchNothing) {
  struct Case {
    FloppyType drive;
    uint16_t size_kb;
    uint16_t status;
  };
  // Status 0 rows show what each drive takes: the 1.2M drive also takes 360K and the 1.44M drive
  // also takes 720K. Sizes 0 and 500 match no medium, and a missing drive gives 5 before the size
  // is looked at.
  const Case cases[] = {
      {FloppyType::k360K, 360, 0},   {FloppyType::k360K, 1200, 7},  {FloppyType::k360K, 720, 7},
      {FloppyType::k360K, 1440, 7},  {FloppyType::k1200K, 1200, 0}, {FloppyType::k1200K, 360, 0},
      {FloppyType::k1200K, 720, 7},  {FloppyType::k1200K, 1440, 7}, {FloppyType::k720K, 720, 0},
      {FloppyType::k720K, 360, 7},   {FloppyType::k720K, 1200, 7},  {FloppyType::k720K, 1440, 7},
      {FloppyType::k1440K, 1440, 0}, {FloppyType::k1440K, 720, 0},  {FloppyType::k1440K, 360, 7},
      {FloppyType::k1440K, 1200, 7}, {FloppyType::k1440K, 0, 7},    {FloppyType::k1440K, 500, 7},
      {FloppyType::kNone, 1440, 5},
  };
  for (const Case& c : cases) {
    // An image left by an earlier successful row would make the check for a missing file fail.
    std::filesystem::remove(image());
    drive_a(c.drive);
    const bios::DisketteParameterTable before = table();
    EXPECT_EQ(format(c.size_kb), c.status) << int(c.drive) << " " << c.size_kb;
    EXPECT_EQ(table(), before);
    if (c.status != 0) {
      // format_disk refuses before it builds the engine, whose first act is a reset, so even the
      // reset count stays 0.
      EXPECT_EQ(faults_->count(kReset), 0);
      EXPECT_EQ(faults_->count(kFormat), 0);
      EXPECT_FALSE(std::filesystem::exists(image()));
    }
  }
}

TEST_F(FormatEngineTest, CleanDiskOfEveryMedium) {
  for (const MediumCase& m : kMedia) {
    SCOPED_TRACE(m.size_kb);
    std::filesystem::remove(image());
    drive_a(m.drive);
    const bios::DisketteParameterTable before = table();
    ASSERT_EQ(format(m.size_kb), kFormatComplete);
    EXPECT_EQ(table(), before);

    const MediaRecord& r = media_record(m.medium);
    const std::vector<uint8_t> disk = image_bytes();
    // Fatal on a mismatch, because the pointers below run through the whole image and would leave
    // a shorter one.
    ASSERT_EQ(disk.size(), m.bytes);
    const size_t fat_bytes = size_t{r.sectors_per_fat()} * 512;
    // The boot sector fills the first 512 bytes; the two FATs, the root directory and the data
    // area follow without gaps.
    const uint8_t* fat1 = disk.data() + 512;
    const uint8_t* fat2 = fat1 + fat_bytes;
    EXPECT_EQ(fat1[0], r.media_descriptor());
    EXPECT_EQ(fat1[1], 0xFF);
    EXPECT_EQ(fat1[2], 0xFF);
    // Entries 0 and 1 take up the first three bytes, so a clean FAT is zero from byte 3 on.
    EXPECT_TRUE(std::all_of(fat1 + 3, fat1 + fat_bytes, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(fat1, fat1 + fat_bytes, fat2));
    const uint8_t* root = fat2 + fat_bytes;
    EXPECT_TRUE(std::all_of(root, root + r.root_sectors() * 512, [](uint8_t b) { return b == 0; }));
    // The data area is freshly formatted: the filler byte.
    const uint8_t* data = root + r.root_sectors() * 512;
    EXPECT_TRUE(std::all_of(data, disk.data() + disk.size(), [](uint8_t b) { return b == 0xF6; }));

    std::array<uint8_t, 512> boot{};
    // The expected sector comes from the same builder the engine uses, so the comparison proves
    // that it landed in sector 1 unchanged. The literal bytes below check its content
    // independently.
    build_boot_sector(r, boot);
    EXPECT_TRUE(std::equal(boot.begin(), boot.end(), disk.begin()));
    EXPECT_EQ(disk[0], 0xEB);
    EXPECT_EQ(disk[510], 0x55);
    EXPECT_EQ(disk[511], 0xAA);
  }
}

TEST_F(FormatEngineTest, ParameterTableIsPatchedWhileTracksAreFormatted) {
  // A BIOS that notes bytes 4 and 7 of the table at each format.
  class TableSpy final : public bios::DisketteBiosWrapper {
   public:
    using DisketteBiosWrapper::DisketteBiosWrapper;
    uint8_t format_track(uint8_t drive, uint8_t cylinder, uint8_t head, uint8_t sectors,
                         std::span<const bios::AddressField> fields) override {
      // The table must be read at the moment of the call: by the time format_disk returns, the old
      // values are back.
      seen.push_back({parameter_table()[4], parameter_table()[7]});
      return DisketteBiosWrapper::format_track(drive, cylinder, head, sectors, fields);
    }
    std::vector<std::array<uint8_t, 2>> seen;
  };
  for (const MediumCase& m : kMedia) {
    drive_a(FloppyType::k1440K);
    // Puts the 360K and 720K disks into the larger drives, so the patched values have to follow
    // the medium and not the drive.
    const FloppyType drive = m.medium == Medium::k360K || m.medium == Medium::k1200K
                                 ? FloppyType::k1200K
                                 : FloppyType::k1440K;
    drive_a(drive);
    TableSpy spy(*bios_);
    const bios::DisketteParameterTable before = table();
    ASSERT_EQ(format_disk(spy, 0, m.size_kb, buffer_), 0);
    const MediaRecord& r = media_record(m.medium);
    // One format per track on two heads, with no retries on a good disk: 80 cylinders give 160
    // calls.
    ASSERT_EQ(spy.seen.size(), size_t{r.cylinders()} * 2);
    for (const auto& bytes : spy.seen) {
      EXPECT_EQ(bytes[0], r.sectors_per_track());
      EXPECT_EQ(bytes[1], r.format_gap());
    }
    EXPECT_EQ(table(), before);
  }
}

TEST_F(FormatEngineTest, CylinderZeroFailuresAfterFiveAttempts) {
  struct Case {
    const char* name;
    uint8_t cylinder0_head;
    FaultInjectingBios::TrackOp op;
    uint8_t bios_status;
    uint16_t status;
  };
  using Op = FaultInjectingBios::TrackOp;
  // Statuses 03h and 80h come back as they are, while the other BIOS errors turn into 10. Both
  // heads and both operations are covered, as cylinder 0 has to pass all four steps.
  const Case cases[] = {
      {"format head 0 CRC", 0, Op::kFormat, bios::kStatusBadCrc, kFormatTrackZeroBad},
      {"verify head 0", 0, Op::kVerify, bios::kStatusAddressMarkNotFound, kFormatTrackZeroBad},
      {"format head 1", 1, Op::kFormat, bios::kStatusSeekFailed, kFormatTrackZeroBad},
      {"verify head 1 protected", 1, Op::kVerify, bios::kStatusWriteProtected, 0x03},
      {"format head 0 timeout", 0, Op::kFormat, bios::kStatusNotReady, 0x80},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_a(FloppyType::k1440K);
    // Without .once the fault stays, so all five attempts fail.
    faults_->add_bad_track(
        {.cylinder = 0, .head = c.cylinder0_head, .op = c.op, .status = c.bios_status});
    const bios::DisketteParameterTable before = table();
    EXPECT_EQ(format(1440), c.status);
    EXPECT_EQ(table(), before);
    const uint8_t function = c.op == Op::kFormat ? kFormat : kVerify;
    EXPECT_EQ(faults_->count(function, 0, c.cylinder0_head), 5);
    // One reset opens the format, and one follows each of the five failures, the last included,
    // since the engine resets before it looks at the attempts left.
    EXPECT_EQ(faults_->count(kReset), 1 + 5);     // each failed attempt resets
    EXPECT_EQ(faults_->count(0x18), 1 + 5);       // and sets the medium again
    EXPECT_EQ(faults_->count(kFormat, 1, 0), 0);  // nothing past cylinder 0
    EXPECT_EQ(faults_->count(kWrite), 0);         // no FAT, root or boot sector
  }
}

TEST_F(FormatEngineTest, WriteProtectedAndEmptyDisks) {
  // Real conditions of the image BIOS itself, no injected fault.
  ASSERT_TRUE(testing_media::write_floppy(image(), FloppyType::k1440K));
  // Must come before the drive is built over the image, so that the slot meets a file it may not
  // write.
  std::filesystem::permissions(image(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  drive_a(FloppyType::k1440K);
  const std::vector<uint8_t> before = testing_media::read_file(image());
  EXPECT_EQ(format(1440), bios::kStatusWriteProtected);
  EXPECT_EQ(faults_->count(kFormat, 0, 0), 5);
  // The total equals the count for head 0, so head 1 was never tried.
  EXPECT_EQ(faults_->count(kFormat), 5);
  EXPECT_EQ(image_bytes(), before);

  faults_.reset();
  bios_.reset();
  // An empty series leaves the drive without a disk. drive_a always names an image, so the layers
  // are rebuilt by hand here, in the same teardown order.
  slot_ = std::make_unique<media::FloppySlot>(FloppyType::k1440K, media::DiskSeries());
  bios_ = std::make_unique<bios::ImageDisketteBios>(
      std::array<media::FloppySlot*, 2>{slot_.get(), nullptr});
  faults_ = std::make_unique<FaultInjectingBios>(*bios_);
  EXPECT_EQ(format(1440), bios::kStatusNotReady);
  EXPECT_EQ(faults_->count(kFormat, 0, 0), 5);
}

TEST_F(FormatEngineTest, ATrackThatFailsOnceIsRetried) {
  using Op = FaultInjectingBios::TrackOp;
  drive_a(FloppyType::k1440K);
  // With .once the fault hits a single attempt and the next one succeeds, even on cylinder 0,
  // where a lasting fault would end the format.
  faults_->add_bad_track({.cylinder = 0, .head = 1, .op = Op::kVerify, .once = true});
  faults_->add_bad_track({.cylinder = 5, .head = 0, .op = Op::kFormat, .once = true});
  EXPECT_EQ(format(1440), kFormatComplete);
  EXPECT_EQ(faults_->count(kVerify, 0, 1), 2);
  EXPECT_EQ(faults_->count(kFormat, 5, 0), 2);
  const std::vector<uint8_t> disk = image_bytes();
  // A track that recovers must leave no mark: the nine sectors of the first FAT are zero after the
  // three reserved bytes.
  EXPECT_TRUE(std::all_of(disk.begin() + 512 + 3, disk.begin() + 512 + 9 * 512,
                          [](uint8_t b) { return b == 0; }));
}

TEST_F(FormatEngineTest, BadTracksAreMarkedInBothFats) {
  struct Case {
    const char* name;
    MediumCase medium;
    std::vector<std::pair<uint8_t, uint8_t>> tracks;  // cylinder, head
    FaultInjectingBios::TrackOp op;
    uint32_t first_bad, last_bad;  // the clusters marked FF7h
  };
  using Op = FaultInjectingBios::TrackOp;
  // On 360K, cylinder 1 head 0 starts at sector 18 and data at 4 + 1 + 7 = 12, so the first
  // cluster is (18 - 12) / 2 + 2 = 5 and (9 + 1) / 2 = 5 entries give 5 to 9. On 1.44M a track
  // marks 19 entries: 5 to 23 for head 0 and 23 to 41 for head 1. Entry 23 is marked twice, which
  // leaves FF7h because the bits are ORed in.
  const Case cases[] = {
      {"360K cylinder 1 head 0", kMedia[0], {{1, 0}}, Op::kFormat, 5, 9},
      {"360K verify fails", kMedia[0], {{1, 0}}, Op::kVerify, 5, 9},
      {"1.2M last track", kMedia[1], {{79, 1}}, Op::kFormat, 2358, 2373},
      {"720K last track", kMedia[2], {{79, 1}}, Op::kFormat, 710, 714},
      {"1.44M two tracks that share a cluster", kMedia[3], {{1, 0}, {1, 1}}, Op::kBoth, 5, 41},
      {"1.44M last track", kMedia[3], {{79, 1}}, Op::kVerify, 2831, 2849},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(image());
    drive_a(c.medium.drive);
    for (const auto& [cylinder, head] : c.tracks) {
      faults_->add_bad_track({.cylinder = cylinder, .head = head, .op = c.op});
    }
    EXPECT_EQ(format(c.medium.size_kb), kFormatBadTracks);
    const auto [cylinder, head] = c.tracks.front();
    // A verify fault lets the format pass once and then uses up three verifies. A format fault
    // uses up three formats and verify is never reached, which also holds for kBoth.
    if (c.op == Op::kVerify) {
      EXPECT_EQ(faults_->count(kFormat, cylinder, head), 1);
      EXPECT_EQ(faults_->count(kVerify, cylinder, head), 3);
    } else {
      EXPECT_EQ(faults_->count(kFormat, cylinder, head), 3);
      EXPECT_EQ(faults_->count(kVerify, cylinder, head), 0);
    }
    // The format went on to the last track, and wrote the file system.
    EXPECT_EQ(faults_->count(kFormat, media_record(c.medium.medium).cylinders() - 1, 1) > 0, true);

    const MediaRecord& r = media_record(c.medium.medium);
    const std::vector<uint8_t> disk = image_bytes();
    const size_t fat_bytes = size_t{r.sectors_per_fat()} * 512;
    const uint8_t* fat1 = disk.data() + 512;
    EXPECT_TRUE(std::equal(fat1, fat1 + fat_bytes, fat1 + fat_bytes));
    EXPECT_EQ(fat_entry(fat1, 0), 0xF00U + r.media_descriptor());
    EXPECT_EQ(fat_entry(fat1, 1), 0xFFFU);
    // The bound counts whole entries: 1024 FAT bytes give 682, so the last one read is 681, in
    // bytes 1021 and 1022. Entry 682 would reach into the second FAT.
    for (uint32_t n = 2; n < fat_bytes * 2 / 3; ++n) {
      const bool bad = n >= c.first_bad && n <= c.last_bad;
      ASSERT_EQ(fat_entry(fat1, n), bad ? 0xFF7U : 0U) << "cluster " << n;
    }
  }
}

TEST_F(FormatEngineTest, BiosWithoutDriveDetection) {
  struct Case {
    FloppyType drive;
    std::vector<uint8_t> removed;
    uint16_t size_kb;
    uint16_t status;
  };
  // The status follows the drive type the engine detects, not the real drive. A 1.2M drive taken
  // for 360K refuses 1200, and a 1.44M drive taken for 1.2M refuses 1440.
  const Case cases[] = {
      // Neither 08h nor 15h: every drive is a 360K drive.
      {FloppyType::k360K, {0x08, 0x15}, 360, 0},
      {FloppyType::k1440K, {0x08, 0x15}, 1440, 7},
      {FloppyType::k1440K, {0x08, 0x15}, 720, 7},
      {FloppyType::k1200K, {0x08, 0x15}, 1200, 7},
      // 15h alone: a drive with change line counts as 1.2M.
      {FloppyType::k1200K, {0x08}, 1200, 0},
      {FloppyType::k1200K, {0x08}, 360, 0},
      {FloppyType::k1440K, {0x08}, 1440, 7},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(image());
    drive_a(c.drive);
    for (uint8_t function : c.removed) faults_->remove_function(function);
    EXPECT_EQ(format(c.size_kb), c.status) << int(c.drive) << " " << c.size_kb;
  }
}

TEST_F(FormatEngineTest, BiosWithoutMediaSetting) {
  struct Case {
    FloppyType drive;
    std::vector<uint8_t> removed;
    uint16_t size_kb;
    uint16_t status;
    uint8_t dasd_type;  // asked of 17h; 0 when 17h is not asked
  };
  // The number asked of 17h depends on both drive and disk: in a 1.2M drive it is 3 for a 1.2M
  // disk but 2 for 360K. Where 17h is removed too, the attempt is still logged, so the type can be
  // checked even in rows that end in 7.
  const Case cases[] = {
      {FloppyType::k1440K, {0x18}, 1440, 7, 0},  // 17h knows no 1.44M disk
      {FloppyType::k1440K, {0x18}, 720, 0, 4},
      {FloppyType::k720K, {0x18}, 720, 0, 4},
      {FloppyType::k1200K, {0x18}, 1200, 0, 3},
      {FloppyType::k1200K, {0x18}, 360, 0, 2},
      {FloppyType::k360K, {0x18}, 360, 0, 1},
      {FloppyType::k360K, {0x17, 0x18}, 360, 0, 1},  // a 360K format needs neither
      {FloppyType::k720K, {0x17, 0x18}, 720, 7, 4},
      {FloppyType::k1200K, {0x17, 0x18}, 1200, 7, 3},
      {FloppyType::k1440K, {0x17, 0x18}, 720, 7, 4},
      {FloppyType::k1440K, {0x17, 0x18}, 1440, 7, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(image());
    drive_a(c.drive);
    for (uint8_t function : c.removed) faults_->remove_function(function);
    const bios::DisketteParameterTable before = table();
    EXPECT_EQ(format(c.size_kb), c.status) << int(c.drive) << " " << c.size_kb;
    EXPECT_EQ(table(), before);
    // The medium is set once at the start and again only after a failed attempt; no track fails
    // here, so one call is the most there can be.
    EXPECT_EQ(faults_->count(0x17), c.dasd_type == 0 ? 0 : 1);
    for (const FaultInjectingBios::Call& call : faults_->calls()) {
      if (call.function == 0x17) {
        // The log keeps the type passed to 17h in its count field.
        EXPECT_EQ(call.count, c.dasd_type);
        break;
      }
    }
    if (c.status != 0) {
      EXPECT_EQ(faults_->count(kFormat), 0);
    }
  }
}

TEST_F(FormatEngineTest, DriveKnownByItsGeometryAlone) {
  // A BIOS whose 08h gives no type in BL, only the geometry.
  class GeometryOnly final : public bios::DisketteBiosWrapper {
   public:
    GeometryOnly(bios::DisketteBios& target, uint16_t cx) : DisketteBiosWrapper(target), cx_(cx) {}
    // The leading false says that no type is given, which leaves the engine CX alone to judge by.
    bios::DriveParameters get_drive_parameters(uint8_t) override { return {false, 0, 0, cx_}; }

   private:
    uint16_t cx_;
  };
  struct Case {
    uint16_t cx;
    uint16_t status;
  };
  // CH is the last cylinder and the low six bits of CL the sectors per track. 4F12h is cylinder 79
  // with 18 sectors, a 1.44M drive; 4F24h has 36 sectors and 0000h has none, and both count as no
  // drive.
  for (const Case& c : {Case{0x4F12, 0}, Case{0x4F24, 5}, Case{0x0000, 5}}) {
    std::filesystem::remove(image());
    drive_a(FloppyType::k1440K);
    GeometryOnly bios(*bios_, c.cx);
    EXPECT_EQ(format_disk(bios, 0, 1440, buffer_), c.status) << std::hex << c.cx;
  }
}

TEST_F(FormatEngineTest, SetMediaFailures) {
  struct Case {
    uint8_t bios_status;
    uint16_t status;
  };
  // A media setting that fails with anything but 01h returns that status before any track.
  for (const Case& c : {Case{0x80, 0x80}, Case{0x0C, 0x0C}, Case{0x20, 0x20}}) {
    class FailingMedia final : public bios::DisketteBiosWrapper {
     public:
      FailingMedia(bios::DisketteBios& target, uint8_t status)
          : DisketteBiosWrapper(target), status_(status) {}
      // Answers without passing the call on, so the medium is never set on the BIOS below.
      uint8_t set_media_type(uint8_t, uint8_t, uint8_t) override { return status_; }

     private:
      uint8_t status_;
    };
    drive_a(FloppyType::k1440K);
    // Wrapped around faults_ and not bios_, so that format calls would still be counted.
    FailingMedia media_bios(*faults_, c.bios_status);
    const bios::DisketteParameterTable before = table();
    EXPECT_EQ(format_disk(media_bios, 0, 1440, buffer_), c.status);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(faults_->count(kFormat), 0);
  }
}

TEST_F(FormatEngineTest, RetryStopsWhenTheMediumCanNoLongerBeSet) {
  // 18h answers once, then the BIOS claims not to offer it: the retry's media setting fails
  // (7 for 1.44M, from status 01h), and the track operation gives up at once.
  class MediaOnce final : public bios::DisketteBiosWrapper {
   public:
    using DisketteBiosWrapper::DisketteBiosWrapper;
    // The first call is the one that opens the format and must succeed, or no track would be
    // reached. The next comes after the failed attempt on cylinder 3.
    uint8_t set_media_type(uint8_t drive, uint8_t max_cylinder, uint8_t sectors) override {
      if (calls_++ > 0) return bios::kStatusBadCommand;
      return DisketteBiosWrapper::set_media_type(drive, max_cylinder, sectors);
    }

   private:
    int calls_ = 0;
  };
  drive_a(FloppyType::k1440K);
  faults_->add_bad_track({.cylinder = 3, .head = 1, .op = FaultInjectingBios::TrackOp::kFormat});
  MediaOnce bios(*faults_);
  // The track operation ends with 01h, but past cylinder 0 a nonzero status just marks the track
  // bad, so the format goes on and returns 11.
  EXPECT_EQ(format_disk(bios, 0, 1440, buffer_), kFormatBadTracks);
  EXPECT_EQ(faults_->count(kFormat, 3, 1), 1);
}

TEST_F(FormatEngineTest, FileSystemIsWrittenTrackByTrack) {
  struct Write {
    uint8_t cylinder, head, sector, count;
  };
  struct Case {
    MediumCase medium;
    std::vector<Write> writes;
  };
  // A write never crosses a track end. The first FAT fills sectors 2 to 10; the second starts at
  // 11, where 18 - 11 + 1 = 8 sectors fit, and its ninth goes to head 1.
  std::vector<Write> writes_1440 = {{0, 0, 2, 9}, {0, 0, 11, 8}, {0, 1, 1, 1}};
  // The 14 root sectors are written one at a time from a single zeroed sector buffer.
  for (uint8_t s = 2; s <= 15; ++s) writes_1440.push_back({0, 1, s, 1});
  // The boot sector comes last, so a format that stops early leaves none of its own on the disk.
  writes_1440.push_back({0, 0, 1, 1});
  // With 9 sectors per track both 2-sector FATs fit on head 0, and the 7 root sectors split into 6
  // to 9 there and 1 to 3 on head 1.
  std::vector<Write> writes_360 = {{0, 0, 2, 2}, {0, 0, 4, 2}};
  for (uint8_t s = 6; s <= 9; ++s) writes_360.push_back({0, 0, s, 1});
  for (uint8_t s = 1; s <= 3; ++s) writes_360.push_back({0, 1, s, 1});
  writes_360.push_back({0, 0, 1, 1});
  for (const Case& c : {Case{kMedia[3], writes_1440}, Case{kMedia[0], writes_360}}) {
    std::filesystem::remove(image());
    drive_a(c.medium.drive);
    ASSERT_EQ(format(c.medium.size_kb), 0);
    std::vector<Write> seen;
    for (const FaultInjectingBios::Call& call : faults_->calls()) {
      if (call.function == kWrite)
        seen.push_back({call.cylinder, call.head, call.sector, call.count});
    }
    // Fatal on a mismatch, since the loop below indexes both lists by the same i.
    ASSERT_EQ(seen.size(), c.writes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].cylinder, c.writes[i].cylinder) << i;
      EXPECT_EQ(seen[i].head, c.writes[i].head) << i;
      EXPECT_EQ(seen[i].sector, c.writes[i].sector) << i;
      EXPECT_EQ(seen[i].count, c.writes[i].count) << i;
    }
  }
}

TEST_F(FormatEngineTest, AFailedWriteReturnsItsStatusAtOnce) {
  // 1.44M: writes 0 first FAT, 1 and 2 second FAT, 3 to 16 root, 17 boot sector.
  for (int failing : {0, 1, 2, 3, 16, 17}) {
    SCOPED_TRACE(failing);
    std::filesystem::remove(image());
    drive_a(FloppyType::k1440K);
    // The second argument is the zero-based number of the write that fails.
    faults_->fail_writes(0x20, failing);
    const bios::DisketteParameterTable before = table();
    EXPECT_EQ(format(1440), 0x20);
    // Writes are not retried, unlike track operations: the failing one is the last. With failing =
    // 2 three writes are logged, and the second FAT stays incomplete.
    EXPECT_EQ(faults_->count(kWrite), failing + 1);
    // The early return still runs the destructor of the table patch, which puts both bytes back.
    EXPECT_EQ(table(), before);
  }
}

}  // namespace
}  // namespace trasko
