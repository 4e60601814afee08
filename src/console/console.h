#pragma once

#include <cstdint>
#include <string_view>

namespace console {

// The PC console as the program sees it: standard output, the keyboard, the bell, the cursor and
// the BIOS tick clock. Implemented over a terminal, over pipes and files, and in-process for tests.
class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  virtual ~Console() = default;

  // Standard output: code page 437 bytes with CR LF line ends. Written unchanged when standard
  // output is not a terminal, shown as UTF-8 on a terminal. On a terminal every write appears at
  // once; elsewhere output is held back, and written out when 0.2 s have passed since it was
  // last written, before every key read or wait, before the bell and at exit.
  virtual void write(std::string_view bytes) = 0;
  virtual void flush() = 0;
  // Writes out what is held back when 0.2 s have passed since output was last written, so a pipe
  // or a file follows a long job. Called between operations; cheap when nothing is due.
  virtual void flush_if_due() {}

  // A live line on standard error for a long operation (a copy, a format), when standard error is
  // a terminal or progress was asked for; nothing otherwise. It replaces the progress line shown
  // before and is erased before the next output, key read, wait or bell. Never on standard output.
  virtual void show_progress(std::string_view /*line*/) {}
  virtual void clear_progress() {}

  // True when a key typed ahead is waiting. Always false when keys come from a pipe (its bytes are
  // answers, not keys typed ahead), so nothing is flushed or taken between files.
  virtual bool key_waiting() = 0;
  // Waits for a key and takes it: a character code, or 0 for an extended key (arrow, function key)
  // whose scan code the next call returns. From a pipe: the next byte, LF and CR as Enter (13),
  // 1Bh as Escape; once the input has ended, Escape the first time and 'N' every time after.
  virtual uint8_t read_key() = 0;
  // True once keys come from a pipe or file whose input has ended (every question is then
  // answered by the end-of-input rule).
  virtual bool input_ended() const { return false; }
  // The BIOS wait: throws away the keys waiting, then waits until a key is pressed (it stays
  // waiting) or, for ticks > 0, until that many ticks have passed. Returns at once, taking no key,
  // unless standard input and standard output are both terminals.
  virtual void wait_for_key(uint32_t ticks) = 0;

  // BEL to the terminal (/dev/tty) when there is one; never to standard output.
  virtual void bell() = 0;
  // Cursor position save and restore, hide and show; nothing unless standard output is a terminal.
  virtual void save_cursor() = 0;
  virtual void restore_cursor() = 0;
  virtual void hide_cursor() = 0;
  virtual void show_cursor() = 0;

  // The BIOS tick counter, about 18.2 a second, from a monotonic clock.
  virtual uint32_t ticks() = 0;
};

}  // namespace console
