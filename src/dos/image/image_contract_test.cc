// The drive contract, run on a fresh formatted floppy image and on a fixed FAT16 image.
#include <filesystem>
#include <memory>

#include "dos/image/image_drive.h"
#include "media/floppy_slot.h"
#include "testing/dos/drive_contract.h"
#include "testing/media/image_builder.h"

namespace {

// A floppy drive owns nothing; this one keeps its slot alive for as long as the drive lives.
class SlotKeepingDrive final : public dos::Drive {
 public:
  // The slot is handed over by reference, so the drive depends on slot_ staying at the same
  // address for its whole life.
  explicit SlotKeepingDrive(const std::filesystem::path& image)
      : slot_(media::FloppyType::k1440K, *media::DiskSeries::parse(image.string())),
        drive_(dos::make_floppy_drive(slot_)) {}

  // Each override passes straight to the inner drive. A virtual of dos::Drive that has a default
  // body and no forwarder here still compiles, but then answers from the base class.
  bool is_removable() const override { return drive_->is_removable(); }
  dos::Result<dos::Listing> list(const dos::DrivePath& dir) override { return drive_->list(dir); }
  dos::Result<dos::DirEntry> stat(const dos::DrivePath& path) override {
    return drive_->stat(path);
  }
  dos::Status check_directory(const dos::DrivePath& path) override {
    return drive_->check_directory(path);
  }
  dos::Result<dos::DirEntry> find_long_name(const dos::DrivePath& dir,
                                            std::string_view long_name) override {
    return drive_->find_long_name(dir, long_name);
  }
  bool keeps_long_name(std::string_view long_name) const override {
    return drive_->keeps_long_name(long_name);
  }
  std::optional<uint64_t> listing_generation() const override {
    return drive_->listing_generation();
  }
  dos::Status make_directory_named(const dos::DrivePath& path,
                                   std::string_view long_name) override {
    return drive_->make_directory_named(path, long_name);
  }
  dos::Result<dos::DiskSpace> free_space() override { return drive_->free_space(); }
  dos::Result<std::unique_ptr<dos::DriveFile>> open(const dos::DrivePath& path,
                                                    dos::OpenMode mode) override {
    return drive_->open(path, mode);
  }
  dos::Result<std::unique_ptr<dos::DriveFile>> create_named(const dos::DrivePath& path,
                                                            uint8_t attribute,
                                                            std::string_view long_name) override {
    return drive_->create_named(path, attribute, long_name);
  }
  // Ok does not prove the entry is gone: when a replacing copy was cut short before it replaced
  // anything, the inner drive reports success and leaves the previous file in place.
  dos::Status remove(const dos::DrivePath& path) override { return drive_->remove(path); }
  // A directory keeps its directory bit even when attribute omits it, and asking for that bit on a
  // plain file is denied.
  dos::Status set_attributes(const dos::DrivePath& path, uint8_t attribute) override {
    return drive_->set_attributes(path, attribute);
  }
  dos::Result<std::string> find_label() override { return drive_->find_label(); }
  dos::Status create_label(const std::string& label11) override {
    return drive_->create_label(label11);
  }
  dos::Status rename_label(const std::string& old_label11,
                           const std::string& new_label11) override {
    return drive_->rename_label(old_label11, new_label11);
  }
  // The identity joins the image path and the byte offset of the directory entry; it is empty when
  // the path names no entry.
  std::string file_identity(const dos::DrivePath& path) override {
    return drive_->file_identity(path);
  }
  // The inner drive flushes before the slot moves on, so held-back writes reach the disk they
  // belong to.
  void change_disk() override { drive_->change_disk(); }
  void flush() override { drive_->flush(); }

 private:
  // Must stay declared before drive_: members are built in this order and destroyed in reverse,
  // and the inner drive's destructor still flushes through a mount made on this slot.
  media::FloppySlot slot_;
  std::unique_ptr<dos::Drive> drive_;
};

// Null when the image cannot be written. The type matches the one the slot is built with.
std::unique_ptr<dos::Drive> make_floppy(const std::filesystem::path& scratch) {
  const std::filesystem::path image = scratch / "floppy.img";
  if (!testing_media::write_floppy(image, media::FloppyType::k1440K)) return nullptr;
  return std::make_unique<SlotKeepingDrive>(image);
}

// The drive takes ownership of the DiskImage, so no wrapper has to keep it alive.
std::unique_ptr<dos::Drive> make_fixed(const std::filesystem::path& scratch) {
  const std::filesystem::path image = scratch / "fixed.img";
  if (!testing_media::write_volume(image, testing_media::fat16_layout(40000))) return nullptr;
  return dos::make_fixed_image_drive(std::make_unique<media::DiskImage>(image));
}

// The factories are passed, not finished drives, because each needs a scratch directory.
// GoogleTest requires the names from the last argument to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Images, DriveContractTest,
                         ::testing::Values(ContractDrive{"floppy_image", make_floppy, false},
                                           ContractDrive{"fixed_image", make_fixed, false}),
                         ContractDriveName);

}  // namespace
