#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/answer_reader.h"
#include "console/console.h"

namespace testkit {

// An in-process console for tests: keys are scripted, every byte written is kept, the bell and the
// cursor calls are counted and recorded, and the clock is fake (it moves only when polled or
// waited on). It never waits for real and never hangs: when no key is left and no hook gives one,
// reads follow the end-of-input rule (Escape first, then 'N' every time). As the system console
// does, it takes a pending interrupt (console::request_interrupt) as the end of the keys: no key
// waiting, reads give Escape and then 'N', waits return.
class ScriptedConsole final : public console::Console {
 public:
  // Where the keys come from, as the program would see standard input.
  enum class Input {
    // A terminal: typed keys are keys typed ahead; key_waiting is true while any is queued and
    // wait_for_key waits (in fake time).
    kTerminal,
    // A pipe or file: typed keys are the bytes of the input, taken one per read as answers (LF and
    // CR are Enter, CR LF is one Enter); key_waiting is always false and wait_for_key returns at
    // once. Once the input has ended it stays ended, as a real pipe does: keys typed after that
    // are never seen.
    kPipe,
  };

  explicit ScriptedConsole(Input input = Input::kPipe);

  // --- the keys
  // Queues keys. An extended key is written as "\0" and its scan code, e.g. std::string("\0H", 2)
  // for Up (or use type_extended). With Input::kTerminal, "\n" is taken as Enter (13).
  void type(std::string_view keys);
  // Queues an extended key: 0, then the scan code.
  void type_extended(uint8_t scan_code);
  // Called whenever the program waits for a key and none is queued (a read, and every fake tick of
  // a timed wait), so a test can answer a question after seeing the output so far. The hook may
  // type, look at or clear the output, end the input or replace itself. Nothing typed: the read
  // follows the end-of-input rule (with Input::kPipe the input has then ended for good), the wait
  // goes on (or, waiting for a key only, returns).
  void on_idle(std::function<void(ScriptedConsole&)> hook);
  // No key will be typed any more: the hook is not called again; the keys still queued are read,
  // then the end-of-input rule.
  void end_input();
  // Keys queued and not yet read.
  size_t keys_queued() const { return keys_.size(); }

  // --- what the program did
  // Every byte written, exactly, in order (cursor calls and the bell are not written here).
  const std::string& output() const { return output_; }
  void clear_output() { output_.clear(); }
  int bells() const { return bells_; }
  // The cursor calls in order: "save", "restore", "hide", "show".
  const std::vector<std::string>& cursor_events() const { return cursor_events_; }
  // Number of wait_for_key calls so far.
  int waits() const { return waits_; }

  // --- the fake clock
  // The tick counter as it stands, without polling it.
  uint32_t now() const { return clock_; }
  void advance_clock(uint32_t ticks) { clock_ += ticks; }

  // --- console::Console
  void write(std::string_view bytes) override;
  void flush() override {}
  bool key_waiting() override;
  uint8_t read_key() override;
  // Terminal: throws the queued keys away, then returns when a key is queued (by the hook) or,
  // for ticks > 0, once that many fake ticks have passed; it takes no key. Pipe: returns at once.
  void wait_for_key(uint32_t ticks) override;
  void bell() override { ++bells_; }
  void save_cursor() override { cursor_events_.emplace_back("save"); }
  void restore_cursor() override { cursor_events_.emplace_back("restore"); }
  void hide_cursor() override { cursor_events_.emplace_back("hide"); }
  void show_cursor() override { cursor_events_.emplace_back("show"); }
  // Returns the counter and moves it on by one tick: each poll sees time pass.
  uint32_t ticks() override { return clock_++; }

 private:
  // Calls the hook once if the queue is empty and the input has not ended; true if a key is
  // queued afterwards.
  bool ask_hook();

  Input input_;
  std::deque<uint8_t> keys_;
  std::function<void(ScriptedConsole&)> idle_hook_;
  bool input_ended_ = false;
  console::AnswerReader answers_;     // Input::kPipe
  console::EndOfInputKeys end_keys_;  // Input::kTerminal
  std::string output_;
  int bells_ = 0;
  std::vector<std::string> cursor_events_;
  int waits_ = 0;
  uint32_t clock_ = 0;
};

}  // namespace testkit
