#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_services.h"

namespace trasko {

// DOS services over directories kept in memory, for tests of the tree walk and the job driver:
// drives, directories and empty files in directory order, the current drive and directories,
// finds with the DOS attribute rules, makes of directories, captured output and scripted keys.
// File contents are not kept: opens and creates fail.
class MemoryDos final : public dos::DosServices {
 public:
  MemoryDos();
  ~MemoryDos() override;

  // Adds a drive with an empty root; the first drive added becomes the current drive.
  void add_drive(char letter, bool removable = false);
  // Removes every entry of the drive's root and sets its current directory to the root (a new
  // disk in the drive).
  void clear_drive(char letter);
  // Adds a directory (and every directory above it) given as a full path such as C:\SRC\X.
  void add_dir(std::string_view path, uint8_t attribute = dos::kAttrDirectory);
  // Adds a file (and every directory above it) given as a full path such as C:\SRC\A.TXT.
  void add_file(std::string_view path, uint8_t attribute = dos::kAttrArchive);
  // True when the full path names a directory.
  bool is_dir(std::string_view path) const;
  // Makes change_directory fail for this full path although the directory exists.
  void refuse_entry(std::string_view path);
  // Makes every search in this directory (a full path) fail as a critical error does while the
  // program's handler is installed: nothing found, the error number unchanged.
  void fail_searches_in(std::string_view path);

  // Every make_directory call, with its path as given.
  const std::vector<std::string>& make_calls() const { return make_calls_; }
  // Everything written to standard output.
  const std::string& output() const { return output_; }
  // Keys for wait_key; once they are used up, Escape the first time and 'N' after.
  void type(std::string_view keys);
  // The letters passed to change_disk, and a hook run by each call.
  const std::vector<char>& disk_changes() const { return disk_changes_; }
  void on_change_disk(std::function<void(char)> hook) { change_hook_ = std::move(hook); }
  // "install" and "restore" for each handler call, in order.
  const std::vector<std::string>& handler_log() const { return handler_log_; }

  int16_t error_number() const override { return error_; }
  void set_error_number(int16_t number) override { error_ = number; }
  void install_critical_error_handler() override;
  void restore_critical_error_handler() override;
  bool critical_error_handler_installed() const override { return handler_; }
  bool find_first(std::string_view pattern, uint8_t attributes, dos::FindData& area) override;
  bool find_next(dos::FindData& area) override;
  char current_drive() override { return current_; }
  void select_drive(char letter) override;
  std::string current_directory(uint8_t drive) override;
  bool change_directory(std::string_view path) override;
  bool make_directory(std::string_view path) override;
  dos::DiskFree free_space(uint8_t drive) override;
  int16_t removable(char letter) override;
  std::optional<std::string> find_volume_label(uint8_t drive) override;
  bool create_volume_label(uint8_t drive, std::string_view label11) override;
  bool rename_volume_label(uint8_t drive, std::string_view old_label11,
                           std::string_view new_label11) override;
  dos::FileHandle open(std::string_view path, dos::OpenMode mode) override;
  dos::FileHandle create(std::string_view path, uint8_t attribute) override;
  uint32_t read(dos::FileHandle handle, std::span<uint8_t> out) override;
  uint32_t write(dos::FileHandle handle, std::span<const uint8_t> data) override;
  uint32_t seek(dos::FileHandle handle, int32_t offset, dos::SeekOrigin origin) override;
  uint32_t file_size(dos::FileHandle handle) override;
  bool close(dos::FileHandle handle) override;
  bool set_file_stamp(dos::FileHandle handle, uint16_t time, uint16_t date) override;
  uint32_t transfer(dos::FileHandle source, dos::FileHandle dest, uint32_t count,
                    std::vector<uint8_t>& buffer) override;
  bool delete_files(std::string_view pattern) override;
  bool set_attributes(std::string_view path, uint8_t attributes) override;
  bool same_file(std::string_view first, std::string_view second) override;
  std::string own_path() override { return "C:\\TRASKO.EXE"; }
  void write_output(std::string_view bytes) override { output_.append(bytes); }
  std::optional<uint8_t> poll_key() override { return std::nullopt; }
  uint8_t wait_key() override;
  void prepare_exit() override {}
  void change_disk(char letter) override;
  // Keeps 8.3 names alone, so a carry changes nothing; each call is noted as
  // "SOURCE > DESTINATION N" in carry_calls().
  void carry_names(std::string_view source, std::string_view destination,
                   std::size_t components) override {
    carry_calls_.push_back(std::string(source) + " > " + std::string(destination) + " " +
                           std::to_string(components));
  }
  const std::vector<std::string>& carry_calls() const { return carry_calls_; }

 private:
  struct Node;
  struct Drive;
  struct Location {
    char drive = 0;
    std::vector<std::string> components;
  };

  std::optional<Location> resolve(std::string_view path) const;
  Node* find_node(const Location& where) const;
  Node* add_path(std::string_view path, uint8_t attribute);
  Drive* drive(char letter) const;
  bool fail(int16_t number);
  static std::string full_path(const Location& where);

  std::map<char, std::unique_ptr<Drive>> drives_;
  char current_ = 0;
  int16_t error_ = 0;
  bool handler_ = false;
  std::vector<std::string> handler_log_;
  std::vector<std::string> make_calls_;
  std::vector<std::string> carry_calls_;
  std::vector<std::string> refused_;
  std::vector<std::string> failing_;
  std::string output_;
  std::deque<uint8_t> keys_;
  int end_of_input_reads_ = 0;
  std::vector<char> disk_changes_;
  std::function<void(char)> change_hook_;
};

}  // namespace trasko
