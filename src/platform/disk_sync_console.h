#pragma once

#include <functional>
#include <string_view>

#include "console/console.h"

namespace platform {

// The console of the program with one duty added: before a read that will wait for a key (a
// prompt, such as the one for another disk), every disk is written out and made durable, so a
// real floppy holds its data before the user takes it out. A key already waiting is taken
// without that. Everything else goes to the console unchanged.
class DiskSyncConsole final : public console::Console {
 public:
  DiskSyncConsole(console::Console& console, std::function<void()> sync_disks)
      : console_(console), sync_disks_(std::move(sync_disks)) {}

  void write(std::string_view bytes) override { console_.write(bytes); }
  void flush() override { console_.flush(); }
  bool key_waiting() override { return console_.key_waiting(); }
  uint8_t read_key() override {
    if (!console_.key_waiting()) sync_disks_();
    return console_.read_key();
  }
  bool input_ended() const override { return console_.input_ended(); }
  void wait_for_key(uint32_t ticks) override { console_.wait_for_key(ticks); }
  void bell() override { console_.bell(); }
  void save_cursor() override { console_.save_cursor(); }
  void restore_cursor() override { console_.restore_cursor(); }
  void hide_cursor() override { console_.hide_cursor(); }
  void show_cursor() override { console_.show_cursor(); }
  uint32_t ticks() override { return console_.ticks(); }

 private:
  console::Console& console_;
  std::function<void()> sync_disks_;
};

}  // namespace platform
