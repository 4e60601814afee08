/*
 * Runs the fault-injecting BIOS over an image-backed one, so a call that is forwarded gets an
 * answer from a disk image in a scratch directory and a faulted one gets the status the test
 * chose. The fixture stacks three layers, a floppy slot, the image BIOS and the injector, and its
 * helpers send formats and verifies through the top one. A track has to be formatted before a
 * verify or write on it can succeed, so tests that expect success there format first. Most checks
 * compare returned status codes; a few look at the call record or at whether the image file
 * exists.
 */
#include "testing/bios/fault_injecting_bios.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "bios/image_diskette_bios.h"
#include "testing/media/scratch_dir.h"

namespace testkit {
namespace {

using bios::AddressField;

class FaultInjectingBiosTest : public ::testing::Test {
 protected:
  FaultInjectingBiosTest()
      : slot_(media::FloppyType::k1440K, *media::DiskSeries::parse((scratch_ / "a.img").string())),
        image_bios_({&slot_, nullptr}),
        bios_(image_bios_) {}

  uint8_t format(uint8_t cylinder, uint8_t head) {
    return bios_.format_track(0, cylinder, head, 18, fields(cylinder, head));
  }
  uint8_t verify(uint8_t cylinder, uint8_t head) {
    return bios_.verify_track(0, cylinder, head, 18, fields(cylinder, head));
  }
  // Builds the address fields of one track: sectors 1 to 18 in order, each with size code 2, which
  // stands for 128 << 2 = 512 bytes. The count must agree with the 18 that the helpers pass as
  // sectors per track.
  static std::vector<AddressField> fields(uint8_t cylinder, uint8_t head) {
    std::vector<AddressField> list;
    for (uint8_t k = 1; k <= 18; ++k) list.push_back({cylinder, head, k, 2});
    return list;
  }

  // The order of these members matters, since they are constructed from top to bottom: the image
  // path comes from scratch_, image_bios_ keeps to the address of slot_, and bios_ forwards to
  // image_bios_. Destruction runs the other way, so no layer outlives the one below it.
  testing_media::ScratchDir scratch_;
  media::FloppySlot slot_;
  bios::ImageDisketteBios image_bios_;
  FaultInjectingBios bios_;
};

TEST_F(FaultInjectingBiosTest, ForwardsWhatIsNotFaulted) {
  EXPECT_EQ(bios_.get_drive_parameters(0).drive_type, 4);
  EXPECT_EQ(format(0, 0), bios::kStatusOk);
  EXPECT_EQ(verify(0, 0), bios::kStatusOk);
  // Addresses are compared, not contents: the wrapper has to hand out the very table of the BIOS
  // below, and a copy would fail here.
  EXPECT_EQ(&bios_.parameter_table(), &image_bios_.parameter_table());
  EXPECT_EQ(bios_.count(0x05), 1);
  EXPECT_EQ(bios_.count(0x04, 0, 0), 1);
}

TEST_F(FaultInjectingBiosTest, BadTrackFailsOnceOrAlways) {
  struct Case {
    FaultInjectingBios::TrackOp op;
    bool once;
    uint8_t first_format, second_format, first_verify, second_verify;
  };
  using Op = FaultInjectingBios::TrackOp;
  const Case cases[] = {
      {Op::kFormat, false, 0x10, 0x10, 0, 0},
      {Op::kFormat, true, 0x10, 0, 0, 0},
      {Op::kVerify, false, 0, 0, 0x10, 0x10},
      {Op::kBoth, true, 0x10, 0, 0, 0},  // the one failure is spent by the format
      {Op::kBoth, false, 0x10, 0x10, 0x10, 0x10},
  };
  // Goes through the fixture's injector, which has no faults. Without it the kFormat case that
  // fails every time would leave no formatted track, and its verifies could not answer 0.
  ASSERT_EQ(format(0, 0), 0);  // a disk to verify
  for (const Case& c : cases) {
    // A new injector for each case, so that neither a bad track nor a spent failure carries over.
    // The image below is shared and stays formatted.
    FaultInjectingBios bios(image_bios_);
    bios.add_bad_track({.cylinder = 0, .head = 0, .op = c.op, .status = 0x10, .once = c.once});
    const std::vector<AddressField> f = fields(0, 0);
    EXPECT_EQ(bios.format_track(0, 0, 0, 18, f), c.first_format);
    EXPECT_EQ(bios.format_track(0, 0, 0, 18, f), c.second_format);
    EXPECT_EQ(bios.verify_track(0, 0, 0, 18, f), c.first_verify);
    EXPECT_EQ(bios.verify_track(0, 0, 0, 18, f), c.second_verify);
    const std::vector<AddressField> other = fields(0, 1);
    EXPECT_EQ(bios.format_track(0, 0, 1, 18, other), 0);  // the other head is good
  }
}

TEST_F(FaultInjectingBiosTest, RemovedFunctionsAnswerBadCommand) {
  for (uint8_t function : {0x08, 0x15, 0x17, 0x18}) bios_.remove_function(function);
  // Each query is made twice, once per field, which also shows that a removed function stays
  // removed after its first refusal.
  EXPECT_TRUE(bios_.get_drive_parameters(0).carry);
  EXPECT_EQ(bios_.get_drive_parameters(0).status, bios::kStatusBadCommand);
  EXPECT_TRUE(bios_.get_disk_type(0).carry);
  EXPECT_EQ(bios_.get_disk_type(0).ah, bios::kStatusBadCommand);
  EXPECT_EQ(bios_.set_dasd_type(0, 4), bios::kStatusBadCommand);
  EXPECT_EQ(bios_.set_media_type(0, 79, 18), bios::kStatusBadCommand);
}

TEST_F(FaultInjectingBiosTest, WritesFailAfterTheChosenNumber) {
  ASSERT_EQ(format(0, 0), 0);
  // With 2 writes let through, sectors 1 and 2 are written, and the third and fourth calls both
  // answer 0x20: the failure is lasting, not a single one.
  bios_.fail_writes(0x20, 2);
  const std::vector<uint8_t> data(512);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 1, 1, data), 0);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 2, 1, data), 0);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 3, 1, data), 0x20);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 4, 1, data), 0x20);
}

TEST_F(FaultInjectingBiosTest, WriteProtectionAndEmptyDrive) {
  const std::vector<uint8_t> data(512);
  bios_.set_write_protected(true);
  EXPECT_EQ(format(0, 0), bios::kStatusWriteProtected);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 1, 1, data), bios::kStatusWriteProtected);
  // The image file must not have come into being, which shows that the refused format and write
  // were stopped before they reached the image BIOS.
  EXPECT_FALSE(slot_.disk()->exists());
  // Protection is lifted first so that the not-ready status below can come only from the empty
  // drive.
  bios_.set_write_protected(false);
  bios_.set_empty(true);
  EXPECT_EQ(format(0, 0), bios::kStatusNotReady);
  EXPECT_EQ(verify(0, 0), bios::kStatusNotReady);
  EXPECT_EQ(bios_.write_sectors(0, 0, 0, 1, 1, data), bios::kStatusNotReady);
  EXPECT_FALSE(slot_.disk()->exists());
}

}  // namespace
}  // namespace testkit
