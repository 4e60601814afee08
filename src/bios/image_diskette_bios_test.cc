/*
 * These tests drive the diskette BIOS calls (parameters, media type, format, verify, write)
 * against image files in a scratch directory, and check both the returned status and what reaches
 * the image. Most go through a fixture that puts one floppy slot in A: and builds a BIOS over it;
 * the rest build their own slots to cover absent drives, a drive without a disk, and drive B. The
 * order of calls matters: a media type is chosen first, formatting track 0 then gives the image
 * its size, and only after that can sectors be written or verified. Formatted tracks may wait in a
 * cache, so some tests compare the disk object with the file on the host.
 */
#include "bios/image_diskette_bios.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "testing/media/image_builder.h"
#include "testing/media/scratch_dir.h"

namespace bios {
namespace {

using media::FloppyType;

// Builds the address fields of a whole track in order, numbering sectors from 1 as diskettes do.
// Size code 2 means 128 << 2 = 512 bytes. A count of 0 gives an empty list, which the refusal test
// relies on.
std::vector<AddressField> track_fields(uint8_t cylinder, uint8_t head, uint8_t sectors) {
  std::vector<AddressField> fields;
  for (uint8_t k = 1; k <= sectors; ++k) fields.push_back({cylinder, head, k, 2});
  return fields;
}

class ImageDisketteBiosTest : public ::testing::Test {
 protected:
  // Puts a floppy drive of this type in A: with the image file `name` (which may not exist).
  ImageDisketteBios& drive_a(FloppyType type, const std::string& name = "a.img") {
    // The assignment builds the new slot before it destroys the old one. A caller that replaces an
    // image file under a live disk must therefore drop the old slot itself first.
    slot_a_ = std::make_unique<media::FloppySlot>(
        type, *media::DiskSeries::parse((scratch_ / name).string()));
    // The BIOS gets a plain pointer, so slot_a_ stays the owner and must outlive bios_. The null
    // second entry means there is no drive B.
    bios_ = std::make_unique<ImageDisketteBios>(
        std::array<media::FloppySlot*, 2>{slot_a_.get(), nullptr});
    return *bios_;
  }
  // The same with a freshly built image of this medium in the drive.
  ImageDisketteBios& drive_a_with(FloppyType type, FloppyType medium) {
    // bios_ goes first because it points into the slot that is destroyed next.
    bios_.reset();
    slot_a_.reset();  // the old disk writes itself out before the image is replaced
    EXPECT_TRUE(testing_media::write_floppy(image_path(), medium));
    return drive_a(type);
  }
  // Valid only after drive_a has run. Each call to drive_a replaces the slot, so a reference kept
  // from before it must not be used again.
  media::DiskImage& disk() { return *slot_a_->disk(); }
  std::filesystem::path image_path(const std::string& name = "a.img") { return scratch_ / name; }

  // Sends well-formed fields to drive A, so a status other than OK comes from the position, the
  // count or the disk, not from the list. Tests of bad lists call format_track directly.
  uint8_t format(uint8_t cylinder, uint8_t head, uint8_t sectors) {
    const std::vector<AddressField> fields = track_fields(cylinder, head, sectors);
    return bios_->format_track(0, cylinder, head, sectors, fields);
  }
  uint8_t verify(uint8_t cylinder, uint8_t head, uint8_t sectors) {
    const std::vector<AddressField> fields = track_fields(cylinder, head, sectors);
    return bios_->verify_track(0, cylinder, head, sectors, fields);
  }

  // Members are destroyed in reverse order: the BIOS, then the slot it points to, then the
  // directory. The disk can thus still write itself out while its directory exists.
  testing_media::ScratchDir scratch_;
  std::unique_ptr<media::FloppySlot> slot_a_;
  std::unique_ptr<ImageDisketteBios> bios_;
};

TEST_F(ImageDisketteBiosTest, DriveParametersComeFromTheDriveType) {
  struct Case {
    FloppyType type;
    uint8_t bl;
    uint16_t cx;
  };
  // CX packs the highest cylinder in CH and the sectors per track in CL: 0x2709 is 39 and 9,
  // 0x4F12 is 79 and 18.
  for (const Case& c : {Case{FloppyType::k360K, 1, 0x2709}, Case{FloppyType::k1200K, 2, 0x4F0F},
                        Case{FloppyType::k720K, 3, 0x4F09}, Case{FloppyType::k1440K, 4, 0x4F12}}) {
    ImageDisketteBios& bios = drive_a(c.type);
    const DriveParameters p = bios.get_drive_parameters(0);
    EXPECT_FALSE(p.carry);
    EXPECT_EQ(p.drive_type, c.bl);
    EXPECT_EQ(p.cx, c.cx);
    EXPECT_EQ(bios.get_disk_type(0).ah, 2);  // with change line
    EXPECT_FALSE(bios.get_disk_type(0).carry);
  }
}

TEST_F(ImageDisketteBiosTest, MissingDrivesHaveNoTypeAndNoGeometry) {
  media::FloppySlot none(FloppyType::kNone, media::DiskSeries());
  // Two kinds of absence are covered: drive 0 has a slot of type none, drive 1 has no slot at all.
  // Drives 2 and 0x80 in the loop lie beyond the two entries and must not index the array.
  ImageDisketteBios bios({&none, nullptr});
  for (uint8_t drive : {0, 1, 2, 0x80}) {
    const DriveParameters p = bios.get_drive_parameters(drive);
    // An absent drive is not an error for this call; it is reported by zeros with carry clear.
    EXPECT_FALSE(p.carry);
    EXPECT_EQ(p.drive_type, 0);
    EXPECT_EQ(p.cx, 0);
    EXPECT_EQ(bios.get_disk_type(drive).ah, 0);
    const std::vector<AddressField> fields = track_fields(0, 0, 18);
    EXPECT_EQ(bios.format_track(drive, 0, 0, 18, fields), kStatusNotReady);
    EXPECT_EQ(bios.set_media_type(drive, 79, 18), kStatusNotReady);
  }
}

TEST_F(ImageDisketteBiosTest, SetMediaTypeAcceptsOnlyWhatTheDriveTakes) {
  struct Case {
    FloppyType drive;
    uint8_t max_cylinder;
    uint8_t sectors;
    uint8_t status;
  };
  // The last two rows guard against shortcuts. 40 x 2 x 18 sectors of 512 bytes is 737280, exactly
  // the size of a 720K disk, so comparing sizes alone would wrongly accept it. A highest cylinder
  // of 255 would make a count of 256, which wraps to 0 in eight bits.
  const Case cases[] = {
      {FloppyType::k1440K, 79, 18, 0},     {FloppyType::k1440K, 79, 9, 0},
      {FloppyType::k1440K, 39, 9, 0x0C},   {FloppyType::k1440K, 79, 15, 0x0C},
      {FloppyType::k720K, 79, 9, 0},       {FloppyType::k720K, 79, 18, 0x0C},
      {FloppyType::k1200K, 79, 15, 0},     {FloppyType::k1200K, 39, 9, 0},
      {FloppyType::k1200K, 79, 18, 0x0C},  {FloppyType::k360K, 39, 9, 0},
      {FloppyType::k360K, 79, 9, 0x0C},    {FloppyType::k1440K, 39, 18, 0x0C},  // 720K bytes
      {FloppyType::k1440K, 255, 18, 0x0C},
  };
  for (const Case& c : cases) {
    // A fresh drive for each row keeps the medium chosen by one row from showing in the next.
    ImageDisketteBios& bios = drive_a(c.drive);
    EXPECT_EQ(bios.set_media_type(0, c.max_cylinder, c.sectors), c.status)
        << int(c.drive) << " " << int(c.max_cylinder) << "/" << int(c.sectors);
    if (c.status == 0) {
      EXPECT_EQ(bios.format_medium(0), (Geometry{uint8_t(c.max_cylinder + 1), 2, c.sectors}));
    } else {
      // A refused call must leave the medium as it was, here the native one of a new drive.
      EXPECT_EQ(bios.format_medium(0), native_geometry(c.drive));
    }
  }
}

TEST_F(ImageDisketteBiosTest, SetDasdTypeSelectsTheOlderMedia) {
  struct Case {
    FloppyType drive;
    uint8_t dasd;
    uint8_t status;
    Geometry medium;
  };
  // Two kinds of refusal are told apart: 0x0C for a type from 1 to 4 that this drive cannot take,
  // 0x01 for the numbers 0 and 5 on either side of that range. In both cases the native medium
  // stays selected.
  const Case cases[] = {
      {FloppyType::k360K, 1, 0, k360K},      {FloppyType::k1200K, 2, 0, k360K},
      {FloppyType::k1200K, 3, 0, k1200K},    {FloppyType::k720K, 4, 0, k720K},
      {FloppyType::k1440K, 4, 0, k720K},     {FloppyType::k360K, 3, 0x0C, k360K},
      {FloppyType::k720K, 1, 0x0C, k720K},   {FloppyType::k1440K, 0, 0x01, k1440K},
      {FloppyType::k1440K, 5, 0x01, k1440K},
  };
  for (const Case& c : cases) {
    ImageDisketteBios& bios = drive_a(c.drive);
    EXPECT_EQ(bios.set_dasd_type(0, c.dasd), c.status) << int(c.drive) << " " << int(c.dasd);
    EXPECT_EQ(bios.format_medium(0), c.medium);
  }
}

TEST_F(ImageDisketteBiosTest, FormatOfTrackZeroCreatesABlankDiskWithTheFiller) {
  drive_a(FloppyType::k1440K);
  ASSERT_FALSE(disk().exists());
  // Taken before the format, so that the later comparison shows that formatting counts as a change
  // of the disk.
  const uint64_t generation = disk().generation();
  EXPECT_EQ(format(0, 0, 18), kStatusOk);
  // 80 cylinders x 2 heads x 18 sectors x 512 bytes: formatting one track already gives the image
  // its full size.
  EXPECT_EQ(disk().size_bytes(), 1474560U);
  EXPECT_GT(disk().generation(), generation);
  std::vector<uint8_t> track(18 * 512);
  ASSERT_EQ(disk().read(0, 18, track), media::MediaStatus::kOk);
  EXPECT_TRUE(std::ranges::all_of(track, [](uint8_t b) { return b == 0xF6; }));
  EXPECT_EQ(verify(0, 0, 18), kStatusOk);
}

TEST_F(ImageDisketteBiosTest, FormatLeavesTheImageAtTheMediumSize) {
  struct Case {
    FloppyType drive;
    FloppyType existing;  // the medium the image holds before
    uint8_t max_cylinder;
    uint8_t sectors;
    uint64_t bytes;
  };
  // The sizes follow from the row's own geometry: (79 + 1) x 2 x 9 x 512 = 737280, and (39 + 1) x
  // 2 x 9 x 512 = 368640.
  const Case cases[] = {
      {FloppyType::k1440K, FloppyType::k1440K, 79, 9, 737280},   // cut to 720K
      {FloppyType::k1440K, FloppyType::k720K, 79, 18, 1474560},  // grown to 1.44M
      {FloppyType::k1200K, FloppyType::k1200K, 39, 9, 368640},   // cut to 360K
      {FloppyType::k1200K, FloppyType::k360K, 79, 15, 1228800},  // grown to 1.2M
  };
  for (const Case& c : cases) {
    ImageDisketteBios& bios = drive_a_with(c.drive, c.existing);
    ASSERT_EQ(bios.set_media_type(0, c.max_cylinder, c.sectors), kStatusOk);
    // Track 0 is the one that resizes the image, so it is formatted before the size is checked and
    // before the last track is used.
    EXPECT_EQ(format(0, 0, c.sectors), kStatusOk);
    EXPECT_EQ(disk().size_bytes(), c.bytes);
    // The last track of the new medium is there to be formatted and verified.
    EXPECT_EQ(format(c.max_cylinder, 1, c.sectors), kStatusOk);
    EXPECT_EQ(verify(c.max_cylinder, 1, c.sectors), kStatusOk);
    // The first cylinder past the end, 80 or 40, must not be found even where the earlier, larger
    // image had one.
    EXPECT_EQ(verify(c.max_cylinder + 1, 0, c.sectors), kStatusSectorNotFound);
  }
}

TEST_F(ImageDisketteBiosTest, AFormatOutsideTheMediumOrWithStrangeFieldsIsRefused) {
  // No image exists yet, so the limits are those of the native 720K medium: cylinders 0 to 79,
  // heads 0 and 1, 9 sectors. A position outside them gives "sector not found"; a wrong count or
  // field list gives "bad command".
  drive_a(FloppyType::k720K);
  EXPECT_EQ(format(80, 0, 9), kStatusSectorNotFound);
  EXPECT_EQ(format(0, 2, 9), kStatusSectorNotFound);
  EXPECT_EQ(format(0, 0, 18), kStatusBadCommand);  // more sectors than the medium has
  EXPECT_EQ(format(0, 0, 0), kStatusBadCommand);
  std::vector<AddressField> fields = track_fields(0, 0, 9);
  // Only sector 4 is altered, so the check has to look beyond the first field.
  fields[3].size_code = 3;
  EXPECT_EQ(bios_->format_track(0, 0, 0, 9, fields), kStatusBadCommand);
  fields = track_fields(1, 0, 9);  // fields of another track
  EXPECT_EQ(bios_->format_track(0, 0, 0, 9, fields), kStatusBadCommand);
  fields = track_fields(0, 0, 8);  // a list shorter than the count
  EXPECT_EQ(bios_->format_track(0, 0, 0, 9, fields), kStatusBadCommand);
  EXPECT_FALSE(disk().exists());  // nothing refused touched the disk
}

TEST_F(ImageDisketteBiosTest, EmptyDriveIsNotReady) {
  // An empty disk series gives a drive with no disk in it, unlike a named image that does not
  // exist yet, which acts as a blank disk.
  media::FloppySlot empty(FloppyType::k1440K, media::DiskSeries());
  ImageDisketteBios bios({&empty, nullptr});
  const std::vector<AddressField> fields = track_fields(0, 0, 18);
  const std::vector<uint8_t> data(512);
  EXPECT_EQ(bios.format_track(0, 0, 0, 18, fields), kStatusNotReady);
  EXPECT_EQ(bios.verify_track(0, 0, 0, 18, fields), kStatusNotReady);
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 1, 1, data), kStatusNotReady);
  EXPECT_EQ(bios.get_drive_parameters(0).drive_type, 4);  // the drive itself is there
}

TEST_F(ImageDisketteBiosTest, WriteProtectedDiskRefusesFormatAndWriteButVerifies) {
  ASSERT_TRUE(testing_media::write_floppy(image_path(), FloppyType::k1440K));
  std::filesystem::permissions(image_path(), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  ImageDisketteBios& bios = drive_a(FloppyType::k1440K);
  const std::vector<uint8_t> data(512, 0x11);
  EXPECT_EQ(format(0, 0, 18), kStatusWriteProtected);
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 1, 1, data), kStatusWriteProtected);
  EXPECT_EQ(verify(0, 0, 18), kStatusOk);
  // The refused format must not have cut or emptied the image.
  EXPECT_EQ(disk().size_bytes(), 1474560U);
}

TEST_F(ImageDisketteBiosTest, VerifyFindsOnlySectorsThatExist) {
  drive_a(FloppyType::k1440K);
  EXPECT_EQ(verify(0, 0, 18), kStatusSectorNotFound);  // a blank disk has no sectors yet
  // A damaged image, shorter than its medium: its last tracks cannot be read.
  ASSERT_TRUE(testing_media::write_floppy(image_path("short.img"), FloppyType::k1440K));
  // Removes exactly one track. 1465344 bytes are 2862 sectors; cylinder 79 head 0 holds logical
  // sectors 2844 to 2861 and is still whole, while head 1 would start at 2862.
  std::filesystem::resize_file(image_path("short.img"), 1474560 - 18 * 512);
  drive_a(FloppyType::k1440K, "short.img");
  EXPECT_EQ(verify(79, 0, 18), kStatusOk);
  EXPECT_EQ(verify(79, 1, 18), kStatusSectorNotFound);
  EXPECT_EQ(verify(0, 0, 19), kStatusSectorNotFound);
}

TEST_F(ImageDisketteBiosTest, WriteSectorsLandsAtTheirPlaceOnTheMediumInTheDrive) {
  struct Case {
    FloppyType drive;
    FloppyType medium;
    uint8_t cylinder, head, sector, count;
    uint32_t logical;  // the first sector written
  };
  // The logical number is (cylinder x 2 + head) x sectors per track + sector - 1, using the medium
  // and not the drive. For the 720K disk in the 1.44M drive that is (1 x 2 + 0) x 9 + 8 = 26; with
  // the drive's 18 sectors it would be 44.
  const Case cases[] = {
      {FloppyType::k1440K, FloppyType::k1440K, 0, 0, 1, 1, 0},
      {FloppyType::k1440K, FloppyType::k1440K, 0, 1, 3, 2, 20},
      {FloppyType::k1440K, FloppyType::k1440K, 79, 1, 18, 1, 2879},
      {FloppyType::k1440K, FloppyType::k720K, 1, 0, 9, 1, 26},  // 720K disk in a 1.44M drive
      {FloppyType::k1200K, FloppyType::k360K, 39, 1, 1, 9, 711},
      {FloppyType::k1200K, FloppyType::k1200K, 2, 1, 15, 1, 89},
  };
  for (const Case& c : cases) {
    ImageDisketteBios& bios = drive_a_with(c.drive, c.medium);
    const uint64_t generation = disk().generation();
    std::vector<uint8_t> data(size_t{c.count} * 512);
    // Each sector is filled with its own number, from 1, so sectors written in the wrong order or
    // repeated would show.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i / 512 + 1);
    ASSERT_EQ(bios.write_sectors(0, c.cylinder, c.head, c.sector, c.count, data), kStatusOk);
    EXPECT_GT(disk().generation(), generation);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(disk().read(c.logical, c.count, back), media::MediaStatus::kOk);
    EXPECT_EQ(back, data) << "logical " << c.logical;
  }
}

TEST_F(ImageDisketteBiosTest, WrittenSectorsAreInTheFileWhenTheCallReturnsWithTheTracksBefore) {
  ImageDisketteBios& bios = drive_a(FloppyType::k720K);
  ASSERT_EQ(format(0, 0, 9), kStatusOk);
  ASSERT_EQ(format(1, 1, 9), kStatusOk);
  // The tracks wait in the cache (the file has its size, not yet the filler); a verify reads them.
  std::vector<uint8_t> on_host = testing_media::read_file(image_path());
  ASSERT_EQ(on_host.size(), 737280U);
  // Logical sector 8 is the last one of the first track. It still reads as zero in the file
  // because the filler is only in the cache.
  EXPECT_EQ(on_host[8 * 512], 0x00);
  EXPECT_EQ(verify(1, 1, 9), kStatusOk);
  const std::vector<uint8_t> data(512, 0x5A);
  // Cylinder 0, head 1, sector 2 is logical sector 9 + 1 = 10, on a track that was never formatted
  // itself. The write must also push out both tracks held from before.
  ASSERT_EQ(bios.write_sectors(0, 0, 1, 2, 1, data), kStatusOk);
  on_host = testing_media::read_file(image_path());
  EXPECT_EQ(on_host[8 * 512], 0xF6);
  EXPECT_EQ(on_host[(3 * 9 + 8) * 512], 0xF6) << "cylinder 1 head 1, formatted before the write";
  EXPECT_EQ(on_host[10 * 512], 0x5A);
  EXPECT_EQ(on_host[11 * 512 - 1], 0x5A);
}

TEST_F(ImageDisketteBiosTest, AHeldTrackGoesOutWhenTheDiskIsMadeDurableOrChanged) {
  drive_a(FloppyType::k720K);
  ASSERT_EQ(format(0, 0, 9), kStatusOk);
  ASSERT_EQ(disk().sync(), media::MediaStatus::kOk);
  EXPECT_EQ(testing_media::read_file(image_path())[8 * 512], 0xF6);
  ASSERT_EQ(format(0, 1, 9), kStatusOk);
  slot_a_->change_disk();
  // Cylinder 0 head 1 covers logical sectors 9 to 17, so this looks at its last sector. Changing
  // the disk must write the held track first, without a sync.
  EXPECT_EQ(testing_media::read_file(image_path())[17 * 512], 0xF6);
}

TEST_F(ImageDisketteBiosTest, WriteSectorsRefusesWhatLeavesTheTrackOrTheData) {
  ASSERT_TRUE(testing_media::write_floppy(image_path(), FloppyType::k1440K));
  ImageDisketteBios& bios = drive_a(FloppyType::k1440K);
  const std::vector<uint8_t> data(4 * 512);
  // Sectors 17, 18 and 19 are asked for; the write must be refused whole and not run on into the
  // next track.
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 17, 3, data), kStatusSectorNotFound);  // past sector 18
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 0, 1, data), kStatusSectorNotFound);
  EXPECT_EQ(bios.write_sectors(0, 80, 0, 1, 1, data), kStatusSectorNotFound);
  EXPECT_EQ(bios.write_sectors(0, 0, 2, 1, 1, data), kStatusSectorNotFound);
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 1, 0, data), kStatusSectorNotFound);
  // Sectors 1 to 5 fit the track, so only the data is too short: 5 x 512 = 2560 bytes asked for,
  // 2048 given.
  EXPECT_EQ(bios.write_sectors(0, 0, 0, 1, 5, data), kStatusBadCommand);  // 4 sectors of data
  // A blank disk has nowhere to write until it is formatted.
  ImageDisketteBios& blank = drive_a(FloppyType::k1440K, "blank.img");
  EXPECT_EQ(blank.write_sectors(0, 0, 0, 1, 1, data), kStatusSectorNotFound);
  EXPECT_FALSE(disk().exists());
}

TEST_F(ImageDisketteBiosTest, ParameterTableHasTheUsualValues) {
  ImageDisketteBios& bios = drive_a(FloppyType::k1440K);
  const DisketteParameterTable expected = {0xDF, 0x02, 0x25, 0x02, 0x12, 0x1B,
                                           0xFF, 0x6C, 0xF6, 0x0F, 0x08};
  EXPECT_EQ(bios.parameter_table(), expected);
}

TEST_F(ImageDisketteBiosTest, TheDriveBServesItsOwnImage) {
  media::FloppySlot a(FloppyType::k1440K, *media::DiskSeries::parse(image_path("a.img").string()));
  media::FloppySlot b(FloppyType::k360K, *media::DiskSeries::parse(image_path("b.img").string()));
  // The slots are declared before the BIOS and so outlive it.
  ImageDisketteBios bios({&a, &b});
  EXPECT_EQ(bios.get_drive_parameters(1).drive_type, 1);
  const std::vector<AddressField> fields = track_fields(0, 0, 9);
  EXPECT_EQ(bios.format_track(1, 0, 0, 9, fields), kStatusOk);
  EXPECT_EQ(b.disk()->size_bytes(), 368640U);
  // Formatting in B must not create the image of A, which shows that the drive number selects the
  // slot.
  EXPECT_FALSE(a.disk()->exists());
}

}  // namespace
}  // namespace bios
