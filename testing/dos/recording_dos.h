/*
 * Stands between the code under test and another DosServices, passing arguments and results
 * through unchanged. Five methods also leave a trace: the two handler calls, make_directory,
 * carry_names and change_disk. Each of them writes its note before it forwards, so a call the
 * target refuses is in the log too. Calls the target makes on itself do not come back through this
 * object and are not noted.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dos/dos_services.h"

namespace testkit {

// DOS services that forward every call to other services (the real front end) and note the calls
// a test counts: each make_directory with its path as given, each handler install and restore,
// and each change_disk, after which a hook may put a new disk's files in place.
class RecordingDos final : public dos::DosServices {
 public:
  // target must outlive this object.
  explicit RecordingDos(dos::DosServices& target) : target_(target) {}

  // Every make_directory call, with its path as given.
  const std::vector<std::string>& make_calls() const { return make_calls_; }
  // "install" and "restore" for each handler call, in order.
  const std::vector<std::string>& handler_log() const { return handler_log_; }
  // The letters passed to change_disk, and a hook run after each call has reached the target.
  const std::vector<char>& disk_changes() const { return disk_changes_; }
  // Holds one hook: a second call replaces the first, and an empty function turns it off.
  void on_change_disk(std::function<void(char)> hook) { change_hook_ = std::move(hook); }

  int16_t error_number() const override { return target_.error_number(); }
  void set_error_number(int16_t number) override { target_.set_error_number(number); }
  // Shares one log with the restore below, so a test can check the order and pairing of the two: a
  // single balanced use reads "install", "restore".
  void install_critical_error_handler() override {
    handler_log_.emplace_back("install");
    target_.install_critical_error_handler();
  }
  void restore_critical_error_handler() override {
    handler_log_.emplace_back("restore");
    target_.restore_critical_error_handler();
  }
  bool critical_error_handler_installed() const override {
    return target_.critical_error_handler_installed();
  }
  // The caller's area goes to the target by reference here and in find_next, so what the target
  // leaves in it after the first call is there for the next.
  bool find_first(std::string_view pattern, uint8_t attributes, dos::FindData& area) override {
    return target_.find_first(pattern, attributes, area);
  }
  bool find_next(dos::FindData& area) override { return target_.find_next(area); }
  char current_drive() override { return target_.current_drive(); }
  void select_drive(char letter) override { target_.select_drive(letter); }
  // Takes a drive number where select_drive takes a letter; both go on as given, with no
  // conversion between the two forms.
  std::string current_directory(uint8_t drive) override { return target_.current_directory(drive); }
  bool change_directory(std::string_view path) override { return target_.change_directory(path); }
  bool make_directory(std::string_view path) override {
    // Copies the text, since the view may not outlive the call. The result is not noted, so a
    // failed attempt looks the same in the log as a successful one.
    make_calls_.emplace_back(path);
    return target_.make_directory(path);
  }
  dos::DiskFree free_space(uint8_t drive) override { return target_.free_space(drive); }
  int16_t removable(char letter) override { return target_.removable(letter); }
  std::optional<std::string> find_volume_label(uint8_t drive) override {
    return target_.find_volume_label(drive);
  }
  bool create_volume_label(uint8_t drive, std::string_view label11) override {
    return target_.create_volume_label(drive, label11);
  }
  bool rename_volume_label(uint8_t drive, std::string_view old_label11,
                           std::string_view new_label11) override {
    return target_.rename_volume_label(drive, old_label11, new_label11);
  }
  // The handle returned is the target's own, with no table in between, so it can be used on either
  // object.
  dos::FileHandle open(std::string_view path, dos::OpenMode mode) override {
    return target_.open(path, mode);
  }
  dos::FileHandle create(std::string_view path, uint8_t attribute) override {
    return target_.create(path, attribute);
  }
  // The span is handed on as it is, so the target fills the caller's memory directly.
  uint32_t read(dos::FileHandle handle, std::span<uint8_t> out) override {
    return target_.read(handle, out);
  }
  uint32_t write(dos::FileHandle handle, std::span<const uint8_t> data) override {
    return target_.write(handle, data);
  }
  uint32_t seek(dos::FileHandle handle, int32_t offset, dos::SeekOrigin origin) override {
    return target_.seek(handle, offset, origin);
  }
  uint32_t file_size(dos::FileHandle handle) override { return target_.file_size(handle); }
  bool close(dos::FileHandle handle) override { return target_.close(handle); }
  bool set_file_stamp(dos::FileHandle handle, uint16_t time, uint16_t date) override {
    return target_.set_file_stamp(handle, time, date);
  }
  // Forwarded as one call, so the copying does not pass through read and write of this object.
  uint32_t transfer(dos::FileHandle source, dos::FileHandle dest, uint32_t count,
                    std::vector<uint8_t>& buffer) override {
    return target_.transfer(source, dest, count, buffer);
  }
  bool delete_files(std::string_view pattern) override { return target_.delete_files(pattern); }
  bool set_attributes(std::string_view path, uint8_t attributes) override {
    return target_.set_attributes(path, attributes);
  }
  bool same_file(std::string_view first, std::string_view second) override {
    return target_.same_file(first, second);
  }
  std::string own_path() override { return target_.own_path(); }
  void write_output(std::string_view bytes) override { target_.write_output(bytes); }
  std::optional<uint8_t> poll_key() override { return target_.poll_key(); }
  uint8_t wait_key() override { return target_.wait_key(); }
  // Adds nothing to handler_log_, whatever the target does about its handler during the call.
  void prepare_exit() override { target_.prepare_exit(); }
  // Each call noted as "SOURCE > DESTINATION N" in carry_calls(), then passed on.
  void carry_names(std::string_view source, std::string_view destination,
                   std::size_t components) override {
    // Source "A:\X", destination "B:\Y" and 2 components give "A:\X > B:\Y 2". The views are
    // turned into strings first because + does not join a view to a literal in the same way.
    carry_calls_.push_back(std::string(source) + " > " + std::string(destination) + " " +
                           std::to_string(components));
    target_.carry_names(source, destination, components);
  }
  const std::vector<std::string>& carry_calls() const { return carry_calls_; }

  void change_disk(char letter) override {
    disk_changes_.push_back(letter);
    target_.change_disk(letter);
    // Runs after the target has handled the change, so files the hook puts in place are not
    // disturbed by that step. The test is needed because calling an empty std::function throws.
    if (change_hook_) change_hook_(letter);
  }

 private:
  // Not owned, and a reference cannot be pointed at another target later.
  dos::DosServices& target_;
  std::vector<std::string> make_calls_;
  std::vector<std::string> handler_log_;
  std::vector<char> disk_changes_;
  std::vector<std::string> carry_calls_;
  std::function<void(char)> change_hook_;
};

}  // namespace testkit
