#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bios/diskette_bios.h"
#include "console/console.h"
#include "dos/dos_front_end.h"
#include "dos/drive_table.h"
#include "testing/console/scripted_console.h"
#include "testing/dos/fault_drive.h"
#include "testing/dos/recording_dos.h"
#include "trasko/program.h"

namespace trasko {

// A scripted console that also logs the bell and the cursor calls, each with the length of the
// output written before it, such as "bell@42".
class LoggingConsole final : public console::Console {
 public:
  explicit LoggingConsole(testkit::ScriptedConsole& target) : target_(target) {}

  const std::vector<std::string>& log() const { return log_; }

  void write(std::string_view bytes) override { target_.write(bytes); }
  void flush() override { target_.flush(); }
  bool key_waiting() override { return target_.key_waiting(); }
  uint8_t read_key() override { return target_.read_key(); }
  void wait_for_key(uint32_t ticks) override { target_.wait_for_key(ticks); }
  void bell() override { note("bell"); }
  void save_cursor() override { note("save"); }
  void restore_cursor() override { note("restore"); }
  void hide_cursor() override { note("hide"); }
  void show_cursor() override { note("show"); }
  uint32_t ticks() override { return target_.ticks(); }

 private:
  void note(const char* what) {
    log_.push_back(std::string(what) + "@" + std::to_string(target_.output().size()));
  }

  testkit::ScriptedConsole& target_;
  std::vector<std::string> log_;
};

// A diskette BIOS without drives: every call fails as for a missing drive.
class NoDisketteBios final : public bios::DisketteBios {
 public:
  void reset(uint8_t) override {}
  uint8_t write_sectors(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                        std::span<const uint8_t>) override {
    return bios::kStatusNotReady;
  }
  uint8_t verify_track(uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const bios::AddressField>) override {
    return bios::kStatusNotReady;
  }
  uint8_t format_track(uint8_t, uint8_t, uint8_t, uint8_t,
                       std::span<const bios::AddressField>) override {
    return bios::kStatusNotReady;
  }
  bios::DriveParameters get_drive_parameters(uint8_t) override { return {}; }
  bios::DiskTypeAnswer get_disk_type(uint8_t) override { return {true, bios::kStatusBadCommand}; }
  uint8_t set_dasd_type(uint8_t, uint8_t) override { return bios::kStatusBadCommand; }
  uint8_t set_media_type(uint8_t, uint8_t, uint8_t) override { return bios::kStatusBadCommand; }
  bios::DisketteParameterTable& parameter_table() override { return table_; }

 private:
  bios::DisketteParameterTable table_{};
};

// A program over the real DOS front end, as start-up leaves it (the list created with the given
// capacity): drives on small FAT images held in memory, each behind a fault drive, a scripted
// console with keys read as from a pipe, and no diskette BIOS. dos records the calls the tests
// count. The tree helpers take full DOS paths such as C:\SRC\A.TXT, cut to 8.3 as DOS cuts them
// but of any length, and make their entries on the drives directly, so they neither show in the
// recordings nor meet the faults.
struct ImagePlatform {
  explicit ImagePlatform(int16_t capacity = 1000);
  ~ImagePlatform();

  // Mounts a drive on an empty 1.44M image; the first drive added becomes the current drive.
  // removable: the drive answers as a floppy drive does.
  void add_drive(char letter, bool removable = false);
  // Puts a new, empty disk in the drive; its current directory is the root again.
  void clear_drive(char letter);
  // Makes a directory with this attribute, and every directory above it.
  void add_dir(std::string_view path, uint8_t attribute = dos::kAttrDirectory);
  // Makes an empty file with this attribute, and every directory above it.
  void add_file(std::string_view path, uint8_t attribute = dos::kAttrArchive);
  // True when the full path names a directory.
  bool is_dir(std::string_view path) const;
  // Makes every change of directory to this directory fail although it exists.
  void refuse_entry(std::string_view path);
  // Makes every search in this directory meet a critical error.
  void fail_searches_in(std::string_view path);
  // The fault drive of a mounted letter.
  testkit::FaultDrive& drive(char letter) const;

  // Everything written to standard output.
  const std::string& output() const { return keys.output(); }
  // Keys for wait_key, as the bytes of a piped standard input; once they are used up, Escape
  // the first time and 'N' after.
  void type(std::string_view text) { keys.type(text); }

  dos::DriveTable drives;
  testkit::ScriptedConsole keys;
  LoggingConsole console{keys};
  dos::DosFrontEnd front_end{drives, console, "C:\\TRASKO.EXE"};
  testkit::RecordingDos dos{front_end};
  NoDisketteBios bios;
  Program program{Platform{dos, bios, console}};

 private:
  // The drive and path of a full DOS path of any length; nothing (and a test failure) for a name
  // DOS refuses.
  std::optional<dos::ResolvedPath> resolved(std::string_view path) const;
  // Makes every directory of path up to (not including) its last component.
  void add_parents(const dos::ResolvedPath& where);
};

}  // namespace trasko
