#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bios/diskette_bios.h"
#include "console/console.h"
#include "testing/trasko/memory_dos.h"
#include "trasko/program.h"

namespace trasko {

// A console that shows nothing and logs the bell and the cursor calls, each with the length of
// the output written before it, such as "bell@42".
class LoggingConsole final : public console::Console {
 public:
  explicit LoggingConsole(const MemoryDos& dos) : dos_(dos) {}

  const std::vector<std::string>& log() const { return log_; }

  void write(std::string_view) override {}
  void flush() override {}
  bool key_waiting() override { return false; }
  uint8_t read_key() override { return 27; }
  void wait_for_key(uint32_t) override {}
  void bell() override { note("bell"); }
  void save_cursor() override { note("save"); }
  void restore_cursor() override { note("restore"); }
  void hide_cursor() override { note("hide"); }
  void show_cursor() override { note("show"); }
  uint32_t ticks() override { return 0; }

 private:
  void note(const char* what) {
    log_.push_back(std::string(what) + "@" + std::to_string(dos_.output().size()));
  }

  const MemoryDos& dos_;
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

// A program over a MemoryDos, as start-up leaves it: the list created with the given capacity.
struct MemoryPlatform {
  explicit MemoryPlatform(int16_t capacity = 1000) {
    program.list_capacity = capacity;
    program.dirs = DirectoryList(capacity);
  }

  MemoryDos dos;
  LoggingConsole console{dos};
  NoDisketteBios bios;
  Program program{Platform{dos, bios, console}};
};

}  // namespace trasko
