/*
 * Passes each overridden call on to one owned target drive and hands back its result unchanged. A
 * derived drive overrides the calls it wants to change and reaches the target through the method
 * of the same name here, as FaultDrive does: its own check runs first, then DriveWrapper::list or
 * the like. Nothing is kept here besides the target, so whatever one call changes for the next is
 * held by the target or the derived class.
 */
#pragma once

#include <memory>
#include <string>

#include "dos/drive.h"

namespace testkit {

// A drive that forwards every call to a target drive, for test drives that change a few calls
// and leave the rest to a real drive.
class DriveWrapper : public dos::Drive {
 public:
  // Takes ownership of target, which must not be null: the forwarding methods dereference it
  // without a check.
  explicit DriveWrapper(std::unique_ptr<dos::Drive> target) : target_(std::move(target)) {}

  // The drive every call goes to.
  dos::Drive& target() { return *target_; }

  bool is_removable() const override { return target_->is_removable(); }
  dos::Result<dos::Listing> list(const dos::DrivePath& dir) override { return target_->list(dir); }
  dos::Result<dos::DirEntry> stat(const dos::DrivePath& path) override {
    return target_->stat(path);
  }
  dos::Status check_directory(const dos::DrivePath& path) override {
    return target_->check_directory(path);
  }
  dos::Result<dos::DirEntry> find_long_name(const dos::DrivePath& dir,
                                            std::string_view long_name) override {
    return target_->find_long_name(dir, long_name);
  }
  dos::Status make_directory_named(const dos::DrivePath& path,
                                   std::string_view long_name) override {
    return target_->make_directory_named(path, long_name);
  }
  dos::Result<dos::DiskSpace> free_space() override { return target_->free_space(); }
  // The file comes back just as the target made it, so its reads and writes go past this class. A
  // derived drive that has to see them must wrap the file, as FaultDrive::open does.
  dos::Result<std::unique_ptr<dos::DriveFile>> open(const dos::DrivePath& path,
                                                    dos::OpenMode mode) override {
    return target_->open(path, mode);
  }
  dos::Result<std::unique_ptr<dos::DriveFile>> create_named(const dos::DrivePath& path,
                                                            uint8_t attribute,
                                                            std::string_view long_name) override {
    return target_->create_named(path, attribute, long_name);
  }
  dos::Status remove(const dos::DrivePath& path) override { return target_->remove(path); }
  dos::Status set_attributes(const dos::DrivePath& path, uint8_t attribute) override {
    return target_->set_attributes(path, attribute);
  }
  dos::Result<std::string> find_label() override { return target_->find_label(); }
  dos::Status create_label(const std::string& label11) override {
    return target_->create_label(label11);
  }
  dos::Status rename_label(const std::string& old_label11,
                           const std::string& new_label11) override {
    return target_->rename_label(old_label11, new_label11);
  }
  std::string file_identity(const dos::DrivePath& path) override {
    return target_->file_identity(path);
  }
  dos::LostNames lost_names() const override { return target_->lost_names(); }
  bool keeps_long_name(std::string_view long_name) const override {
    return target_->keeps_long_name(long_name);
  }
  void change_disk() override { target_->change_disk(); }
  void flush() override { target_->flush(); }

 private:
  // Destroyed with the wrapper, so a reference got from target() must not be kept longer than
  // that.
  std::unique_ptr<dos::Drive> target_;
};

}  // namespace testkit
